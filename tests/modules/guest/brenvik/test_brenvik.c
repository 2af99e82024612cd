// SPDX-License-Identifier: GPL-2.0
/* test_brenvik.c - guest checks of the gas gauge driver on i2c-stub */
#include <stdlib.h>

#include "guestcheck.h"
#include "i2cdev_util.h"

// Drives the driver through three client lives on one I2C bus, each ended before the next because
// all of them look at the same power-supply directory. The first client has no chip behind it and
// shows the initial values. The second sits on registers that the test preloads and later changes
// through i2c-dev, so sysfs output can be compared with known words. The third is created by the
// test board through debugfs to exercise the alert interrupt. Every result goes through the gc_
// helpers, which count failures for the exit status.
#define GAUGE 0x0b
#define ABSENT 0x0c
// The trailing slash lets property names be appended directly, while the bare string still serves
// to test whether the supply exists.
#define PSY "/sys/class/power_supply/brenvika_battery/"
#define TB "/sys/kernel/debug/brenvik_tb/"
#define TB_BATTLOW TB "battlow"

// Set once in main() from the command line, before any test builds a client path from it.
static int bus;

// Compares the whole file content, trailing newline included. A negative n short-circuits the
// strcmp() and prints an empty string, so buf is not used after a failed read.
static void check_file(const char *name, const char *path, const char *want)
{
	char buf[128];
	int n = iu_read_file(path, buf, sizeof(buf));

	gc_check(n >= 0 && strcmp(buf, want) == 0, name, "%s: got '%s' (%d), want '%s'",
		 path, n >= 0 ? buf : "", n, want);
}

// Takes the bare value and adds the newline itself, so "87" is compared with "87\n". check_attr()
// adds nothing, and its callers must write the newline out.
static void check_prop(const char *name, const char *prop, const char *want)
{
	char path[128], full[64];

	snprintf(path, sizeof(path), PSY "%s", prop);
	snprintf(full, sizeof(full), "%s\n", want);
	check_file(name, path, full);
}

static void check_attr(const char *name, int addr, const char *attr, const char *want)
{
	char path[128];

	iu_client_path(path, sizeof(path), bus, addr, attr);
	check_file(name, path, want);
}

// Walked twice: test_absent() expects each of these to read empty, and test_gauge() checks their
// file modes.
static const char *const attrs[] = {
	"status", "temperature", "voltage", "current", "rsoc", "asoc", "capacity",
	"capacity_full", "capacity_full_design", "rte", "charger_mode",
};

/* Without a chip behind the address: empty attributes, initial properties. */
static void test_absent(void)
{
	char path[128], buf[64];
	unsigned int i;
	int empty = 1, ret;

	/* battlow low: the probe only warns and goes on. */
	iu_write_file(TB_BATTLOW, "0");
	// The GPIO level only matters while the probe runs. It goes back to 1 before the result is
	// checked, so the early return below cannot leave it low for the later tests.
	ret = iu_new_device(bus, "brenvika", ABSENT);
	iu_write_file(TB_BATTLOW, "1");
	iu_client_path(path, sizeof(path), bus, ABSENT, "driver");
	// Creating an I2C client can succeed even when no driver accepts it, so the driver link is
	// what proves the bind.
	if (!gc_check(ret == 0 && iu_exists(path), "brenvik_absent_binds",
		      "new_device %d, driver link %d", ret, iu_exists(path)))
		return;
	gc_check(iu_kmsg_has("Battery not present or low") && iu_kmsg_has("Battlow GPIO: 0"),
		 "brenvik_battlow_low_warns", "no warning in the kernel log");
	// Each attribute that is not empty gets its own FAIL line, but the PASS line is printed once,
	// after the loop, and only if none failed.
	for (i = 0; i < sizeof(attrs) / sizeof(attrs[0]); i++) {
		iu_client_path(path, sizeof(path), bus, ABSENT, attrs[i]);
		if (iu_read_file(path, buf, sizeof(buf)) != 0) {
			empty = 0;
			gc_fail("brenvik_absent_attrs_empty", "%s reads '%s'", attrs[i], buf);
		}
	}
	if (empty)
		gc_pass("brenvik_absent_attrs_empty");
	check_prop("brenvik_absent_voltage_initial", "voltage_now", "0");
	check_prop("brenvik_absent_capacity_initial", "capacity", "100");
	check_prop("brenvik_absent_model_initial", "model_name", "NONE");
	check_prop("brenvik_absent_serial_initial", "serial_number", "NONE");
	/* A store whose bus write fails reports the error, not success. */
	iu_client_path(path, sizeof(path), bus, ABSENT, "charger_mode");
	ret = iu_write_file(path, "1");
	gc_check(ret < 0, "brenvik_absent_store_fails", "write returned %d", ret);
	ret = iu_delete_device(bus, ABSENT);
	// The supply must be gone here, or the existence check after the next bind would prove
	// nothing.
	gc_check(ret == 0 && !iu_exists(PSY), "brenvik_absent_unbinds", "delete %d", ret);
}

