// SPDX-License-Identifier: GPL-2.0
/* fennsk_core.c - kernel-free rules of the smart battery charger driver */
#include "fennsk_core.h"

bool fennsk_spec_info_ok(u16 info)
{
	return (info & 0xff) == FENNSK_SPEC_INFO_EXPECTED;
}

bool fennsk_is_charging(u16 status)
{
	u16 both = FENNSK_STATUS_AC_PRESENT | FENNSK_STATUS_BATTERY_PRESENT;

	return (status & both) == both;
}

bool fennsk_ac_online(u16 status)
{
	return status & FENNSK_STATUS_AC_PRESENT;
}

bool fennsk_battery_present(u16 status)
{
	return status & FENNSK_STATUS_BATTERY_PRESENT;
}

int fennsk_inhibit_mode_word(long value)
{
	if (value == 1)
		return 0x0001;
	if (value == 0)
		return 0x0000;
	return -1;
}
