// SPDX-License-Identifier: GPL-2.0
/* test_talvoro.c - guest checks of the key switch and sounder driver */
#include <stdlib.h>

#include "guestcheck.h"
#include "evdev_util.h"
#include "../brenvik/i2cdev_util.h"

// Both paths end in a slash so that an adjacent literal completes them at compile time: TB "regs"
// becomes /sys/kernel/debug/talvoro_tb/regs.
#define TB "/sys/kernel/debug/talvoro_tb/"
#define DRV "/sys/bus/i2c/drivers/talvoro/"

static int bus = -1;
// Sysfs directory of the client at 0x38, without a trailing slash; main() fills it once the bus
// number is known, and kb_path() depends on it.
static char kb_dir[96];

// Adapter numbers depend on what else is registered and may have gaps, so an unreadable entry is
// skipped rather than ending the search. The comparison covers just the 10 characters of the name
// because the sysfs text ends in a newline.
static int find_bus(void)
{
	char path[96], buf[64];
	int i;

	for (i = 0; i < 64; i++) {
		snprintf(path, sizeof(path), "/sys/bus/i2c/devices/i2c-%d/name", i);
		if (iu_read_file(path, buf, sizeof(buf)) > 0 && !strncmp(buf, "talvoro-tb", 10))
			return i;
	}
	return -1;
}

/* The board's register copy: r1..r7 and the tone code. */
static int read_regs(unsigned int r[8])
{
	char buf[64];

	if (iu_read_file(TB "regs", buf, sizeof(buf)) <= 0)
		return -1;
	// The tone is last in the board's line but goes to r[0], so that r[1] to r[7] keep their
	// register numbers. Fewer than eight parsed values counts as failure.
	return sscanf(buf, "%x %x %x %x %x %x %x %x", &r[1], &r[2], &r[3], &r[4], &r[5],
		      &r[6], &r[7], &r[0]) == 8 ? 0 : -1;
}

static void kb_path(char *out, size_t size, const char *file)
{
	snprintf(out, size, "%s/%s", kb_dir, file);
}

// The match is exact, so 'want' must include the newline that sysfs prints. buf is looked at only
// when the read succeeded.
static void check_text(const char *name, const char *path, const char *want)
{
	char buf[96];
	int n = iu_read_file(path, buf, sizeof(buf));

	gc_check(n >= 0 && !strcmp(buf, want), name, "got '%s' (%d), want '%s'",
		 n >= 0 ? buf : "", n, want);
}

static void test_setup_registers(void)
{
	unsigned int r[8];

	if (!gc_check(read_regs(r) == 0, "talvoro_regs_readable", "no board regs"))
		return;
	/* ports-enable 5, default debounce 31, autorepeat 7/7, key click on. */
	gc_check(r[1] == 0xbf && r[2] == 0xf7 && r[3] == 0xe1 && r[4] == 0xc0 &&
		 r[5] == 0xff && r[6] == 0x51 && r[7] == 0x00, "talvoro_probe_registers",
		 "r1..r7 %02x %02x %02x %02x %02x %02x %02x", r[1], r[2], r[3], r[4], r[5],
		 r[6], r[7]);
}

static void test_keyboard_device(int fd)
{
	// One bit per key code, with the extra byte covering the remainder of the division.
	unsigned char bits[KEY_MAX / 8 + 1];
	char phys[64] = "";
	// KEY_A is not in the board's key table but must be advertised as well, while KEY_B must not
	// be.
	static const int codes[] = { KEY_F1, KEY_ENTER, KEY_ESC, KEY_F2, KEY_A };
	unsigned int i;
	int ok;

	ioctl(fd, EVIOCGPHYS(sizeof(phys) - 1), phys);
	gc_check(!strcmp(phys, "/input0"), "talvoro_keyboard_phys", "phys '%s'", phys);
	memset(bits, 0, sizeof(bits));
	ok = ioctl(fd, EVIOCGBIT(EV_KEY, sizeof(bits)), bits) >= 0;
	for (i = 0; i < sizeof(codes) / sizeof(codes[0]); i++)
		ok = ok && ev_has_bit(bits, codes[i]);
	gc_check(ok && !ev_has_bit(bits, KEY_B), "talvoro_keyboard_keybits",
		 "key capabilities differ");
}

