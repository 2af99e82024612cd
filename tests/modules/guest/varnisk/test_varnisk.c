// SPDX-License-Identifier: GPL-2.0
/* test_varnisk.c - guest checks of the varnisk device nodes, signals, attribute and capture device */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <linux/videodev2.h>

#include "guestcheck.h"
#include "varnisk_uapi.h"
#include "scan_converter_lut.h"

// Exercises the varnisk nodes from user space and judges the driver by what comes back through
// registers, signals, scan-line memory and captured frames. main maps the register space into pl,
// which the checks read beside their ioctls, and the board's debugfs files inject interrupt words
// and expose the scan-line memory. SIGUSR1 and SIGUSR2 stay blocked for the whole run and are
// collected by wait_sig. The default run goes through the checks in a fixed order, because later
// ones change the windows that earlier ones expect untouched. With the argument "hw" only the
// interrupt-driven streaming check runs.
#define BOARD		"/sys/kernel/debug/varnisk_board"
#define CLEAR_ATTR	"/sys/bus/platform/devices/varnisk/clear_sl_mem"
#define SL_LEN		0x200000	/* the board's scan-line memory */
// These are indexes into an array of 32-bit words, hence the division: byte offset 0x30 is pl[12]
// and 0x3C is pl[15].
#define HOST_IRQ_ENABLE	(0x30 / 4)
#define HOST_IRQ_ACK	(0x3C / 4)
#define SCONV_CTRL	(0x400000 / 4)
#define SCONV_BUF_ADDR	(0x400010 / 4)

// Volatile, because the driver changes these words behind the compiler's back and loops such as
// the one in check_streaming_hw must read them afresh.
static volatile uint32_t *pl;	/* whole register space */

static int open_dev(const char *path)
{
	int fd = open(path, O_RDWR);

	if (fd < 0)
		gc_fail("varnisk_open", "%s: %s", path, strerror(errno));
	return fd;
}

// Writes everything in one pwrite call and treats a short write as failure. The single call
// matters for fire, where the board raises all words of one write together.
static int write_file(const char *path, const void *buf, size_t len, off_t off)
{
	int fd = open(path, O_WRONLY);
	ssize_t n;

	if (fd < 0)
		return -1;
	n = pwrite(fd, buf, len, off);
	close(fd);
	return n == (ssize_t)len ? 0 : -1;
}

// Succeeds only if exactly len bytes arrive, so the caller must not ask for more than the file
// holds.
static int read_file(const char *path, void *buf, size_t len, off_t off)
{
	int fd = open(path, O_RDONLY);
	ssize_t n;

	if (fd < 0)
		return -1;
	n = pread(fd, buf, len, off);
	close(fd);
	return n == (ssize_t)len ? 0 : -1;
}

// Takes words separated by blanks. "0x1 0x2" raises two interrupts before the driver's worker can
// run, while two calls of fire give it a chance to run in between.
static int fire(const char *words)
{
	return write_file(BOARD "/fire", words, strlen(words), 0);
}

/* Waits for sig up to ms milliseconds; returns 1 with info filled, 0 on time-out. */
static int wait_sig(int sig, int ms, siginfo_t *info)
{
	// Splits the time into seconds and nanoseconds: 300 ms becomes 0 s and 300000000 ns. With 0 ms
	// the call only looks at what is already pending.
	struct timespec ts = { ms / 1000, (ms % 1000) * 1000000L };
	sigset_t set;

	sigemptyset(&set);
	sigaddset(&set, sig);
	// The signal must be blocked, as main arranges; otherwise it would be delivered and end the
	// test instead of waiting here.
	return sigtimedwait(&set, info, &ts) == sig;
}

/* IRQ_ACCUMULATED_IOCTL; returns the word, or 0xDEADBEEF when the call fails. */
static uint32_t accumulated(int fd)
{
	uint32_t word = 0xDEADBEEF;

	// The tests expect a successful call to empty the driver's word as well, so it serves both to
	// read the bits and to start from zero.
	if (ioctl(fd, IRQ_ACCUMULATED_IOCTL, &word) < 0)
		return 0xDEADBEEF;
	return word;
}

static void drain_signals(void)
{
	siginfo_t info;

	// SIGUSR2 is tried only when no SIGUSR1 is pending, and the loop ends once neither is, so a
	// later check cannot take an old signal for its own.
	while (wait_sig(SIGUSR1, 0, &info) || wait_sig(SIGUSR2, 0, &info))
		;
}

// Mind the argument order: the wcfg descriptor comes before the zbt one, unlike in main's fds
// array.
static void check_ioctls(int plfd, int wcfgfd, int zbtfd)
{
	uint32_t size = 0;

	GC_EXPECT_OK("varnisk_ip_mem_size", ioctl(plfd, IP_MEM_SIZE_IOCTL, &size));
	gc_check(size == 16777216, "varnisk_ip_mem_size_value", "got %u", size);
	// Address 8 is not mapped in this process, so the copy to user space fails. The driver's error
	// for that is EPERM, not the usual EFAULT.
	GC_EXPECT_ERRNO("varnisk_ip_mem_size_bad_pointer", ioctl(plfd, IP_MEM_SIZE_IOCTL, (void *)8), EPERM);
	GC_EXPECT_ERRNO("varnisk_pl_invalid_ioctl", ioctl(plfd, _IOR('s', 107, uint32_t), &size), EPERM);
	// A request that is valid on the pl node must be refused on wcfg: the nodes do not share one
	// ioctl table.
	GC_EXPECT_ERRNO("varnisk_wcfg_invalid_ioctl", ioctl(wcfgfd, IP_MEM_SIZE_IOCTL, &size), EPERM);
	GC_EXPECT_ERRNO("varnisk_wcfg_bounding_bad_pointer", ioctl(wcfgfd, WCFG_BOUNDING_IOCTL, (void *)8), EPERM);
	/* the ZBT device has no ioctls at all */
	GC_EXPECT_ERRNO("varnisk_zbt_no_ioctl", ioctl(zbtfd, IP_MEM_SIZE_IOCTL, &size), ENOTTY);
}

