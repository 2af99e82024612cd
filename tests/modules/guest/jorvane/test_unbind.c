// SPDX-License-Identifier: GPL-2.0
/* test_unbind.c - /dev/jorvane kept open across an unbind: ENODEV, then a fresh node after binding */
#include <fcntl.h>

#include "guestunbind.h"

#define NODE "/dev/jorvane"

int main(void)
{
	char buf[32];
	int fd;

	gc_init("jorvane_unbind_watchdog", 30);
	fd = open(NODE, O_RDONLY);
	if (!gc_check(fd >= 0, "jorvane_unbind_open", "%s", strerror(errno)))
		return gc_exit_status();
	if (gu_unbind("jorvane", "jorvane", "jorvane", NODE))
		GC_EXPECT_ERRNO("jorvane_unbound_read", read(fd, buf, sizeof(buf)), ENODEV);
	GC_EXPECT_OK("jorvane_unbound_close", close(fd));
	if (gu_bind("jorvane", "jorvane", "jorvane", NODE)) {
		fd = open(NODE, O_RDONLY);
		gc_check(fd >= 0 && read(fd, buf, sizeof(buf)) == 20, "jorvane_rebound_read", "%s",
			 strerror(errno));
		close(fd);
	}
	return gc_exit_status();
}
