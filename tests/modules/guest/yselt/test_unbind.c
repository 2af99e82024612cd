// SPDX-License-Identifier: GPL-2.0
/* test_unbind.c - /dev/yselt kept open across an unbind: ENODEV, then a fresh node after binding */
#include <fcntl.h>
#include <stdint.h>
#include <sys/ioctl.h>
#include <sys/mman.h>

#include "guestunbind.h"
#include "yselt_uapi.h"

#define NODE "/dev/yselt"

int main(void)
{
	uint32_t v = 0;
	void *p;
	int fd;

	gc_init("yselt_unbind_watchdog", 30);
	fd = open(NODE, O_RDWR);
	if (!gc_check(fd >= 0, "yselt_unbind_open", "%s", strerror(errno)))
		return gc_exit_status();
	if (gu_unbind("yselt", "yselt", "yselt", NODE)) {
		GC_EXPECT_ERRNO("yselt_unbound_ioctl", ioctl(fd, IP_MEM_SIZE_IOCTL, &v), ENODEV);
		p = mmap(NULL, 4096, PROT_READ, MAP_SHARED, fd, 0);
		GC_EXPECT_ERRNO("yselt_unbound_mmap", p == MAP_FAILED ? -1 : 0, ENODEV);
		if (p != MAP_FAILED)
			munmap(p, 4096);
	}
	GC_EXPECT_OK("yselt_unbound_close", close(fd));
	if (gu_bind("yselt", "yselt", "yselt", NODE)) {
		fd = open(NODE, O_RDWR);
		GC_EXPECT_OK("yselt_rebound_ioctl", ioctl(fd, IP_MEM_SIZE_IOCTL, &v));
		p = mmap(NULL, 4096, PROT_READ, MAP_SHARED, fd, 0);
		gc_check(p != MAP_FAILED, "yselt_rebound_mmap", "%s", strerror(errno));
		if (p != MAP_FAILED)
			munmap(p, 4096);
		close(fd);
	}
	return gc_exit_status();
}
