// SPDX-License-Identifier: GPL-2.0
/* test_ulmaro.c - guest checks of the trackpad driver on the board's SPI controller */
#include <stdlib.h>

#include "guestcheck.h"
#include "../talvoro/evdev_util.h"
#include "../brenvik/i2cdev_util.h"

#define TB "/sys/kernel/debug/ulmaro_tb/"
#define ENABLE_SEQ "03=01 02=00 03=00 04=01 0a=00 02=00\n"
#define ACK_SEQ "04=01 02=00\n"
/* The PM core's wait at the "devices" test level, in seconds. */
#define PM_TEST_DELAY "/sys/module/suspend/parameters/pm_test_delay"

static int bus;
/* What the interrupt handler wrote for the last packet. */
static char last_ack[512];

static void dev_path(char *out, size_t size, int cs, const char *file)
{
	snprintf(out, size, "/sys/bus/spi/devices/spi%d.%d/%s", bus, cs, file);
}

static void read_log(char *buf, size_t size)
{
	if (iu_read_file(TB "log", buf, size) < 0)
		buf[0] = '\0';
}

static void check_log(const char *name, const char *want)
{
	char buf[512];

	read_log(buf, sizeof(buf));
	gc_check(!strcmp(buf, want), name, "writes '%.200s', want '%s'", buf, want);
}

/*
 * Collects the board's log until it ends with 'tail' (a register write,
 * "rr=vv") or 10 s have passed; 'buf' gets the writes as one line.
 */
static void collect_log(char *buf, size_t size, const char *tail)
{
	size_t len = 0, tail_len = strlen(tail);
	char part[512];
	int i;

	buf[0] = '\0';
	for (i = 0; i < 1000; i++) {
		read_log(part, sizeof(part));
		part[strcspn(part, "\n")] = '\0';
		if (part[0] && len + strlen(part) + 2 < size)
			len += snprintf(buf + len, size - len, "%s%s", len ? " " : "", part);
		if (len >= tail_len && !strcmp(buf + len - tail_len, tail))
			break;
		usleep(10000);
	}
	snprintf(buf + len, size - len, "\n");
}

struct want_ev {
	int type, code, value;
};

static void check_packet(const char *name, int fd, const char *packet,
			 const struct want_ev *want, int n_want)
{
	struct input_event ev[8];
	int n, i, ok;

	ev_drain(fd);
	read_log((char[512]){ 0 }, 512);
	if (iu_write_file(TB "packet", packet) != 0) {
		gc_fail(name, "packet write failed");
		return;
	}
	n = ev_read_frame(fd, ev, 8, 10000);
	/*
	 * The handler acknowledges after the events, in two more frames: the
	 * next check starts once the status register is written back.
	 */
	collect_log(last_ack, sizeof(last_ack), "02=00");
	ok = n == n_want;
	for (i = 0; ok && i < n; i++)
		ok = ev[i].type == want[i].type && ev[i].code == want[i].code &&
		     ev[i].value == want[i].value;
	gc_check(ok, name, "got %d events (first %d/%d/%d), want %d", n,
		 n > 0 ? ev[0].type : -1, n > 0 ? ev[0].code : -1, n > 0 ? ev[0].value : -1,
		 n_want);
}

static void test_device(int fd)
{
	unsigned char keys[KEY_MAX / 8 + 1], rels[REL_MAX / 8 + 1];
	char phys[64] = "", want[64];
	struct input_id id;

	memset(&id, 0, sizeof(id));
	ioctl(fd, EVIOCGID, &id);
	gc_check(id.bustype == BUS_SPI && id.vendor == 0 && id.product == 0 && id.version == 7,
		 "ulmaro_input_id", "id %x/%x/%x/%x", id.bustype, id.vendor, id.product,
		 id.version);
	ioctl(fd, EVIOCGPHYS(sizeof(phys) - 1), phys);
	snprintf(want, sizeof(want), "spi%d.0/input0", bus);
	gc_check(!strcmp(phys, want), "ulmaro_input_phys", "phys '%s', want '%s'", phys, want);
	memset(keys, 0, sizeof(keys));
	memset(rels, 0, sizeof(rels));
	ioctl(fd, EVIOCGBIT(EV_KEY, sizeof(keys)), keys);
	ioctl(fd, EVIOCGBIT(EV_REL, sizeof(rels)), rels);
	gc_check(ev_has_bit(keys, BTN_LEFT) && ev_has_bit(keys, BTN_RIGHT) &&
		 ev_has_bit(keys, BTN_MIDDLE) && ev_has_bit(rels, REL_X) &&
		 ev_has_bit(rels, REL_Y) && ev_has_bit(rels, REL_WHEEL),
		 "ulmaro_input_capabilities", "missing key or axis bits");
}

static void test_packets(int fd)
{
	static const struct want_ev motion[] = { { EV_REL, REL_X, -2 }, { EV_REL, REL_Y, -3 } };
	/* Motion with the Y sign: 256 - 2; the button bit is ignored with motion. */
	static const struct want_ev sign_y[] = { { EV_REL, REL_Y, 254 } };
	static const struct want_ev press[] = { { EV_KEY, BTN_LEFT, 1 } };
	static const struct want_ev release[] = { { EV_KEY, BTN_LEFT, 0 } };

	check_packet("ulmaro_packet_motion", fd, "10 fe 03", motion, 2);
	gc_check(!strcmp(last_ack, ACK_SEQ), "ulmaro_packet_acknowledged",
		 "writes '%.200s', want '%s'", last_ack, ACK_SEQ);
	check_packet("ulmaro_packet_sign_y_no_button", fd, "21 00 02", sign_y, 1);
	check_packet("ulmaro_packet_button_press", fd, "01 00 00", press, 1);
	check_packet("ulmaro_packet_button_release", fd, "00 00 00", release, 1);
}

