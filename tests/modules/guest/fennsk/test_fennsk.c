// SPDX-License-Identifier: GPL-2.0
/* test_fennsk.c - guest checks of the charger driver on i2c-stub */
#include <stdlib.h>

#include "guestcheck.h"
#include "../brenvik/i2cdev_util.h"

// Runs the charger driver against three addresses: one with a wrong spec word, one with no chip
// and one preloaded as a proper charger. The first two must be refused and their clients removed
// before the third binds. On the good one the test changes registers through i2c-dev, raises
// alerts through the board's debugfs file, and checks both the sysfs text and the words that
// stores leave in the registers.
#define CHARGER 0x09
#define WRONG_CHARGER 0x0a
#define ABSENT 0x0b
#define PSY "/sys/class/power_supply/fennsk_ac/"
#define ALERT "/sys/kernel/debug/fennsk_tb/alert"

// Set in main() before any path is built.
static int bus;

// An exact match, so the expected text must carry a newline where the driver prints one. The
// inhibit_charge text has none.
static void check_file(const char *name, const char *path, const char *want)
{
	char buf[128];
	int n = iu_read_file(path, buf, sizeof(buf));

	gc_check(n >= 0 && strcmp(buf, want) == 0, name, "%s: got '%s' (%d), want '%s'",
		 path, n >= 0 ? buf : "", n, want);
}

// Folds three properties into one result line. The chain stops at the first mismatch, and the
// expected strings include their newline.
static void check_props(const char *name, const char *status, const char *online,
			const char *present)
{
	char buf[64];
	int ok;

	ok = iu_read_file(PSY "status", buf, sizeof(buf)) > 0 && !strcmp(buf, status);
	ok = ok && iu_read_file(PSY "online", buf, sizeof(buf)) > 0 && !strcmp(buf, online);
	ok = ok && iu_read_file(PSY "present", buf, sizeof(buf)) > 0 && !strcmp(buf, present);
	gc_check(ok, name, "want status '%.12s' online %.1s present %.1s", status, online,
		 present);
}

static void attr_path(char *out, size_t size, const char *attr)
{
	iu_client_path(out, size, bus, CHARGER, attr);
}

static void test_refused(void)
{
	char path[128];

	/* ChargerSpecInfo low byte 0x01: not the expected charger. */
	iu_new_device(bus, "fennsk", WRONG_CHARGER);
	iu_client_path(path, sizeof(path), bus, WRONG_CHARGER, "driver");
	// The return value of iu_new_device() says nothing about the probe, so the missing driver link
	// and supply show the refusal.
	gc_check(!iu_exists(path) && !iu_exists(PSY), "fennsk_wrong_spec_refused",
		 "bound anyway");
	// The client stays on the bus even when the driver turns it down, so it has to be deleted
	// explicitly.
	iu_delete_device(bus, WRONG_CHARGER);
	/* No chip: every read fails (16 bounded tries) and nothing binds. */
	iu_new_device(bus, "fennsk", ABSENT);
	iu_client_path(path, sizeof(path), bus, ABSENT, "driver");
	gc_check(!iu_exists(path), "fennsk_absent_refused", "bound anyway");
	iu_delete_device(bus, ABSENT);
}