struct map_case {
	const char *name;
	int which;		/* 0 pl, 1 zbt, 2 wcfg */
	size_t len;
	// Counted in 4096-byte pages and multiplied before mmap: 0xFFF becomes byte offset 0xFFF000,
	// the last page of the 16 MiB register space.
	off_t pgoff;
	int want_errno;		/* 0: must succeed */
};

static void check_mmap_bounds(int fds[3])
{
	// The cases sit on both sides of each limit. The register space has 0x1000 pages, so one page
	// at 0xFFF fits, while two pages from there would end at 0x1001. The ZBT window has 0x400
	// pages, so the full length fits only at offset 0. For wcfg the error differs by cause: page
	// offset 1 gives EFAULT, offset 23 or a length of two pages gives EINVAL.
	static const struct map_case cases[] = {
		{ "varnisk_pl_map_whole", 0, 0x1000000, 0, 0 },
		{ "varnisk_pl_map_one_page_more", 0, 0x1001000, 0, EFAULT },
		{ "varnisk_pl_map_last_page", 0, 0x1000, 0xFFF, 0 },
		{ "varnisk_pl_map_ends_beyond", 0, 0x2000, 0xFFF, EFAULT },
		{ "varnisk_pl_map_starts_beyond", 0, 0x1000, 0x1000, EFAULT },
		{ "varnisk_zbt_map_whole", 1, 0x400000, 0, 0 },
		{ "varnisk_zbt_map_shifted", 1, 0x400000, 1, EFAULT },
		{ "varnisk_wcfg_map_page", 2, 0x1000, 0, 0 },
		{ "varnisk_wcfg_map_pgoff1", 2, 0x1000, 1, EFAULT },
		{ "varnisk_wcfg_map_pgoff23", 2, 0x1000, 23, EINVAL },
		{ "varnisk_wcfg_map_two_pages", 2, 0x2000, 0, EINVAL },
	};
	unsigned int i;

	for (i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		const struct map_case *c = &cases[i];
		void *p = mmap(NULL, c->len, PROT_READ | PROT_WRITE, MAP_SHARED,
			       fds[c->which], c->pgoff * 4096);
		// Saved at once, because the calls made while reporting may change errno.
		int e = errno;

		if (c->want_errno)
			gc_check(p == MAP_FAILED && e == c->want_errno, c->name,
				 "expected %s, got %s", strerror(c->want_errno),
				 p == MAP_FAILED ? strerror(e) : "a mapping");
		else
			gc_check(p != MAP_FAILED, c->name, "mmap failed: %s", strerror(e));
		if (p != MAP_FAILED)
			munmap(p, c->len);
	}
}

// Shows that two nodes look at the same memory, then reads the window settings the driver set up
// by itself. It has to run before check_bounding and check_streaming_sim, which write to that
// page.
static void check_windows(int zbtfd, int wcfgfd)
{
	volatile uint32_t *zbt;
	struct WinConfig *w;
	void *x;

	/* the ZBT device shows the register space from 0x800000 on */
	zbt = mmap(NULL, 0x400000, PROT_READ | PROT_WRITE, MAP_SHARED, zbtfd, 0);
	if (zbt == MAP_FAILED) {
		gc_fail("varnisk_zbt_window", "mmap: %s", strerror(errno));
	} else {
		// One word is written through each view and read through the other. Word 0x1234 of the ZBT
		// window is byte 0x48D0, thus byte 0x8048D0 of the register space. The second write hits
		// the last word of the 4 MiB window, byte 0xBFFFFC of the register space.
		pl[(0x800000 + 0x1234 * 4) / 4] = 0xA5A55A5A;
		zbt[0x3FFFFC / 4] = 0x11223344;
		gc_check(zbt[0x1234] == 0xA5A55A5A && pl[(0x800000 + 0x3FFFFC) / 4] == 0x11223344,
			 "varnisk_zbt_window", "ZBT view does not match PL offset 0x800000");
		munmap((void *)zbt, 0x400000);
	}

	/* registers are never executable, not even after mprotect() */
	x = mmap(NULL, 4096, PROT_READ, MAP_SHARED, zbtfd, 0);
	if (x != MAP_FAILED) {
		// mprotect gives EACCES when the driver has taken away the right to ever make the mapping
		// executable. Leaving PROT_EXEC out of the first mmap would not be enough for that.
		GC_EXPECT_ERRNO("varnisk_zbt_map_not_executable", mprotect(x, 4096, PROT_READ | PROT_EXEC), EACCES);
		munmap(x, 4096);
	}

	w = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, wcfgfd, 0);
	if (w == MAP_FAILED) {
		gc_fail("varnisk_wcfg_defaults", "mmap: %s", strerror(errno));
		return;
	}
	// Only window 0 is in use by default; the other three must have width 0.
	gc_check(w[0].type == BModeLin && w[0].wox == 170 && w[0].woy == 30 &&
		 w[0].width == 378 && w[0].height == 539 && w[0].sfx == 1567 &&
		 w[0].ibs == 6096 && w[0].validTh == 32 && w[0].CbCr == 0x8080 &&
		 w[0].mxMax == 443 && w[0].myMax == 827 && w[0].gamma == 90 &&
		 w[1].width == 0 && w[2].width == 0 && w[3].width == 0,
		 "varnisk_wcfg_defaults", "window 0 %d,%d %dx%d, widths 1..3 %d %d %d",
		 w[0].wox, w[0].woy, w[0].width, w[0].height, w[1].width, w[2].width, w[3].width);
	munmap(w, 4096);
}