static void test_disable(int *fd)
{
	static const struct want_ev motion[] = { { EV_REL, REL_X, 5 } };
	char path[128], buf[64];
	int ret;

	read_log(buf, sizeof(buf));	/* the last packet's acknowledgement */
	dev_path(path, sizeof(path), 0, "disable");
	gc_check(iu_mode(path) == 0664, "ulmaro_disable_mode", "mode %o", iu_mode(path));
	gc_check(iu_read_file(path, buf, sizeof(buf)) > 0 && !strcmp(buf, "0\n"),
		 "ulmaro_disable_reads_0", "got '%s'", buf);
	ret = iu_write_file(path, "1");
	gc_check(ret == 0 && iu_read_file(path, buf, sizeof(buf)) > 0 && !strcmp(buf, "1\n"),
		 "ulmaro_disable_reads_1", "write %d, got '%s'", ret, buf);
	check_log("ulmaro_disable_writes_nothing", "\n");
	check_packet("ulmaro_disabled_events_flow", *fd, "00 05 00", motion, 1);
	ret = iu_write_file(path, "yes");
	gc_check(ret == -EINVAL, "ulmaro_disable_text_refused", "write %d", ret);

	/* Disabled: opening does not enable; clearing the flag does. */
	close(*fd);
	read_log(buf, sizeof(buf));
	*fd = ev_open_by_name("ULMARO Trackpad", O_RDONLY);
	check_log("ulmaro_open_while_disabled_no_enable", "\n");
	ret = iu_write_file(path, "0");
	gc_check(ret == 0, "ulmaro_enable_store", "write %d", ret);
	check_log("ulmaro_clear_flag_enables", ENABLE_SEQ);
	iu_write_file(path, "0");
	check_log("ulmaro_clear_again_no_enable", "\n");
}

/*
 * One system sleep cycle with the PM core's "devices" test level: every
 * driver's suspend and resume run, without the machine sleeping. The PM
 * core holds the devices suspended for its test delay with a busy wait
 * that keeps its CPU (5 s by default, and far longer on a slow emulated
 * CPU, long enough for the soft-lockup detector); no wait is needed here,
 * so the delay is 0 for the cycle.
 */
static int sleep_cycle(void)
{
	char delay[16] = "";
	int ret;

	if (iu_read_file(PM_TEST_DELAY, delay, sizeof(delay)) < 0 ||
	    iu_write_file(PM_TEST_DELAY, "0") != 0)
		return -2;
	if (iu_write_file("/sys/power/pm_test", "devices") != 0) {
		ret = -1;
	} else {
		ret = iu_write_file("/sys/power/state", "freeze");
		iu_write_file("/sys/power/pm_test", "none");
	}
	iu_write_file(PM_TEST_DELAY, delay);
	return ret;
}

static void test_suspend_resume(void)
{
	char path[128], buf[512];
	int ret;

	if (!iu_exists("/sys/power/pm_test")) {
		gc_fail("ulmaro_resume_enables", "no /sys/power/pm_test in this kernel");
		return;
	}
	dev_path(path, sizeof(path), 0, "disable");
	read_log(buf, sizeof(buf));
	ret = sleep_cycle();
	gc_check(ret == 0, "ulmaro_sleep_cycle", "state write %d", ret);
	check_log("ulmaro_resume_enables", ENABLE_SEQ);
	/* A set flag keeps resume from enabling. */
	iu_write_file(path, "1");
	read_log(buf, sizeof(buf));
	sleep_cycle();
	check_log("ulmaro_resume_disabled_no_enable", "\n");
	iu_write_file(path, "0");
}

static void test_refused(void)
{
	char path[128];

	dev_path(path, sizeof(path), 1, "driver");
	gc_check(!iu_exists(path) && iu_kmsg_has("SPI CLK 2000001 Hz?"), "ulmaro_clock_refused",
		 "bound %d", iu_exists(path));
	dev_path(path, sizeof(path), 2, "driver");
	gc_check(!iu_exists(path) && iu_kmsg_has("(expected:7 got:6 in version register)"),
		 "ulmaro_version_6_refused", "bound %d", iu_exists(path));
}

int main(void)
{
	char buf[512];
	int fd;

	gc_init("ulmaro_watchdog", 60);
	if (!gc_check(iu_read_file(TB "bus_num", buf, sizeof(buf)) > 0, "ulmaro_board_bus",
		      "no board"))
		return 1;
	bus = atoi(buf);
	read_log(buf, sizeof(buf));
	fd = ev_open_by_name("ULMARO Trackpad", O_RDONLY);
	if (!gc_check(fd >= 0, "ulmaro_input_device", "no input device 'ULMARO Trackpad'"))
		return 1;
	check_log("ulmaro_open_enables", ENABLE_SEQ);
	test_device(fd);
	test_packets(fd);
	test_disable(&fd);
	test_suspend_resume();
	if (fd >= 0)
		close(fd);
	test_refused();
	return gc_exit_status();
}
