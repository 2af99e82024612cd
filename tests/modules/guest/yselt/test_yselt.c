// SPDX-License-Identifier: GPL-2.0
/* test_yselt.c - guest checks of /dev/yselt: region programming at probe, size ioctls, mapping rule */
#include <fcntl.h>
#include <stdint.h>
#include <sys/ioctl.h>
#include <sys/mman.h>

#include "guestcheck.h"
#include "yselt_uapi.h"

#define MEM "/sys/kernel/debug/yselt_board/mem"
#define BLOCK 0x3000
#define CONTROL_INIT 0x5	/* the board's initial control value */

static uint32_t reg(uint32_t off)
{
	uint32_t v = 0xDEADBEEF;
	int fd = open(MEM, O_RDONLY);

	if (fd >= 0) {
		if (pread(fd, &v, 4, off) != 4)
			v = 0xDEADBEEF;
		close(fd);
	}
	return v;
}

static uint32_t size_ioctl(int fd, unsigned long cmd)
{
	uint32_t v = 0;

	if (ioctl(fd, cmd, &v) != 0)
		return 0xFFFFFFFF;
	return v;
}

/* mode: 0 without NV12 region, 1 region at the IP's NV12 start, 2 elsewhere. */
int main(int argc, char **argv)
{
	int mode = argc > 1 ? atoi(argv[1]) : 0;
	char name[64];
	uint32_t v;
	void *p;
	int fd;

	gc_init("yselt_watchdog", 30);
	fd = open("/dev/yselt", O_RDWR);
	snprintf(name, sizeof(name), "yselt_open_mode%d", mode);
	if (!gc_check(fd >= 0, name, "%s", strerror(errno)))
		return gc_exit_status();

	if (mode == 0) {
		/* Cine loop 0x70000000..0x7FFFFFFF, programmed at probe. */
		gc_check(size_ioctl(fd, SCONV_BUFFER_SIZE_IOCTL) == 0x10000000, "yselt_sconv_size",
			 "0x%X", size_ioctl(fd, SCONV_BUFFER_SIZE_IOCTL));
		gc_check(reg(0x210) == 0x70000000 && reg(0x214) == 0 && reg(0x218) == 0x7FFFFFFF &&
			 reg(0x21C) == 0, "yselt_cine_region_registers",
			 "0x%08X 0x%08X 0x%08X 0x%08X", reg(0x210), reg(0x214), reg(0x218),
			 reg(0x21C));
		gc_check(reg(0x220) == 0xC0000 && reg(0x44) == 1024, "yselt_cine_frame_and_stride",
			 "frame 0x%X stride %u", reg(0x220), reg(0x44));
		gc_check(size_ioctl(fd, IP_MEM_SIZE_IOCTL) == BLOCK, "yselt_ip_mem_size", "0x%X",
			 size_ioctl(fd, IP_MEM_SIZE_IOCTL));
		v = 0;
		GC_EXPECT_ERRNO("yselt_invalid_ioctl", ioctl(fd, _IOR('s', 106, uint32_t), &v),
				EPERM);

		p = mmap(NULL, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
		if (gc_check(p != MAP_FAILED, "yselt_map_8k", "%s", strerror(errno))) {
			gc_check(((volatile uint32_t *)p)[0x220 / 4] == 0xC0000,
				 "yselt_map_sees_registers", "0x%X",
				 ((volatile uint32_t *)p)[0x220 / 4]);
			munmap(p, 8192);
		}
		GC_EXPECT_ERRNO("yselt_map_page_beyond",
				mmap(NULL, 4096, PROT_READ, MAP_SHARED, fd, BLOCK) == MAP_FAILED ?
				-1 : 0, EFAULT);
		GC_EXPECT_ERRNO("yselt_map_longer_than_block",
				mmap(NULL, BLOCK + 4096, PROT_READ, MAP_SHARED, fd, 0) ==
				MAP_FAILED ? -1 : 0, EFAULT);
	}

	v = size_ioctl(fd, NV12_BUFFER_SIZE_IOCTL);
	switch (mode) {
	case 0:
		gc_check(v == 1179648, "yselt_nv12_single_size", "0x%X", v);
		gc_check(reg(0) == CONTROL_INIT && reg(0x28) == 0, "yselt_nv12_single_untouched",
			 "control 0x%X end 0x%X", reg(0), reg(0x28));
		break;
	case 1:
		gc_check(v == 0x400000, "yselt_nv12_multi_size", "0x%X", v);
		gc_check(reg(0) == (CONTROL_INIT | 0x8) && reg(0x28) == 0x603FFFFF &&
			 reg(0x2C) == 0, "yselt_nv12_multi_enabled", "control 0x%X end 0x%X/0x%X",
			 reg(0), reg(0x28), reg(0x2C));
		break;
	default:
		gc_check(v == 0x400000, "yselt_nv12_mismatch_size", "0x%X", v);
		gc_check(reg(0) == CONTROL_INIT && reg(0x28) == 0, "yselt_nv12_mismatch_single",
			 "control 0x%X end 0x%X", reg(0), reg(0x28));
		break;
	}
	close(fd);
	return gc_exit_status();
}