// Follows the registration through its life: none, one file, taken over by a second file, closed,
// and held by a task that has exited. The steps build on each other, since the accumulated word
// and the registration carry over from one to the next.
static void check_signals(int wcfgfd)
{
	siginfo_t info;
	int a, b, fd, st, n;
	pid_t child;
	uint32_t w;

	drain_signals();
	// Two separate opens of the same node, so the driver sees two files and can tell which one
	// holds the registration.
	a = open_dev("/dev/varnisk_pl");
	b = open_dev("/dev/varnisk_pl");
	if (a < 0 || b < 0)
		return;

	/* no registration yet: the word is dropped */
	fire("0x1000");
	// An absent signal can only be shown by waiting; 300 ms is the time allowed for a wrong one to
	// turn up.
	gc_check(!wait_sig(SIGUSR1, 300, &info), "varnisk_irq_unregistered_dropped",
		 "signal without registration");
	// The interrupt must be acknowledged even with nobody to tell. The board's registers are plain
	// memory, so the word the driver wrote stays there to be read.
	gc_check(pl[HOST_IRQ_ACK] == 0x1000, "varnisk_irq_acknowledged",
		 "ack word 0x%08x, want 0x1000", pl[HOST_IRQ_ACK]);

	GC_EXPECT_OK("varnisk_register_task", ioctl(a, REGISTER_TASK_IOCTL, 0));
	fire("0x10003");
	// SI_QUEUE with pid 0 marks a signal queued by the kernel with a value, and that value is the
	// interrupt word itself.
	if (wait_sig(SIGUSR1, 3000, &info))
		gc_check(info.si_code == SI_QUEUE && info.si_value.sival_int == 0x10003 &&
			 info.si_pid == 0, "varnisk_sigusr1_value",
			 "code %d value 0x%x pid %d", info.si_code, info.si_value.sival_int, info.si_pid);
	else
		gc_fail("varnisk_sigusr1_value", "no SIGUSR1 within 3 s");
	/* 0x1000 came before the registration: nobody was meant to get it */
	w = accumulated(a);
	gc_check(w == 0x10003, "varnisk_irq_accumulated_one_word", "got 0x%x, want 0x10003", w);

	/* two interrupts before the worker runs: one signal with the later word */
	fire("0x1 0x2");
	if (wait_sig(SIGUSR1, 3000, &info)) {
		// A wait that times out leaves info alone, so the value checked below is still that of the
		// first signal. If a second one does arrive, the check fails on second.
		int second = wait_sig(SIGUSR1, 300, &info);

		gc_check(!second && info.si_value.sival_int == 0x2, "varnisk_irq_latest_word_wins",
			 "value 0x%x, second signal %d", info.si_value.sival_int, second);
	} else {
		gc_fail("varnisk_irq_latest_word_wins", "no SIGUSR1");
	}

	/*
	 * The same back to back, checked the way the application reads it:
	 * SIGUSR1 is not queued twice, so one or two signals arrive, but the
	 * accumulated word must hold both words' bits; the request clears it.
	 * Start from nothing: drop the bits of "0x1 0x2" above.
	 */
	accumulated(a);
	fire("0x110 0x2200");
	n = 0;
	// The first wait allows 3 s for the worker to run; later ones need only 300 ms to find out
	// that nothing follows.
	while (wait_sig(SIGUSR1, n ? 300 : 3000, &info))
		n++;
	w = accumulated(a);
	// The bits are ORed together: 0x110 | 0x2200 = 0x2310. A driver that kept just the last word
	// would give 0x2200.
	gc_check(n >= 1 && n <= 2 && w == 0x2310, "varnisk_irq_accumulated_both_words",
		 "%d signals, accumulated 0x%x, want 0x2310", n, w);
	w = accumulated(a);
	gc_check(w == 0, "varnisk_irq_accumulated_cleared", "second request gave 0x%x", w);

	/* a bad pointer fails like the other ioctls and loses no bits */
	fire("0x40");
	// Waits until the worker has handled the word, so the failing ioctl below meets bits that are
	// already accumulated. The result needs no check, as a missing word shows up in the next read.
	wait_sig(SIGUSR1, 3000, &info);
	GC_EXPECT_ERRNO("varnisk_irq_accumulated_bad_pointer",
			ioctl(a, IRQ_ACCUMULATED_IOCTL, (void *)8), EPERM);
	w = accumulated(a);
	gc_check(w == 0x40, "varnisk_irq_accumulated_kept_after_fault", "got 0x%x, want 0x40", w);

	GC_EXPECT_OK("varnisk_wcfg_update", ioctl(wcfgfd, WCFG_UPDATE_IOCTL, 0));
	// SIGUSR2 reports a finished table rebuild and carries the value 1, apart from the SIGUSR1
	// used for interrupt words.
	if (wait_sig(SIGUSR2, 3000, &info))
		gc_check(info.si_code == SI_QUEUE && info.si_value.sival_int == 1,
			 "varnisk_sigusr2_after_rebuild", "code %d value %d",
			 info.si_code, info.si_value.sival_int);
	else
		gc_fail("varnisk_sigusr2_after_rebuild", "no SIGUSR2 within 3 s");

	/* b takes over; closing a then leaves b's registration */
	GC_EXPECT_OK("varnisk_register_takeover", ioctl(b, REGISTER_TASK_IOCTL, 0));
	// Here a is the older file and no longer owns the registration. Its release must compare
	// owners before clearing anything, or b would go silent.
	close(a);
	fire("0x4");
	gc_check(wait_sig(SIGUSR1, 3000, &info) && info.si_value.sival_int == 0x4,
		 "varnisk_close_other_file_keeps_registration", "no signal after closing the older file");

	/* closing the registering file ends the registration */
	close(b);
	fire("0x8");
	gc_check(!wait_sig(SIGUSR1, 300, &info), "varnisk_close_clears_registration",
		 "signal after the registering file was closed");

	/*
	 * A task that registers and exits while the file stays open (here the
	 * parent keeps it): it must not be signalled, nor anything else.
	 */
	fd = open_dev("/dev/varnisk_pl");
	if (fd < 0)
		return;
	// The child shares the open file, so its exit does not release it and the registration
	// outlives the task. That is the state the driver has to cope with.
	child = fork();
	// _exit skips the stdio clean-up, so output still buffered from the parent is not printed
	// twice.
	if (child == 0)
		_exit(ioctl(fd, REGISTER_TASK_IOCTL, 0) ? 1 : 0);
	// Reaping the child first makes certain that the registered task is gone before the interrupt
	// is raised.
	waitpid(child, &st, 0);
	gc_check(WIFEXITED(st) && WEXITSTATUS(st) == 0, "varnisk_child_registers", "child status %d", st);
	fire("0x1000");
	GC_EXPECT_OK("varnisk_wcfg_update_gone_task", ioctl(wcfgfd, WCFG_UPDATE_IOCTL, 0));
	// Both paths are covered: the fired word would come as SIGUSR1 and the table update as
	// SIGUSR2.
	gc_check(!wait_sig(SIGUSR1, 300, &info) && !wait_sig(SIGUSR2, 100, &info),
		 "varnisk_gone_task_not_signalled", "a signal reached the parent");
	/* and the device still works: register again and receive */
	GC_EXPECT_OK("varnisk_register_after_gone_task", ioctl(fd, REGISTER_TASK_IOCTL, 0));
	fire("0x20000");
	gc_check(wait_sig(SIGUSR1, 3000, &info) && info.si_value.sival_int == 0x20000,
		 "varnisk_signal_after_gone_task", "no signal after re-registering");
	close(fd);
}