// Words written to the registers before the driver binds. Signed readings are stored as 16-bit
// two's complement: 0xfc18 is -1000, expected as -1000 mA and as -1000000 µA, and 0xfe0c is -500.
static const struct {
	unsigned char cmd;
	unsigned int word;
} preload[] = {
	{ 0x03, 0x0000 }, { 0x08, 2982 }, { 0x09, 12600 }, { 0x0a, 0xfc18 },
	{ 0x0b, 0xfe0c }, { 0x0d, 87 }, { 0x0e, 85 }, { 0x0f, 5000 }, { 0x10, 6000 },
	{ 0x11, 120 }, { 0x12, 130 }, { 0x13, 90 }, { 0x16, 0x00c0 }, { 0x17, 300 },
	{ 0x18, 6800 }, { 0x19, 14400 }, { 0x1a, 0x0031 }, { 0x1c, 4660 },
};

/* Properties in power-supply units: µV, µA, µAh, 0.1 °C, s. */
static const struct {
	const char *prop;
	// Without newline, as check_prop() adds it. Times are scaled from minutes to seconds: the word
	// 120 in register 0x11 becomes 7200.
	const char *want;
} props[] = {
	{ "type", "Battery" },
	{ "status", "Not charging" },
	{ "voltage_now", "12600000" },
	{ "current_now", "-1000000" },
	{ "cycle_count", "300" },
	{ "voltage_max_design", "14400000" },
	{ "current_avg", "-500000" },
	{ "charge_full_design", "6800000" },
	{ "charge_full", "6000000" },
	{ "charge_now", "5000000" },
	{ "capacity", "87" },
	{ "temp", "250" },
	{ "time_to_empty_now", "7200" },
	{ "time_to_empty_avg", "7800" },
	{ "time_to_full_avg", "5400" },
	{ "model_name", "BP-ULTRA-" },
	{ "manufacturer", "Tre vanne" },
	{ "serial_number", "4660" },
};

// The same registers seen through the driver's own attributes, which keep the register's scale and
// append a unit. Temperature is the exception: 2982 - 2732 = 250, the same number as in the temp
// property.
static const struct {
	const char *attr;
	const char *want;
} attr_texts[] = {
	{ "status", "0x00C0\n" },
	{ "temperature", "250 *cC\n" },
	{ "voltage", "12600 mV\n" },
	{ "current", "-1000 mA\n" },
	{ "rsoc", "87 %\n" },
	{ "asoc", "85 %\n" },
	{ "capacity", "5000 mAh\n" },
	{ "capacity_full", "6000 mAh\n" },
	{ "capacity_full_design", "6800 mAh\n" },
	{ "rte", "120 min\n" },
	{ "charger_mode", "0\n" },
};

