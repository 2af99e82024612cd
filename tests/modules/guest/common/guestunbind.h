/* SPDX-License-Identifier: GPL-2.0 */
/* guestunbind.h - unbinding and binding a platform device through sysfs in the guest tests */
#ifndef GUESTUNBIND_H
#define GUESTUNBIND_H

/*
 * The pattern every module with a device node goes through: open the node,
 * unbind the device, use the open descriptor (each use must fail with
 * ENODEV and leave the kernel log clean), close it, bind again and use the
 * new node.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include "guestcheck.h"

static inline int gu_write(const char *path, const char *text)
{
	int fd = open(path, O_WRONLY);
	ssize_t n;

	if (fd < 0)
		return -1;
	n = write(fd, text, strlen(text));
	close(fd);
	return n == (ssize_t)strlen(text) ? 0 : -1;
}

/* "unbind" or "bind" of a platform device by its driver's sysfs files. */
static inline int gu_platform(const char *driver, const char *device, const char *what)
{
	char path[160];

	snprintf(path, sizeof(path), "/sys/bus/platform/drivers/%s/%s", driver, what);
	return gu_write(path, device);
}

static inline void gu_sleep_ms(int ms)
{
	struct timespec ts = { ms / 1000, (ms % 1000) * 1000000L };

	nanosleep(&ts, NULL);
}

/* Waits up to 2 s for a path to appear (present) or to go. */
static inline int gu_wait_path(const char *path, int present)
{
	struct stat st;
	int i;

	for (i = 0; i < 200; i++) {
		if ((stat(path, &st) == 0) == !!present)
			return 1;
		gu_sleep_ms(10);
	}
	return 0;
}

/* Unbinds, checking that the node goes; returns 1 on success. */
static inline int gu_unbind(const char *mod, const char *driver, const char *device,
			    const char *node)
{
	char name[96];
	int ok;

	snprintf(name, sizeof(name), "%s_unbind", mod);
	ok = gc_check(gu_platform(driver, device, "unbind") == 0, name, "%s", strerror(errno));
	snprintf(name, sizeof(name), "%s_unbind_node_gone", mod);
	return gc_check(ok && gu_wait_path(node, 0), name, "%s still there", node);
}

/* Binds again, checking that the node comes back; returns 1 on success. */
static inline int gu_bind(const char *mod, const char *driver, const char *device,
			  const char *node)
{
	char name[96];
	int ok;

	snprintf(name, sizeof(name), "%s_bind_again", mod);
	ok = gc_check(gu_platform(driver, device, "bind") == 0, name, "%s", strerror(errno));
	snprintf(name, sizeof(name), "%s_bind_node_back", mod);
	return gc_check(ok && gu_wait_path(node, 1), name, "%s missing", node);
}

#endif /* GUESTUNBIND_H */