// Changes the shared window page and asks for the outline of the result. Each change needs
// WCFG_UPDATE_IOCTL before the query, because the bounding values are expected to come from the
// last rebuild.
static void check_bounding(int wcfgfd)
{
	struct BoundingPoly b;
	struct WinConfig *w;
	int ok;

	w = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, wcfgfd, 0);
	if (w == MAP_FAILED)
		return;
	scan_converter_default_window(&w[0]);
	memset(&w[1], 0, 3 * sizeof(w[0]));
	ioctl(wcfgfd, WCFG_UPDATE_IOCTL, 0);
	// Filled with a pattern first, so a field the ioctl leaves unwritten cannot pass as a correct
	// value.
	memset(&b, 0x7F, sizeof(b));
	GC_EXPECT_OK("varnisk_bounding_ioctl", ioctl(wcfgfd, WCFG_BOUNDING_IOCTL, &b));
	/*
	 * Default window: exclusive bounds give columns 171..547 and rows
	 * 31..568, every pixel of it inside the scan-line limits.
	 */
	ok = b.topLeft_x == 171 && b.topLeft_y == 31 && b.topRight_x == 547 && b.topRight_y == 31 &&
	     b.bottomLeft_x == 171 && b.bottomLeft_y0 == 568 && b.bottomLeft_y1 == 568 &&
	     b.bottomRight_x == 547 && b.bottomRight_y0 == 568 && b.bottomRight_y1 == 568 &&
	     b.center_y0 == -1 && b.center_y1 == -1;
	// With the defaults of check_windows, x lies strictly between 170 and 170 + 378 = 548, giving
	// 171..547, and y strictly between 30 and 30 + 539 = 569, giving 31..568. The value -1 in both
	// centre fields is what this unclipped rectangle must report.
	gc_check(ok, "varnisk_bounding_default", "TL %d,%d TR %d,%d BL %d,%d/%d BR %d,%d/%d C %d/%d",
		 b.topLeft_x, b.topLeft_y, b.topRight_x, b.topRight_y, b.bottomLeft_x,
		 b.bottomLeft_y0, b.bottomLeft_y1, b.bottomRight_x, b.bottomRight_y0,
		 b.bottomRight_y1, b.center_y0, b.center_y1);

	/* a mirrored window reports negated coordinates */
	w[0].sfx = -1567;
	// The negative sfx mirrors X alone, so both X values turn negative while the top row stays 31.
	ioctl(wcfgfd, WCFG_UPDATE_IOCTL, 0);
	ioctl(wcfgfd, WCFG_BOUNDING_IOCTL, &b);
	gc_check(b.topLeft_x < 0 && b.topRight_x < 0 && b.topLeft_y == 31,
		 "varnisk_bounding_mirrored_x", "TL %d,%d TR %d", b.topLeft_x, b.topLeft_y, b.topRight_x);
	// Puts the default window back and rebuilds, so the mirrored tables do not remain in use after
	// this check.
	scan_converter_default_window(&w[0]);
	ioctl(wcfgfd, WCFG_UPDATE_IOCTL, 0);
	munmap(w, 4096);
	drain_signals();
}

