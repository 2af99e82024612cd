// SPDX-License-Identifier: GPL-2.0
/* test_fennsk_core.c - charger status decoding and inhibit mapping */
#include "unitcheck.h"
#include "fennsk/fennsk_core.h"

// The rows with a single bit set show that the two top bits are read separately: 0x8000 alone is
// online, 0x4000 alone is present, and charging is reported only in the rows with both.
static void test_status_word(void)
{
	static const struct {
		u16 status;
		int charging, online, present;
	} cases[] = {
		{ 0xc000, 1, 1, 1 },
		{ 0x8000, 0, 1, 0 },
		{ 0x4000, 0, 0, 1 },
		{ 0x0000, 0, 0, 0 },
		{ 0xc001, 1, 1, 1 },	/* inhibit bit does not change the property */
	};
	unsigned int i;

	for (i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		UC_CHECK(fennsk_is_charging(cases[i].status) == cases[i].charging, "case %u", i);
		UC_CHECK(fennsk_ac_online(cases[i].status) == cases[i].online, "case %u", i);
		UC_CHECK(fennsk_battery_present(cases[i].status) == cases[i].present, "case %u", i);
	}
}

static void test_spec_and_inhibit(void)
{
	UC_CHECK(fennsk_spec_info_ok(0x0002), "0x0002 accepted");
	UC_CHECK(fennsk_spec_info_ok(0x3102), "high byte ignored");
	UC_CHECK(!fennsk_spec_info_ok(0x0001), "0x01 refused");
	// Only the low byte counts: 0x3102 passes on its 0x02, while 0x0200 has 0x00 there and fails.
	UC_CHECK(!fennsk_spec_info_ok(0x0200), "0x0200 refused");
	UC_EQ_INT(fennsk_inhibit_mode_word(1), 0x0001);
	UC_EQ_INT(fennsk_inhibit_mode_word(0), 0x0000);
	// Anything but 0 or 1 gives -1, which no 16-bit mode word can equal.
	UC_EQ_INT(fennsk_inhibit_mode_word(2), -1);
	UC_EQ_INT(fennsk_inhibit_mode_word(-1), -1);
}

int main(void)
{
	test_status_word();
	test_spec_and_inhibit();
	return uc_finish("fennsk_core");
}