/* Queues FIFO bytes, then expects exactly 'want' key events in one frame. */
static void check_keys(const char *name, int fd, const char *fifo, const int (*want)[2],
		       int n_want)
{
	struct input_event ev[16];
	int n, i, ok;

	// Left-over events would be counted as part of the new frame, so they go before the FIFO write
	// raises the interrupt.
	ev_drain(fd);
	if (iu_write_file(TB "fifo", fifo) != 0) {
		gc_fail(name, "fifo write failed");
		return;
	}
	/* The input core drops a frame without events: no key, nothing read. */
	n = ev_read_frame(fd, ev, 16, n_want ? 2000 : 300);
	// With no keys wanted, the time-out (-1) is the pass; an empty frame would return 0 and fail.
	ok = n_want ? n == n_want : n < 0;
	for (i = 0; ok && i < n; i++)
		ok = ev[i].type == EV_KEY && ev[i].code == want[i][0] && ev[i].value == want[i][1];
	gc_check(ok, name, "got %d events (first %d/%d), want %d", n, n > 0 ? ev[0].code : -1,
		 n > 0 ? ev[0].value : -1, n_want);
	/* Exactly one SYN per interrupt: nothing else follows. */
	if (ok)
		gc_check(ev_read_frame(fd, ev, 16, 200) < 0, "talvoro_one_sync",
			 "a second frame followed");
}

static void test_keys(int fd)
{
	static const int shared[][2] = {
		{ KEY_F1, 1 }, { KEY_F1, 0 }, { KEY_ENTER, 1 }, { KEY_ENTER, 0 },
	};
	static const int two[][2] = {
		{ KEY_ESC, 1 }, { KEY_ESC, 0 }, { KEY_F2, 1 }, { KEY_F2, 0 },
	};

	// One byte gives four events, since F1 and Enter both have id 0x01 and each is pressed and
	// released in the same frame.
	check_keys("talvoro_shared_id_reports_both", fd, "01", shared, 4);
	// Both bytes are queued before the single interrupt, so the handler has to go on to 0x03 after
	// 0x42 and report both keys in one frame.
	check_keys("talvoro_two_fifo_entries", fd, "42 03", two, 4);
	check_keys("talvoro_unknown_byte_no_key", fd, "07", NULL, 0);
}

static void test_key_click(void)
{
	char path[128];
	unsigned int r[8];
	int ret;

	kb_path(path, sizeof(path), "key_click");
	check_text("talvoro_key_click_reads_1", path, "1\n");
	ret = iu_write_file(path, "2");
	gc_check(ret == -EINVAL, "talvoro_key_click_2_refused", "write %d", ret);
	ret = iu_write_file(path, "0");
	// Only bit 6 may change: 0xc0 without 0x40 is 0x80.
	gc_check(ret == 0 && read_regs(r) == 0 && r[4] == 0x80, "talvoro_key_click_clears_bit6",
		 "write %d, config %02x", ret, r[4]);
	check_text("talvoro_key_click_reads_0", path, "0\n");
	ret = iu_write_file(path, "0x1");	/* any base */
	gc_check(ret == 0 && read_regs(r) == 0 && r[4] == 0xc0, "talvoro_key_click_hex_sets",
		 "write %d, config %02x", ret, r[4]);
	/* A failed register read is returned to the writer, key_en unchanged. */
	iu_write_file(TB "fail_reads", "1");
	// The board fails reads at 0x38 but still accepts writes, so -EIO here means that the driver
	// reads the chip before it changes the setting.
	ret = iu_write_file(path, "0");
	// Reads work again before the next check, which expects the 1 stored by the hex write.
	iu_write_file(TB "fail_reads", "0");
	gc_check(ret == -EIO, "talvoro_key_click_bus_error_returned", "write %d", ret);
	check_text("talvoro_key_click_unchanged_after_error", path, "1\n");

	kb_path(path, sizeof(path), "autorepeat");
	// Both times come from the board's property value 7 for delay and rate.
	check_text("talvoro_autorepeat_text", path, "delay-ms=2560,rate-ms=1280\n");
	kb_path(path, sizeof(path), "key_click");
	gc_check(iu_mode(path) == 0644, "talvoro_key_click_mode", "mode %o", iu_mode(path));
	kb_path(path, sizeof(path), "autorepeat");
	gc_check(iu_mode(path) == 0444, "talvoro_autorepeat_mode", "mode %o", iu_mode(path));
}