static void check_clear_sl_mem(int vfd)
{
	// The memory is filled byte by byte with the low byte of the colour: 0x123455 gives 0x55.
	struct v4l2_control c = { V4L2_CID_BG_COLOR, 0x123455 };
	// Static, because 2 MiB is a large piece of the stack.
	static uint8_t buf[SL_LEN];
	int fd, i, all;
	ssize_t n;

	if (ioctl(vfd, VIDIOC_S_CTRL, &c) < 0) {
		gc_fail("varnisk_bg_color_fills", "S_CTRL: %s", strerror(errno));
		return;
	}
	read_file(BOARD "/sl_mem", buf, SL_LEN, 0);
	for (all = 1, i = 0; i < SL_LEN; i++)
		all &= buf[i] == 0x55;
	gc_check(all, "varnisk_bg_color_fills", "scan-line memory not filled with 0x55");

	fd = open(CLEAR_ATTR, O_WRONLY);
	n = write(fd, "0", 1);
	gc_check(n == -1 && errno == EPERM, "varnisk_clear_sl_mem_refuses_0", "write returned %zd", n);
	// Looks at the last 16 bytes, from offset 0x1FFFF0, to see that the refused write cleared
	// nothing there.
	read_file(BOARD "/sl_mem", buf, 16, SL_LEN - 16);
	gc_check(buf[0] == 0x55 && buf[15] == 0x55, "varnisk_clear_sl_mem_0_keeps", "memory changed");
	n = write(fd, "1", 1);
	gc_check(n == 1, "varnisk_clear_sl_mem_1", "write returned %zd", n);
	close(fd);
	// Reads the whole 2 MiB again, although the tables address only 1 MiB, since the clear must
	// reach the end of the resource.
	read_file(BOARD "/sl_mem", buf, SL_LEN, 0);
	for (all = 1, i = 0; i < SL_LEN; i++)
		all &= buf[i] == 0;
	gc_check(all, "varnisk_clear_sl_mem_clears_all", "memory not all zero (last byte 0x%02x)", buf[SL_LEN - 1]);
	fd = open(CLEAR_ATTR, O_WRONLY);
	// This is what echo sends. Both bytes must be reported as taken, or the shell would write the
	// rest again.
	n = write(fd, "1\n", 2);
	gc_check(n == 2, "varnisk_clear_sl_mem_1_newline", "write returned %zd", n);
	close(fd);
	fd = open(CLEAR_ATTR, O_RDONLY);
	// Root is refused too: sysfs checks the mode bits of an attribute when it is opened, whatever
	// the capabilities of the caller.
	gc_check(fd < 0 && errno == EACCES, "varnisk_clear_sl_mem_write_only",
		 "opened for reading (mode should be 0200)");
	if (fd >= 0)
		close(fd);
}

// Walks through the queries and settings that need no buffers. It runs before check_streaming_sim,
// as allocated buffers make format and input changes fail with EBUSY.
static void check_v4l2_controls(int vfd)
{
	struct v4l2_capability cap;
	struct v4l2_fmtdesc fd = { .index = 0, .type = V4L2_BUF_TYPE_VIDEO_CAPTURE };
	struct v4l2_format f;
	struct v4l2_input in;
	struct v4l2_dv_timings t;
	v4l2_std_id std = V4L2_STD_PAL;
	int i;

	memset(&cap, 0, sizeof(cap));
	GC_EXPECT_OK("varnisk_v4l2_querycap", ioctl(vfd, VIDIOC_QUERYCAP, &cap));
	gc_check(!strcmp((char *)cap.driver, "varnisk") && !strcmp((char *)cap.card, "V4L2 PCI Skeleton") &&
		 !strncmp((char *)cap.bus_info, "PCI:", 4) &&
		 (cap.device_caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_READWRITE)) ==
			 (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_READWRITE),
		 "varnisk_v4l2_caps", "driver %s card %s bus %s caps 0x%x",
		 cap.driver, cap.card, cap.bus_info, cap.device_caps);

	gc_check(ioctl(vfd, VIDIOC_ENUM_FMT, &fd) == 0 && fd.pixelformat == V4L2_PIX_FMT_XBGR32,
		 "varnisk_v4l2_enum_fmt", "format 0x%x", fd.pixelformat);
	// An index past the last entry must give EINVAL; that is how applications find the end of the
	// list.
	fd.index = 1;
	GC_EXPECT_ERRNO("varnisk_v4l2_enum_fmt_end", ioctl(vfd, VIDIOC_ENUM_FMT, &fd), EINVAL);

	memset(&f, 0, sizeof(f));
	f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
	f.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
	f.fmt.pix.width = 640;
	f.fmt.pix.height = 480;
	// An unsupported pixel format is refused here, not replaced by a supported one.
	GC_EXPECT_ERRNO("varnisk_v4l2_s_fmt_yuyv", ioctl(vfd, VIDIOC_S_FMT, &f), EINVAL);
	f.fmt.pix.pixelformat = V4L2_PIX_FMT_XBGR32;
	// The requested size is overruled: 1024 pixels of 4 bytes make 4096 bytes per line, and 768
	// lines make 3145728 bytes.
	gc_check(ioctl(vfd, VIDIOC_S_FMT, &f) == 0 && f.fmt.pix.width == 1024 && f.fmt.pix.height == 768 &&
		 f.fmt.pix.bytesperline == 4096 && f.fmt.pix.sizeimage == 3145728 &&
		 f.fmt.pix.field == V4L2_FIELD_NONE && f.fmt.pix.colorspace == V4L2_COLORSPACE_SRGB,
		 "varnisk_v4l2_s_fmt_forced_size", "%ux%u bpl %u", f.fmt.pix.width, f.fmt.pix.height,
		 f.fmt.pix.bytesperline);

	for (i = 0; i < 3; i++) {
		memset(&in, 0, sizeof(in));
		in.index = i;
		if (i < 2)
			gc_check(ioctl(vfd, VIDIOC_ENUMINPUT, &in) == 0 &&
				 !strcmp((char *)in.name, i ? "HDMI" : "Scanline Converter") &&
				 in.capabilities == (i ? V4L2_IN_CAP_DV_TIMINGS : V4L2_IN_CAP_STD),
				 i ? "varnisk_v4l2_input1" : "varnisk_v4l2_input0", "name %s caps 0x%x",
				 in.name, in.capabilities);
		else
			GC_EXPECT_ERRNO("varnisk_v4l2_enum_input2", ioctl(vfd, VIDIOC_ENUMINPUT, &in), EINVAL);
	}
	i = 2;
	GC_EXPECT_ERRNO("varnisk_v4l2_s_input2", ioctl(vfd, VIDIOC_S_INPUT, &i), EINVAL);

	/* input 0: standards yes, timings no */
	GC_EXPECT_ERRNO("varnisk_v4l2_timings_on_input0", ioctl(vfd, VIDIOC_G_DV_TIMINGS, &t), ENODATA);
	// Input 0 is the one with TV standards, so setting PAL works here, while reading a standard
	// after the switch to input 1 gives ENODATA.
	GC_EXPECT_OK("varnisk_v4l2_s_std_input0", ioctl(vfd, VIDIOC_S_STD, &std));

	i = 1;
	GC_EXPECT_OK("varnisk_v4l2_s_input1", ioctl(vfd, VIDIOC_S_INPUT, &i));
	GC_EXPECT_ERRNO("varnisk_v4l2_g_std_input1", ioctl(vfd, VIDIOC_G_STD, &std), ENODATA);
	// A complete 1024x768 mode: 1344 pixels by 806 lines in total, which at 65 MHz is about 60
	// frames per second.
	memset(&t, 0, sizeof(t));
	t.type = V4L2_DV_BT_656_1120;
	t.bt.width = 1024;
	t.bt.height = 768;
	t.bt.pixelclock = 65000000;
	t.bt.hfrontporch = 24;
	t.bt.hsync = 136;
	t.bt.hbackporch = 160;
	t.bt.vfrontporch = 3;
	t.bt.vsync = 6;
	t.bt.vbackporch = 29;
	t.bt.standards = V4L2_DV_BT_STD_DMT;
	GC_EXPECT_OK("varnisk_v4l2_s_timings_dmt", ioctl(vfd, VIDIOC_S_DV_TIMINGS, &t));
	memset(&f, 0, sizeof(f));
	f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
	// The size matches that of input 0, so the colour space, REC709 in place of SRGB, is what
	// shows that the HDMI settings are in force.
	gc_check(ioctl(vfd, VIDIOC_G_FMT, &f) == 0 && f.fmt.pix.width == 1024 && f.fmt.pix.height == 768 &&
		 f.fmt.pix.bytesperline == 4096 && f.fmt.pix.colorspace == V4L2_COLORSPACE_REC709,
		 "varnisk_v4l2_hdmi_format", "%ux%u bpl %u cs %u", f.fmt.pix.width,
		 f.fmt.pix.height, f.fmt.pix.bytesperline, f.fmt.pix.colorspace);
	t.bt.width = 1280;
	t.bt.height = 720;
	t.bt.pixelclock = 74250000;
	GC_EXPECT_ERRNO("varnisk_v4l2_s_timings_other", ioctl(vfd, VIDIOC_S_DV_TIMINGS, &t), EINVAL);
	// Back to the scan converter input, whose picture check_streaming_sim compares.
	i = 0;
	GC_EXPECT_OK("varnisk_v4l2_s_input0", ioctl(vfd, VIDIOC_S_INPUT, &i));
}

