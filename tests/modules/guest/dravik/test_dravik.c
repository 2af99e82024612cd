// SPDX-License-Identifier: GPL-2.0
/* test_dravik.c - guest checks of /dev/dravik with the test board playing the R5's side of the ring */
#include <fcntl.h>
#include <stdint.h>
#include <sys/ioctl.h>

#include "dravik_uapi.h"
#include "guestcheck.h"

// Plays the writer of the log ring: it puts a header and pattern bytes into the board's memory
// window, then reads /dev/dravik and compares the data and the read pointer the driver leaves
// behind. Each case rewrites the header, so most cases stand alone, but they rely on the pattern
// from the last ring_fill(). Broken headers and the status ioctl follow the data cases.
#define MEM "/sys/kernel/debug/dravik_board/mem"
#define BUF 0x3ED00014u		/* R5-side address of the first ring byte */
// 4096 - 20 = 4076 bytes, the largest ring that fits behind the header.
#define ROOM (0x1000 - 20)

static int memfd;

// Writes the 20-byte header at offset 0. The pointers are absolute R5-side addresses, not indexes:
// ri = 14 is stored as 0x3ED00022.
static void ring_set(uint32_t size, uint32_t ri, uint32_t wi, uint32_t status)
{
	uint32_t h[5] = { BUF + ri, BUF + wi, size, status, BUF };

	if (pwrite(memfd, h, sizeof(h), 0) != sizeof(h))
		perror("pwrite header");
}

// Byte i holds letter i % 26, so the data read back shows which index it came from: index 14 gives
// 'o'.
static void ring_fill(uint32_t size)
{
	static uint8_t b[ROOM];
	uint32_t i;

	for (i = 0; i < size; i++)
		b[i] = (uint8_t)('a' + i % 26);
	if (pwrite(memfd, b, size, 20) != (ssize_t)size)
		perror("pwrite ring");
}

// Turns the stored pointer back into an index. A failed read gives 0xFFFFFFFF, which matches no
// index the checks expect.
static uint32_t read_index(void)
{
	uint32_t rp = 0;

	if (pread(memfd, &rp, 4, 0) != 4)
		return 0xFFFFFFFF;
	return rp - BUF;
}

int main(void)
{
	static char buf[8192], want[8192];
	uint32_t status = 0, i;
	ssize_t n;
	int fd;

	gc_init("dravik_watchdog", 30);
	memfd = open(MEM, O_RDWR);
	if (!gc_check(memfd >= 0, "dravik_board_mem", "%s", strerror(errno)))
		return gc_exit_status();
	fd = open("/dev/dravik", O_RDONLY);
	if (!gc_check(fd >= 0, "dravik_open", "%s", strerror(errno)))
		return gc_exit_status();

	ring_fill(16);
	ring_set(16, 7, 7, 0);
	gc_check(read(fd, buf, 100) == 0, "dravik_empty_ring", "read returned data");

	/* Read at 14, write at 3: indexes 14, 15, 0, 1, 2. */
	ring_set(16, 14, 3, 0);
	n = read(fd, buf, 100);
	gc_check(n == 5 && memcmp(buf, "opabc", 5) == 0 && read_index() == 3,
		 "dravik_wrapping_read", "got %zd '%.*s', read index %u", n, (int)(n > 0 ? n : 0),
		 buf, read_index());

	// Ten bytes are pending and two are asked for, so the read index must stop at 2. The next read
	// continues there without a new header.
	ring_set(16, 0, 10, 0);
	n = read(fd, buf, 2);
	gc_check(n == 2 && memcmp(buf, "ab", 2) == 0 && read_index() == 2, "dravik_partial_read",
		 "got %zd, read index %u", n, read_index());
	n = read(fd, buf, 100);
	gc_check(n == 8 && memcmp(buf, "cdefghij", 8) == 0, "dravik_rest_after_partial",
		 "got %zd", n);

	/* More than one internal step, wrapping: 4000-byte ring, 10 + 700 pending. */
	ring_fill(4000);
	ring_set(4000, 3990, 700, 0);
	// Index 3990 holds 'm' (3990 % 26 = 12). After ten bytes the ring wraps to index 0 and the
	// pattern restarts at 'a'.
	for (i = 0; i < 710; i++)
		want[i] = (char)('a' + ((3990 + i) % 4000) % 26);
	n = read(fd, buf, sizeof(buf));
	gc_check(n == 710 && memcmp(buf, want, 710) == 0 && read_index() == 700,
		 "dravik_long_wrapping_read", "got %zd, read index %u", n, read_index());

	/* The R5's header is checked before use. */
	ring_set(8000, 0, 5, 0);
	// A size of 8000 exceeds the 4076 bytes of room.
	GC_EXPECT_ERRNO("dravik_size_beyond_region", read(fd, buf, 100), EIO);
	ring_set(16, 20, 5, 0);
	GC_EXPECT_ERRNO("dravik_read_pointer_outside", read(fd, buf, 100), EIO);
	// A rejected header must not be repaired: the read pointer stays at the bad index 20.
	gc_check(read_index() == 20, "dravik_bad_header_untouched", "read index %u",
		 read_index());
	// Wraps to an address four bytes below the buffer, 0x3ED00010.
	ring_set(16, 0, (uint32_t)-4, 0);
	GC_EXPECT_ERRNO("dravik_write_pointer_below_buffer", read(fd, buf, 100), EIO);

	ring_set(16, 0, 0, 1);
	gc_check(ioctl(fd, R5_STATUS_IOCTL, &status) == 0 && status == 1, "dravik_r5_status",
		 "status %u", status);
	// The top bit checks that the word arrives whole, with the connected bit clear.
	ring_set(16, 0, 0, 0x80000002);
	gc_check(ioctl(fd, R5_STATUS_IOCTL, &status) == 0 && status == 0x80000002 &&
		 !(status & DRAVIK_R5_STATUS_DP_CONNECTED), "dravik_r5_status_word",
		 "status 0x%X", status);
	GC_EXPECT_ERRNO("dravik_invalid_ioctl", ioctl(fd, _IOR('r', 116, uint32_t), &status),
			EINVAL);
	GC_EXPECT_ERRNO("dravik_status_bad_pointer", ioctl(fd, R5_STATUS_IOCTL, (void *)8),
			EACCES);
	close(fd);
	close(memfd);
	return gc_exit_status();
}