// Polls for about one second (100 tries, 10 ms apart), so a tone register updated after the event
// write has returned still counts. A failed read is just another try.
static int wait_tone(unsigned int want)
{
	unsigned int r[8];
	int i;

	for (i = 0; i < 100; i++) {
		if (read_regs(r) == 0 && r[0] == want)
			return 1;
		usleep(10000);
	}
	return 0;
}

static void test_sounder(void)
{
	// Neighbouring frequencies such as 586 and 587 Hz sit on either side of a step in the code.
	// Consecutive codes differ, so a stale value cannot pass, and the closing 0 Hz has to clear
	// the 30 left by 2637 Hz.
	static const struct {
		int hz;
		unsigned int code;
	} tones[] = {
		{ 586, 4 }, { 587, 6 }, { 2636, 28 }, { 2637, 30 }, { 0, 0 },
	};
	struct input_id id;
	struct input_event ev;
	unsigned int i;
	char name[48];
	int fd;

	fd = ev_open_by_name("talvoro-sounder", O_RDWR);
	if (!gc_check(fd >= 0, "talvoro_sounder_device", "no input device talvoro-sounder"))
		return;
	memset(&id, 0, sizeof(id));
	ioctl(fd, EVIOCGID, &id);
	gc_check(id.bustype == BUS_HOST && id.vendor == 1 && id.product == 1 && id.version == 1,
		 "talvoro_sounder_id", "id %x/%x/%x/%x", id.bustype, id.vendor, id.product,
		 id.version);
	for (i = 0; i < sizeof(tones) / sizeof(tones[0]); i++) {
		memset(&ev, 0, sizeof(ev));
		ev.type = EV_SND;
		ev.code = SND_TONE;
		ev.value = tones[i].hz;
		snprintf(name, sizeof(name), "talvoro_tone_%d_hz", tones[i].hz);
		gc_check(write(fd, &ev, sizeof(ev)) == sizeof(ev) && wait_tone(tones[i].code),
			 name, "tone code not %u", tones[i].code);
	}
	close(fd);
}

static void test_addresses(void)
{
	char path[128];
	int ret, fd;

	/* A third address is refused by the probe. */
	iu_new_device(bus, "talvoro", 0x3a);
	// The board answers at 0x3a too, so a missing "driver" link points to the driver's refusal and
	// not to an absent chip.
	iu_client_path(path, sizeof(path), bus, 0x3a, "driver");
	gc_check(!iu_exists(path), "talvoro_addr_3a_refused", "bound anyway");
	iu_delete_device(bus, 0x3a);

	/* A FIFO that never empties fails the probe instead of hanging it. */
	snprintf(path, sizeof(path), "%d-0038", bus);
	// Bind runs the probe again only on an unbound device, so the keyboard is released first. From
	// here path holds the device name, for example "3-0038" on bus 3.
	iu_write_file(DRV "unbind", path);
	iu_write_file(TB "stuck", "1");
	ret = iu_write_file(DRV "bind", path);
	iu_write_file(TB "stuck", "0");
	gc_check(ret < 0 && ev_open_by_name("talvoro-keyboard", O_RDONLY) < 0,
		 "talvoro_stuck_fifo_fails_probe", "bind %d", ret);
	// With the FIFO normal again the same device must bind, which shows that the failed probe left
	// nothing behind that blocks a retry.
	ret = iu_write_file(DRV "bind", path);
	fd = ev_open_by_name("talvoro-keyboard", O_RDONLY);
	gc_check(ret == 0 && fd >= 0, "talvoro_rebind", "bind %d", ret);
	if (fd >= 0)
		close(fd);
}

int main(void)
{
	int fd;

	gc_init("talvoro_watchdog", 60);
	bus = find_bus();
	if (!gc_check(bus >= 0, "talvoro_board_bus", "no talvoro-tb adapter"))
		return 1;
	snprintf(kb_dir, sizeof(kb_dir), "/sys/bus/i2c/devices/%d-0038", bus);
	fd = ev_open_by_name("talvoro-keyboard", O_RDONLY);
	if (!gc_check(fd >= 0, "talvoro_keyboard_device", "no input device talvoro-keyboard"))
		return 1;
	test_setup_registers();
	test_keyboard_device(fd);
	test_keys(fd);
	// The keyboard is closed here because test_addresses() later unbinds its driver. That test
	// runs last, as the others need the keyboard as first probed.
	close(fd);
	test_key_click();
	test_sounder();
	test_addresses();
	return gc_exit_status();
}