static int set_ctrl(int vfd, uint32_t id, int32_t v)
{
	struct v4l2_control c = { id, v };

	return ioctl(vfd, VIDIOC_S_CTRL, &c);
}

/*
 * Streams with the simulated timer. The scan-line memory holds a ramp; the
 * frames must equal what the same table code computes in user space.
 */
static void check_streaming_sim(int vfd, int wcfgfd)
{
	// These arrays are static because of their size: the memory copy alone takes 2 MiB.
	static uint8_t sl[SL_LEN];
	static const uint8_t *ptr[SCL_PIXELS];
	static uint8_t frac[SCL_PIXELS];
	static uint32_t lut[256], want[SCL_PIXELS];
	struct v4l2_requestbuffers rb = { .count = 16, .type = V4L2_BUF_TYPE_VIDEO_CAPTURE,
					  .memory = V4L2_MEMORY_MMAP };
	enum v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
	struct BoundingPoly bp;
	// Points the shared table code at local arrays and at the local copy of the scan-line memory,
	// so the expected frame is computed without the driver.
	struct scl_tables t = { ptr, frac, lut, &bp, sl, SL_LEN };
	struct WinConfig cfg[4];
	struct WinConfig *w;
	void *maps[16] = { 0 };
	uint32_t irq_enable_before;
	unsigned int i, seq_ok = 1, frame_ok = 0, bad_at = 0;
	uint64_t last_ts = 0, ts1 = 0;
	struct v4l2_format f;
	int ret;

	// Each byte is column plus three times the row, modulo 256: offset 2053 is row 2, column 5,
	// and holds 5 + 6 = 11. Neighbours differ, so a wrong address changes the picture.
	for (i = 0; i < SL_LEN; i++)
		sl[i] = (uint8_t)((i % 1024) + (i / 1024) * 3);
	write_file(BOARD "/sl_mem", sl, SL_LEN, 0);
	set_ctrl(vfd, V4L2_CID_CONTRAST, -50);

	w = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, wcfgfd, 0);
	if (w == MAP_FAILED)
		return;
	scan_converter_default_window(&w[0]);
	// The contrast is set through the V4L2 control and in the window page as well, so both hold
	// -50 when the driver rebuilds its tables.
	w[0].contrast = -50;
	ioctl(wcfgfd, WCFG_UPDATE_IOCTL, 0);
	// Copied before the page is unmapped, so the expected frame is built from the very settings
	// the driver has in the page.
	memcpy(cfg, w, sizeof(cfg));
	munmap(w, 4096);
	// The order matters: scan_converter_convert needs both the address tables and the colour table
	// filled.
	scan_converter_build_lut(cfg, &t);
	scan_converter_build_colour_lut(&cfg[0], lut);
	scan_converter_convert(&cfg[0], &t, want);

	ret = ioctl(vfd, VIDIOC_REQBUFS, &rb);
	gc_check(ret == 0 && rb.count >= 16, "varnisk_v4l2_reqbufs", "ret %d count %u: %s", ret, rb.count,
		 strerror(errno));
	if (ret)
		return;
	memset(&f, 0, sizeof(f));
	f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
	f.fmt.pix.pixelformat = V4L2_PIX_FMT_XBGR32;
	// Once buffers exist their size is fixed, so a new format or input must be refused until they
	// are freed.
	GC_EXPECT_ERRNO("varnisk_v4l2_s_fmt_busy", ioctl(vfd, VIDIOC_S_FMT, &f), EBUSY);
	i = 1;
	GC_EXPECT_ERRNO("varnisk_v4l2_s_input_busy", ioctl(vfd, VIDIOC_S_INPUT, &i), EBUSY);

	for (i = 0; i < 16; i++) {
		struct v4l2_buffer b = { .index = i, .type = type, .memory = V4L2_MEMORY_MMAP };

		if (ioctl(vfd, VIDIOC_QUERYBUF, &b) == 0)
			maps[i] = mmap(NULL, b.length, PROT_READ, MAP_SHARED, vfd, b.m.offset);
		ioctl(vfd, VIDIOC_QBUF, &b);
	}
	// Kept for comparison: with the simulated timer, starting the stream must switch the converter
	// on but leave the interrupt mask as it was.
	irq_enable_before = pl[HOST_IRQ_ENABLE];
	GC_EXPECT_OK("varnisk_v4l2_streamon", ioctl(vfd, VIDIOC_STREAMON, &type));
	gc_check((pl[SCONV_CTRL] & 3) == 3 && pl[HOST_IRQ_ENABLE] == irq_enable_before,
		 "varnisk_v4l2_streamon_registers", "sconv ctrl 0x%x, irq enable 0x%x (was 0x%x)",
		 pl[SCONV_CTRL], pl[HOST_IRQ_ENABLE], irq_enable_before);

	for (i = 0; i < 4; i++) {
		struct v4l2_buffer b = { .type = type, .memory = V4L2_MEMORY_MMAP };
		struct pollfd p = { vfd, POLLIN, 0 };
		uint64_t ts;

		if (poll(&p, 1, 5000) != 1 || ioctl(vfd, VIDIOC_DQBUF, &b) < 0) {
			gc_fail("varnisk_v4l2_sim_frames", "frame %u not delivered: %s", i, strerror(errno));
			seq_ok = 0;
			break;
		}
		ts = (uint64_t)b.timestamp.tv_sec * 1000000000ull + b.timestamp.tv_usec * 1000ull;
		// Sequence numbers must run 0, 1, 2, 3 without a gap, and the time must grow strictly. A
		// failure is only noted here and reported once after the loop.
		if (b.sequence != i || (b.flags & V4L2_BUF_FLAG_ERROR) || ts <= last_ts)
			seq_ok = 0;
		last_ts = ts;
		// Timing starts at frame 1 and ends at frame 3, two periods or about 66 ms; the check asks
		// for at least 60 ms. There is no upper limit.
		if (i == 1)
			ts1 = ts;
		if (i == 3)
			/* the timer runs every 33 ms; a slow guest may only stretch that */
			gc_check(ts - ts1 >= 2 * 30000000ull, "varnisk_v4l2_sim_frame_period",
				 "frames 1..3 took %llu ns", (unsigned long long)(ts - ts1));
		// One frame is compared pixel by pixel. The buffer index comes from the driver, so it
		// selects the mapping instead of the loop counter.
		if (i == 1 && maps[b.index] && maps[b.index] != MAP_FAILED) {
			const uint32_t *px = maps[b.index];
			unsigned int k;

			frame_ok = 1;
			for (k = 0; k < SCL_PIXELS; k++)
				if (px[k] != want[k]) {
					frame_ok = 0;
					bad_at = k;
					break;
				}
			gc_check(frame_ok, "varnisk_v4l2_sim_frame_content",
				 "pixel (%u,%u) 0x%08x, want 0x%08x", bad_at % 1024, bad_at / 1024,
				 px[bad_at], want[bad_at]);
			/* inside the window, away from the edges, something is shown */
			gc_check(want[300 * 1024 + 300] != 0, "varnisk_v4l2_sim_frame_nonblank",
				 "expected frame is blank at (300,300)");
		}
		// Requeued only after the comparison, because from then on the driver may overwrite the
		// frame.
		ioctl(vfd, VIDIOC_QBUF, &b);
	}
	if (seq_ok)
		gc_pass("varnisk_v4l2_sim_sequence");
	else
		gc_fail("varnisk_v4l2_sim_sequence", "sequence numbers or time stamps out of order");

	GC_EXPECT_OK("varnisk_v4l2_streamoff", ioctl(vfd, VIDIOC_STREAMOFF, &type));
	gc_check((pl[SCONV_CTRL] & 3) == 0, "varnisk_v4l2_streamoff_registers", "sconv ctrl 0x%x",
		 pl[SCONV_CTRL]);
	// The mappings go before the buffers are freed, since the free request may be refused while
	// they are still mapped. 3145728 is the frame size checked in check_v4l2_controls.
	for (i = 0; i < 16; i++)
		if (maps[i] && maps[i] != MAP_FAILED)
			munmap(maps[i], 3145728);
	rb.count = 0;
	GC_EXPECT_OK("varnisk_v4l2_free_buffers", ioctl(vfd, VIDIOC_REQBUFS, &rb));
	// Puts the contrast control back to 0 after the test's -50.
	set_ctrl(vfd, V4L2_CID_CONTRAST, 0);
}

