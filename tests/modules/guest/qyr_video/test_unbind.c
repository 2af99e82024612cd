// SPDX-License-Identifier: GPL-2.0
/* test_unbind.c - /dev/qyr_video kept open across an unbind: ENODEV, then a fresh node after binding */
#include <fcntl.h>
#include <stdint.h>
#include <sys/ioctl.h>
#include <sys/mman.h>

#include "guestunbind.h"
#include "qyr_video_uapi.h"

// Opens the device, unbinds its driver and checks that the old descriptor answers ENODEV to ioctl
// and mmap and that the sysfs attribute has gone. The old descriptor must still close without
// error. After binding again, a new open has to work and the attribute has to be back.
#define NODE "/dev/qyr_video"
#define ATTR "/sys/bus/platform/devices/qyr-video/lcd_brightness"

int main(void)
{
	uint32_t v = 0;
	void *p;
	int fd;

	gc_init("qyr_video_unbind_watchdog", 30);
	fd = open(NODE, O_RDWR);
	if (!gc_check(fd >= 0, "qyr_video_unbind_open", "%s", strerror(errno)))
		return gc_exit_status();
	if (gu_unbind("qyr_video", "qyr-video", "qyr-video", NODE)) {
		GC_EXPECT_ERRNO("qyr_video_unbound_ioctl", ioctl(fd, IP_MEM_SIZE_IOCTL, &v), ENODEV);
		p = mmap(NULL, 4096, PROT_READ, MAP_SHARED, fd, 0);
		GC_EXPECT_ERRNO("qyr_video_unbound_mmap", p == MAP_FAILED ? -1 : 0, ENODEV);
		// A mapping here means the check above failed; it is dropped before the close and rebind.
		if (p != MAP_FAILED)
			munmap(p, 4096);
		gc_check(access(ATTR, F_OK) != 0, "qyr_video_unbound_attr_gone", "still there");
	}
	GC_EXPECT_OK("qyr_video_unbound_close", close(fd));
	if (gu_bind("qyr_video", "qyr-video", "qyr-video", NODE)) {
		fd = open(NODE, O_RDWR);
		GC_EXPECT_OK("qyr_video_rebound_ioctl", ioctl(fd, IP_MEM_SIZE_IOCTL, &v));
		gc_check(access(ATTR, R_OK) == 0, "qyr_video_rebound_attr", "%s", strerror(errno));
		close(fd);
	}
	return gc_exit_status();
}
