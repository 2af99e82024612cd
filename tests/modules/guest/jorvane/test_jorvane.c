// SPDX-License-Identifier: GPL-2.0
/* test_jorvane.c - guest checks of /dev/jorvane against the test board's time-stamp register */
#include <fcntl.h>
#include <stdint.h>

#include "guestcheck.h"

// Writes packed dates to the board's register through debugfs and compares the text read from the
// character device with the expected date. A register value has to be in place before the open
// whose text is checked, since the last part expects a new open to pick up a new value.
#define MEM "/sys/kernel/debug/jorvane_board/mem"
// The year counts from 2000, so 45 reads back as 2045. Arguments are not masked: a month of 16
// would spill into the day bits.
#define PACK(day, month, year, hour, min, sec)                                  \
	((uint32_t)(day) << 27 | (uint32_t)(month) << 23 | (uint32_t)(year) << 17 | \
	 (uint32_t)(hour) << 12 | (uint32_t)(min) << 6 | (uint32_t)(sec))

// Returns 1 if all four bytes went in, else 0; a failed open skips the pwrite.
static int set_reg(uint32_t v)
{
	int fd = open(MEM, O_WRONLY);
	int ok = fd >= 0 && pwrite(fd, &v, 4, 0) == 4;

	if (fd >= 0)
		close(fd);
	return ok;
}

int main(void)
{
	char buf[128];
	ssize_t n1, n2, n3;
	int fd;

	gc_init("jorvane_watchdog", 30);
	if (!gc_check(set_reg(PACK(15, 4, 45, 3, 3, 33)), "jorvane_board_mem", "%s", MEM))
		return gc_exit_status();

	fd = open("/dev/jorvane", O_RDONLY);
	if (!gc_check(fd >= 0, "jorvane_open", "%s", strerror(errno)))
		return gc_exit_status();
	memset(buf, 'X', sizeof(buf));
	n1 = read(fd, buf, 5);
	n2 = read(fd, buf + 5, 100);
	// The position is now 20, the full length with its NUL, so this must report end of file.
	n3 = read(fd, buf + 20, 100);
	gc_check(n1 == 5 && memcmp(buf, "04/15", 5) == 0, "jorvane_read_piecewise_first",
		 "got %zd '%.5s'", n1, buf);
	gc_check(n2 == 15 && memcmp(buf + 5, "/2045-03:03:33", 15) == 0,
		 "jorvane_read_piecewise_rest", "got %zd '%.15s'", n2, buf + 5);
	gc_check(n3 == 0, "jorvane_read_at_end", "got %zd", n3);
	close(fd);

	/* One read of 20 or more at position 0: the whole text with its NUL. */
	fd = open("/dev/jorvane", O_RDONLY);
	memset(buf, 'X', sizeof(buf));
	n1 = read(fd, buf, sizeof(buf));
	gc_check(n1 == 20 && strcmp(buf, "04/15/2045-03:03:33") == 0, "jorvane_read_whole",
		 "got %zd '%s'", n1, buf);
	close(fd);

	/* Each open reads the register again. */
	set_reg(PACK(1, 12, 9, 23, 59, 7));
	fd = open("/dev/jorvane", O_RDONLY);
	memset(buf, 0, sizeof(buf));
	n1 = read(fd, buf, sizeof(buf));
	gc_check(n1 == 20 && strcmp(buf, "12/01/2009-23:59:07") == 0, "jorvane_open_rereads",
		 "got %zd '%s'", n1, buf);
	close(fd);
	return gc_exit_status();
}