/* simulation=0: the IP's frame interrupts drive the buffers. */
static void check_streaming_hw(int vfd)
{
	struct v4l2_requestbuffers rb = { .count = 16, .type = V4L2_BUF_TYPE_VIDEO_CAPTURE,
					  .memory = V4L2_MEMORY_MMAP };
	enum v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
	struct v4l2_buffer b = { .type = type, .memory = V4L2_MEMORY_MMAP };
	struct pollfd p = { vfd, POLLIN, 0 };
	unsigned int i;

	if (ioctl(vfd, VIDIOC_REQBUFS, &rb) < 0) {
		gc_fail("varnisk_hw_reqbufs", "%s", strerror(errno));
		return;
	}
	for (i = 0; i < 16; i++) {
		struct v4l2_buffer q = { .index = i, .type = type, .memory = V4L2_MEMORY_MMAP };

		ioctl(vfd, VIDIOC_QBUF, &q);
	}
	// Cleared so that a top bit seen later can only have been written after this point.
	pl[SCONV_BUF_ADDR] = 0;
	GC_EXPECT_OK("varnisk_hw_streamon", ioctl(vfd, VIDIOC_STREAMON, &type));
	// 0x880 joins the two interrupts used below, 0x80 for frame start and 0x800 for frame done.
	// Without them enabled no buffer would move in this mode.
	gc_check((pl[HOST_IRQ_ENABLE] & 0x880) == 0x880 && (pl[SCONV_CTRL] & 3) == 3,
		 "varnisk_hw_frame_irqs_enabled", "irq enable 0x%x sconv 0x%x", pl[HOST_IRQ_ENABLE],
		 pl[SCONV_CTRL]);
	/* frame start: the driver hands a buffer address to the scan converter */
	fire("0x80");
	// The worker runs some time after the interrupt, so this looks for bit 31 every 10 ms for up
	// to 1 s. Frame done must not be fired earlier, as there would be no buffer to complete.
	for (i = 0; i < 100 && !(pl[SCONV_BUF_ADDR] & 0x80000000u); i++)
		usleep(10000);
	gc_check(pl[SCONV_BUF_ADDR] & 0x80000000u, "varnisk_hw_buffer_address",
		 "scan-converter buffer word 0x%x", pl[SCONV_BUF_ADDR]);
	/* frame done: that buffer completes */
	fire("0x800");
	// The first completed buffer must carry sequence 0 and no error flag.
	gc_check(poll(&p, 1, 3000) == 1 && ioctl(vfd, VIDIOC_DQBUF, &b) == 0 && b.sequence == 0 &&
		 !(b.flags & V4L2_BUF_FLAG_ERROR), "varnisk_hw_frame_done", "no frame after 0x800: %s",
		 strerror(errno));
	GC_EXPECT_OK("varnisk_hw_streamoff", ioctl(vfd, VIDIOC_STREAMOFF, &type));
	gc_check((pl[HOST_IRQ_ENABLE] & 0x880) == 0, "varnisk_hw_frame_irqs_disabled",
		 "irq enable 0x%x", pl[HOST_IRQ_ENABLE]);
	rb.count = 0;
	ioctl(vfd, VIDIOC_REQBUFS, &rb);
	drain_signals();
}

