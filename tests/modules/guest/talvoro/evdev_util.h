/* SPDX-License-Identifier: GPL-2.0 */
/* evdev_util.h - input device helpers for the key switch and trackpad guest tests */
#ifndef EVDEV_UTIL_H
#define EVDEV_UTIL_H

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <linux/input.h>

/* Opens the first /dev/input/event* whose name is 'name'; -1 when none. */
static inline int ev_open_by_name(const char *name, int flags)
{
	char path[32], got[64];
	int i, fd;

	for (i = 0; i < 32; i++) {
		snprintf(path, sizeof(path), "/dev/input/event%d", i);
		fd = open(path, flags);
		if (fd < 0)
			continue;
		memset(got, 0, sizeof(got));
		if (ioctl(fd, EVIOCGNAME(sizeof(got) - 1), got) >= 0 && !strcmp(got, name))
			return fd;
		close(fd);
	}
	return -1;
}

/* Drops queued events. */
static inline void ev_drain(int fd)
{
	struct input_event ev;
	struct pollfd p = { fd, POLLIN, 0 };

	while (poll(&p, 1, 0) > 0 && read(fd, &ev, sizeof(ev)) == sizeof(ev))
		;
}

/*
 * Reads events until a SYN_REPORT or the time-out; stores up to 'max'
 * non-SYN events. Returns the count, or -1 when no SYN came in time.
 */
static inline int ev_read_frame(int fd, struct input_event *out, int max, int timeout_ms)
{
	struct pollfd p = { fd, POLLIN, 0 };
	struct input_event ev;
	int n = 0;

	for (;;) {
		if (poll(&p, 1, timeout_ms) <= 0)
			return -1;
		if (read(fd, &ev, sizeof(ev)) != sizeof(ev))
			return -1;
		if (ev.type == EV_SYN && ev.code == SYN_REPORT)
			return n;
		if (n < max)
			out[n] = ev;
		n++;
	}
}

static inline int ev_has_bit(const unsigned char *bits, int bit)
{
	return (bits[bit / 8] >> (bit % 8)) & 1;
}

#endif /* EVDEV_UTIL_H */
