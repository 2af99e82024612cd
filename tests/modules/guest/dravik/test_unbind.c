// SPDX-License-Identifier: GPL-2.0
/* test_unbind.c - /dev/dravik kept open across an unbind: ENODEV, then a fresh node after binding */
#include <fcntl.h>
#include <stdint.h>
#include <sys/ioctl.h>

#include "dravik_uapi.h"
#include "guestunbind.h"

// Holds one descriptor across an unbind and expects ioctl and read on it to fail with ENODEV, then
// binds again and uses a newly opened descriptor. The steps depend on each other, so their order
// matters.
#define NODE "/dev/dravik"

int main(void)
{
	uint32_t status = 0;
	char buf[64];
	int fd;

	gc_init("dravik_unbind_watchdog", 30);
	fd = open(NODE, O_RDONLY);
	if (!gc_check(fd >= 0, "dravik_unbind_open", "%s", strerror(errno)))
		return gc_exit_status();
	// The ENODEV checks run only after a successful unbind, since a device still bound would
	// answer normally.
	if (gu_unbind("dravik", "dravik", "dravik", NODE)) {
		GC_EXPECT_ERRNO("dravik_unbound_ioctl", ioctl(fd, R5_STATUS_IOCTL, &status), ENODEV);
		GC_EXPECT_ERRNO("dravik_unbound_read", read(fd, buf, sizeof(buf)), ENODEV);
	}
	GC_EXPECT_OK("dravik_unbound_close", close(fd));
	// The old descriptor is already closed, and the node has to be opened afresh to reach the new
	// binding.
	if (gu_bind("dravik", "dravik", "dravik", NODE)) {
		fd = open(NODE, O_RDONLY);
		GC_EXPECT_OK("dravik_rebound_ioctl", ioctl(fd, R5_STATUS_IOCTL, &status));
		GC_EXPECT_OK("dravik_rebound_read", read(fd, buf, sizeof(buf)));
		close(fd);
	}
	return gc_exit_status();
}