// fd reaches the gauge's registers directly, so the test can change them behind the driver and
// read back what a store wrote.
static void test_gauge(int fd)
{
	char path[128], name[64];
	unsigned int i;
	int ok = 1, ret;

	// The &= keeps writing after a failure, and a single check reports the whole preload.
	for (i = 0; i < sizeof(preload) / sizeof(preload[0]); i++)
		ok &= iu_write_word(fd, preload[i].cmd, preload[i].word) == 0;
	// The control byte in the middle has to come out as a space: the manufacturer property is
	// expected to read "Tre vanne".
	ok &= iu_write_block(fd, 0x20, "Tre\001vanne", 9) == 0;
	// 13 characters go in, and model_name is expected to hold just the first 9, "BP-ULTRA-".
	ok &= iu_write_block(fd, 0x21, "BP-ULTRA-LONG", 13) == 0;
	if (!gc_check(ok, "brenvik_preload", "i2c-dev writes failed: %s", strerror(errno)))
		return;

	ret = iu_new_device(bus, "brenvika", GAUGE);
	iu_client_path(path, sizeof(path), bus, GAUGE, "driver");
	if (!gc_check(ret == 0 && iu_exists(path) && iu_exists(PSY), "brenvik_binds",
		      "new_device %d", ret))
		return;

	for (i = 0; i < sizeof(props) / sizeof(props[0]); i++) {
		snprintf(name, sizeof(name), "brenvik_prop_%s", props[i].prop);
		check_prop(name, props[i].prop, props[i].want);
	}
	for (i = 0; i < sizeof(attr_texts) / sizeof(attr_texts[0]); i++) {
		snprintf(name, sizeof(name), "brenvik_attr_%s", attr_texts[i].attr);
		check_attr(name, GAUGE, attr_texts[i].attr, attr_texts[i].want);
	}

	/* Fallback to the last good value and the status bit. */
	iu_write_word(fd, 0x17, 65000);
	// Depends on the driver having read the good value 300 earlier, so this must stay after the
	// property loop.
	check_prop("brenvik_cycle_count_65000_keeps_last", "cycle_count", "300");
	// Differs from the preloaded 0x00c0 only in bit 0x40. With that bit clear the status turns
	// from "Not charging" to "Charging".
	iu_write_word(fd, 0x16, 0x0080);
	check_prop("brenvik_status_charging", "status", "Charging");
	// Below the 2732 offset: 2700 - 2732 = -32, which checks that the subtraction is signed in
	// both outputs.
	iu_write_word(fd, 0x08, 2700);
	check_attr("brenvik_attr_temperature_below_zero", GAUGE, "temperature", "-32 *cC\n");
	check_prop("brenvik_prop_temp_below_zero", "temp", "-32");

	/* charger_mode: '1' writes the whole word 0x4000, '0' clears it. */
	iu_client_path(path, sizeof(path), bus, GAUGE, "charger_mode");
	// Seeds a bit that the store must wipe: a read-modify-write would leave 0x4001 instead of
	// 0x4000.
	iu_write_word(fd, 0x03, 0x0001);
	ret = iu_write_file(path, "1\n");
	gc_check(ret == 0 && iu_read_word(fd, 0x03) == 0x4000, "brenvik_charger_mode_set",
		 "write %d, BatteryMode 0x%04x", ret, iu_read_word(fd, 0x03));
	check_attr("brenvik_charger_mode_reads_1", GAUGE, "charger_mode", "1\n");
	// Refused input must leave the register alone, so the 0x4000 from the previous store has to
	// survive.
	ret = iu_write_file(path, "x");
	gc_check(ret == -EINVAL && iu_read_word(fd, 0x03) == 0x4000,
		 "brenvik_charger_mode_bad_refused", "write %d, BatteryMode 0x%04x", ret,
		 iu_read_word(fd, 0x03));
	ret = iu_write_file(path, "0");
	gc_check(ret == 0 && iu_read_word(fd, 0x03) == 0x0000, "brenvik_charger_mode_clear",
		 "write %d", ret);

	/* Modes: only charger_mode writable, by owner and group. */
	ok = 1;
	for (i = 0; i < sizeof(attrs) / sizeof(attrs[0]); i++) {
		// strcmp() is non-zero for every name but charger_mode, so the others get 0444.
		int want = strcmp(attrs[i], "charger_mode") ? 0444 : 0664;
		int mode;

		iu_client_path(path, sizeof(path), bus, GAUGE, attrs[i]);
		mode = iu_mode(path);
		if (mode != want) {
			ok = 0;
			gc_fail("brenvik_attr_modes", "%s mode %o, want %o", attrs[i], mode, want);
		}
	}
	if (ok)
		gc_pass("brenvik_attr_modes");
	iu_client_path(path, sizeof(path), bus, GAUGE, "voltage");
	ret = iu_write_file(path, "1");
	gc_check(ret == -EACCES, "brenvik_readonly_write_refused", "write %d", ret);

	// Frees the address: test_alert_irq() has the board create its own client at GAUGE.
	ret = iu_delete_device(bus, GAUGE);
	gc_check(ret == 0 && !iu_exists(PSY), "brenvik_unbinds", "delete %d", ret);
}

/* The battery-alert interrupt: logged, and its work item runs. */
static void test_alert_irq(void)
{
	char path[128];
	int ret, i, seen = 0;

	// The board creates the client here instead of iu_new_device(), and writing "0" to the same
	// file removes it at the end.
	ret = iu_write_file(TB "client", "1");
	iu_client_path(path, sizeof(path), bus, GAUGE, "driver");
	if (!gc_check(ret == 0 && iu_exists(path), "brenvik_binds_with_irq", "client %d", ret))
		return;
	ret = iu_write_file(TB "alert", "1");
	// The work item may finish after the write to "alert" has returned, so the log is polled for
	// both messages, for about one second (100 tries of 10 ms), stopping as soon as they are seen.
	for (i = 0; i < 100 && !seen; i++) {
		seen = iu_kmsg_has("BATTLOW IRQ") && iu_kmsg_has("Battery Low");
		if (!seen)
			usleep(10000);
	}
	gc_check(ret == 0 && seen, "brenvik_alert_irq_handled", "fire %d, logged %d", ret, seen);
	ret = iu_write_file(TB "client", "0");
	gc_check(ret == 0 && !iu_exists(PSY), "brenvik_irq_client_unbinds", "client %d", ret);
}

int main(int argc, char **argv)
{
	int fd;

	// Bounds the whole run to 60 seconds, so a hung driver call still yields a FAIL line.
	gc_init("brenvik_watchdog", 60);
	if (argc < 2) {
		gc_fail("brenvik_args", "usage: test_brenvik <bus>");
		return 1;
	}
	bus = atoi(argv[1]);
	fd = iu_open(bus, GAUGE);
	if (!gc_check(fd >= 0, "brenvik_i2c_dev_open", "%s", strerror(errno)))
		return 1;
	test_absent();
	test_gauge(fd);
	test_alert_irq();
	close(fd);
	return gc_exit_status();
}