static void test_charger(int fd)
{
	static const struct {
		const char *attr;
		int mode;
	} modes[] = {
		{ "status", 0444 }, { "inhibit_charge", 0664 },
		{ "charge_current", 0664 }, { "charge_voltage", 0644 },
	};
	char path[128];
	unsigned int i;
	int ok = 1, ret;

	ret = iu_new_device(bus, "fennsk", CHARGER);
	iu_client_path(path, sizeof(path), bus, CHARGER, "driver");
	if (!gc_check(ret == 0 && iu_exists(path) && iu_exists(PSY), "fennsk_binds",
		      "new_device %d", ret))
		return;
	check_file("fennsk_prop_type", PSY "type", "Mains\n");
	// These values come from the word 0xc000 that main() puts in register 0x13 before the bind.
	check_props("fennsk_props_c000", "Charging\n", "1\n", "1\n");

	/* The properties follow the alert, not the register. */
	iu_write_word(fd, 0x13, 0x8000);
	check_props("fennsk_props_kept_until_alert", "Charging\n", "1\n", "1\n");
	// The board calls the driver's alert callback before this write returns, so the properties are
	// checked right away without polling.
	ret = iu_write_file(ALERT, "1");
	gc_check(ret == 0, "fennsk_alert_raised", "alert write %d", ret);
	// Against 0xc000, bit 0x4000 is now clear: charging and present drop while online stays 1.
	check_props("fennsk_props_8000_after_alert", "Not charging\n", "1\n", "0\n");
	attr_path(path, sizeof(path), "status");
	check_file("fennsk_attr_status", path, "0x8000\n");

	attr_path(path, sizeof(path), "inhibit_charge");
	check_file("fennsk_inhibit_reads_0", path, "0x0");
	ret = iu_write_file(path, "1");
	// Reads ChargerMode back through i2c-dev, so the check does not depend on what the driver
	// reports.
	gc_check(ret == 0 && iu_read_word(fd, 0x12) == 0x0001, "fennsk_inhibit_writes_mode_1",
		 "write %d, ChargerMode 0x%04x", ret, iu_read_word(fd, 0x12));
	// i2c-stub merely stores words, so writing ChargerMode does not change the status word. The
	// test has to set bit 0 itself.
	iu_write_word(fd, 0x13, 0x8001);	/* the charger reports the inhibit */
	check_file("fennsk_inhibit_reads_1", path, "0x1");
	ret = iu_write_file(path, "0\n");
	gc_check(ret == 0 && iu_read_word(fd, 0x12) == 0x0000, "fennsk_enable_writes_mode_0",
		 "write %d", ret);
	// A marker that neither valid store would write. If it survives, the refused inputs "2" and
	// "on" never reached the register.
	iu_write_word(fd, 0x12, 0x1234);
	ret = iu_write_file(path, "2");
	gc_check(ret == -EINVAL && iu_read_word(fd, 0x12) == 0x1234, "fennsk_inhibit_2_refused",
		 "write %d, ChargerMode 0x%04x", ret, iu_read_word(fd, 0x12));
	ret = iu_write_file(path, "on");
	gc_check(ret == -EINVAL && iu_read_word(fd, 0x12) == 0x1234,
		 "fennsk_inhibit_text_refused", "write %d", ret);

	attr_path(path, sizeof(path), "charge_current");
	check_file("fennsk_charge_current_show", path, "2000\n");
	ret = iu_write_file(path, "1500\n");
	gc_check(ret == 0 && iu_read_word(fd, 0x14) == 1500, "fennsk_charge_current_store",
		 "write %d, reg %d", ret, iu_read_word(fd, 0x14));
	// Too large for a 16-bit register. Cut to 16 bits it would become 70000 - 65536 = 4464, so the
	// old 1500 shows that nothing was written.
	ret = iu_write_file(path, "70000");
	gc_check(ret < 0 && iu_read_word(fd, 0x14) == 1500, "fennsk_charge_current_range",
		 "write %d, reg %d", ret, iu_read_word(fd, 0x14));
	attr_path(path, sizeof(path), "charge_voltage");
	check_file("fennsk_charge_voltage_show", path, "12600\n");
	ret = iu_write_file(path, "12000");
	gc_check(ret == 0 && iu_read_word(fd, 0x15) == 12000, "fennsk_charge_voltage_store",
		 "write %d, reg %d", ret, iu_read_word(fd, 0x15));

	// Prints a FAIL line per wrong mode, but a single PASS line when all are right.
	for (i = 0; i < sizeof(modes) / sizeof(modes[0]); i++) {
		attr_path(path, sizeof(path), modes[i].attr);
		if (iu_mode(path) != modes[i].mode) {
			ok = 0;
			gc_fail("fennsk_attr_modes", "%s mode %o, want %o", modes[i].attr,
				iu_mode(path), modes[i].mode);
		}
	}
	if (ok)
		gc_pass("fennsk_attr_modes");
	attr_path(path, sizeof(path), "status");
	ret = iu_write_file(path, "0");
	gc_check(ret == -EACCES, "fennsk_status_write_refused", "write %d", ret);

	ret = iu_delete_device(bus, CHARGER);
	gc_check(ret == 0 && !iu_exists(PSY), "fennsk_unbinds", "delete %d", ret);
}

int main(int argc, char **argv)
{
	int fd, fd_wrong;

	gc_init("fennsk_watchdog", 60);
	if (argc < 2) {
		gc_fail("fennsk_args", "usage: test_fennsk <bus>");
		return 1;
	}
	bus = atoi(argv[1]);
	// One descriptor per address, so that both chips can be loaded with different spec words.
	fd = iu_open(bus, CHARGER);
	fd_wrong = iu_open(bus, WRONG_CHARGER);
	if (!gc_check(fd >= 0 && fd_wrong >= 0, "fennsk_i2c_dev_open", "%s", strerror(errno)))
		return 1;
	// Must come before the first bind, because the probe decides by these words: the low byte of
	// register 0x11 is 0x02 on the accepted charger and 0x01 on the refused one. The chain stops
	// at the first failed write.
	gc_check(iu_write_word(fd, 0x11, 0x0102) == 0 && iu_write_word(fd, 0x13, 0xc000) == 0 &&
		 iu_write_word(fd, 0x12, 0) == 0 && iu_write_word(fd, 0x14, 2000) == 0 &&
		 iu_write_word(fd, 0x15, 12600) == 0 && iu_write_word(fd_wrong, 0x11, 0x0001) == 0,
		 "fennsk_preload", "i2c-dev writes failed");
	test_refused();
	test_charger(fd);
	close(fd_wrong);
	close(fd);
	return gc_exit_status();
}