static int find_video(void)
{
	char path[64], name[64];
	int i;

	for (i = 0; i < 8; i++) {
		snprintf(path, sizeof(path), "/sys/class/video4linux/video%d/name", i);
		memset(name, 0, sizeof(name));
		// Asks for just the length of the name, because read_file fails on a short read: a device
		// with a name of fewer characters is passed over.
		if (read_file(path, name, 7, 0) == 0 && !strncmp(name, "varnisk", 7)) {
			snprintf(path, sizeof(path), "/dev/video%d", i);
			return open(path, O_RDWR);
		}
	}
	return -1;
}

int main(int argc, char **argv)
{
	int hw = argc > 1 && !strcmp(argv[1], "hw");
	int fds[3], vfd;
	sigset_t set;

	gc_init(hw ? "varnisk_hw_watchdog" : "varnisk_watchdog", 120);
	sigemptyset(&set);
	sigaddset(&set, SIGUSR1);
	sigaddset(&set, SIGUSR2);
	// Done before any check can register this task, since an unblocked SIGUSR1 or SIGUSR2 would
	// kill it and sigtimedwait could not collect it.
	sigprocmask(SIG_BLOCK, &set, NULL);

	fds[0] = open_dev("/dev/varnisk_pl");
	fds[1] = open_dev("/dev/varnisk_zbt");
	fds[2] = open_dev("/dev/varnisk_wcfg");
	if (fds[0] < 0 || fds[1] < 0 || fds[2] < 0)
		return 1;
	// The mapping is kept until the process ends; check_windows, check_signals and both streaming
	// checks use it.
	pl = mmap(NULL, 0x1000000, PROT_READ | PROT_WRITE, MAP_SHARED, fds[0], 0);
	if (pl == MAP_FAILED) {
		gc_fail("varnisk_pl_map", "%s", strerror(errno));
		return 1;
	}
	vfd = find_video();
	gc_check(vfd >= 0, "varnisk_v4l2_node", "no video device named varnisk");

	// The frame interrupts need a driver loaded with simulation=0, so this mode is a separate run
	// and skips the other checks.
	if (hw) {
		if (vfd >= 0)
			check_streaming_hw(vfd);
		return gc_exit_status();
	}

	check_ioctls(fds[0], fds[2], fds[1]);
	check_mmap_bounds(fds);
	check_windows(fds[1], fds[2]);
	check_signals(fds[2]);
	check_bounding(fds[2]);
	// Without a capture node the checks above still count; only those that need the descriptor are
	// left out.
	if (vfd >= 0) {
		check_clear_sl_mem(vfd);
		check_v4l2_controls(vfd);
		check_streaming_sim(vfd, fds[2]);
		close(vfd);
	}
	return gc_exit_status();
}
