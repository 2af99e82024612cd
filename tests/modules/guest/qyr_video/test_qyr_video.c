// SPDX-License-Identifier: GPL-2.0
/* test_qyr_video.c - guest checks of /dev/qyr_video and lcd_brightness against the test board */
#include <fcntl.h>
#include <stdint.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "guestcheck.h"
#include "qyr_video_uapi.h"

// Checks the video driver from two sides: what goes in through sysfs or a mapping is compared with
// the register block as the board's debugfs window shows it. reg and set_reg move single 32-bit
// words through that window, so a check does not depend on the driver's own view. The brightness
// attribute is tested first, then ioctl and mmap on the device node.
#define MEM "/sys/kernel/debug/qyr_video_board/mem"
#define ATTR "/sys/devices/platform/qyr-video/lcd_brightness"
#define BLOCK 0x2FFF

// Gives 0xDEADBEEF if the window can't be opened or the read is short, so a failed access shows up
// as a wrong value.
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

static void set_reg(uint32_t off, uint32_t v)
{
	int fd = open(MEM, O_WRONLY);

	if (fd >= 0) {
		if (pwrite(fd, &v, 4, off) != 4)
			perror("pwrite");
		close(fd);
	}
}

/* Writes text to the attribute; returns 0 or the errno. */
static int store(const char *text)
{
	int fd = open(ATTR, O_WRONLY), e = 0;

	if (fd < 0)
		return errno;
	if (write(fd, text, strlen(text)) < 0)
		e = errno;
	close(fd);
	return e;
}

static void brightness(void)
{
	// The entries run in order on one register: a refused text expects the level left by the last
	// accepted one, here 128.
	static const struct {
		const char *name, *text;
		int err;
		uint32_t level;
	} cases[] = {
		{ "qyr_video_store_256", "256", 0, 256 },
		{ "qyr_video_store_hex", "0x100\n", 0, 256 },
		{ "qyr_video_store_octal", "010", 0, 8 },
		{ "qyr_video_store_128", "128\n", 0, 128 },
		{ "qyr_video_store_257", "257", EINVAL, 128 },
		{ "qyr_video_store_text", "bright", EINVAL, 128 },
		{ "qyr_video_store_too_wide", "70000", ERANGE, 128 },
	};
	char buf[32];
	struct stat st = { 0 };
	unsigned int i;
	int fd;
	ssize_t n;

	gc_check(stat(ATTR, &st) == 0 && (st.st_mode & 0777) == 0644, "qyr_video_attr_mode",
		 "mode %o", (unsigned int)(st.st_mode & 0777));
	/* Bits outside 16..24 belong to other functions. */
	set_reg(0x100, 0xA5A5A5A5);
	for (i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		int e = store(cases[i].text);
		uint32_t r = reg(0x100);

		// Nine bits from bit 16 hold the level, as 256 needs the ninth. Level 128 must turn
		// 0xA5A5A5A5 into 0xA480A5A5.
		gc_check(e == cases[i].err && ((r >> 16) & 0x1FF) == cases[i].level &&
			 (r & ~0x01FF0000u) == (0xA5A5A5A5 & ~0x01FF0000u), cases[i].name,
			 "errno %d (want %d), register 0x%08X", e, cases[i].err, r);
	}
	fd = open(ATTR, O_RDONLY);
	memset(buf, 0, sizeof(buf));
	// One byte is held back so the zeroed buffer stays terminated for strcmp.
	n = fd >= 0 ? read(fd, buf, sizeof(buf) - 1) : -1;
	gc_check(n == 4 && strcmp(buf, "128\n") == 0, "qyr_video_show", "got '%s'", buf);
	if (fd >= 0)
		close(fd);
}

static void device(void)
{
	uint32_t size = 0;
	void *p;
	int fd = open("/dev/qyr_video", O_RDWR);

	if (!gc_check(fd >= 0, "qyr_video_open", "%s", strerror(errno)))
		return;
	gc_check(ioctl(fd, IP_MEM_SIZE_IOCTL, &size) == 0 && size == BLOCK,
		 "qyr_video_ip_mem_size", "size 0x%X", size);
	GC_EXPECT_ERRNO("qyr_video_invalid_ioctl", ioctl(fd, _IOR('s', 110, uint32_t), &size),
			EPERM);

	p = mmap(NULL, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	if (gc_check(p != MAP_FAILED, "qyr_video_map_8k", "%s", strerror(errno))) {
		set_reg(0x10, 0x13572468);
		// Word index 4 is byte offset 0x10, the one just set through the window.
		gc_check(((volatile uint32_t *)p)[4] == 0x13572468, "qyr_video_map_sees_registers",
			 "got 0x%08X", ((volatile uint32_t *)p)[4]);
		((volatile uint32_t *)p)[5] = 0x0BADF00D;
		gc_check(reg(0x14) == 0x0BADF00D, "qyr_video_map_writes_registers", "got 0x%08X",
			 reg(0x14));
		munmap(p, 8192);
	}
	/* Three pages of a 0x2FFF-byte block: ends one byte beyond it. */
	GC_EXPECT_ERRNO("qyr_video_map_one_byte_beyond",
			mmap(NULL, 0x3000, PROT_READ, MAP_SHARED, fd, 0) == MAP_FAILED ? -1 : 0,
			EFAULT);
	// Offset 4096 plus 8192 bytes ends at 0x3000, so the offset has to count towards the limit.
	GC_EXPECT_ERRNO("qyr_video_map_offset_beyond",
			mmap(NULL, 8192, PROT_READ, MAP_SHARED, fd, 4096) == MAP_FAILED ? -1 : 0,
			EFAULT);
	close(fd);
}

int main(void)
{
	gc_init("qyr_video_watchdog", 30);
	brightness();
	device();
	return gc_exit_status();
}
