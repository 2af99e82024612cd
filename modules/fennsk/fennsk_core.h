/* SPDX-License-Identifier: GPL-2.0 */
/* fennsk_core.h - kernel-free rules of the smart battery charger driver */
#ifndef FENNSK_CORE_H
#define FENNSK_CORE_H

#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stdint.h>
#include <stdbool.h>
typedef uint16_t u16;
#endif

/* Smart Battery Charger commands (16-bit words, little-endian on the bus). */
enum fennsk_reg {
	FENNSK_SPEC_INFO = 0x11,	/* low byte 0x02: charger revision 1.1 */
	FENNSK_MODE = 0x12,		/* bit 0 inhibits charging */
	FENNSK_STATUS = 0x13,
	FENNSK_CHARGING_CURRENT = 0x14,	/* mA */
	FENNSK_CHARGING_VOLTAGE = 0x15,	/* mV */
};

#define FENNSK_SPEC_INFO_EXPECTED	0x02
#define FENNSK_STATUS_INHIBITED		0x0001
#define FENNSK_STATUS_BATTERY_PRESENT	0x4000
#define FENNSK_STATUS_AC_PRESENT	0x8000

/* A register read is tried this many times before it counts as failed. */
#define FENNSK_READ_ATTEMPTS		16

bool fennsk_spec_info_ok(u16 info);

/* Status property: charging only with both AC and battery present. */
bool fennsk_is_charging(u16 status);
bool fennsk_ac_online(u16 status);
bool fennsk_battery_present(u16 status);

/*
 * `inhibit_charge` store: maps the parsed value to the ChargerMode word,
 * 1 -> 0x0001 (inhibit), 0 -> 0x0000 (enable); other values give -1.
 */
int fennsk_inhibit_mode_word(long value);

#endif /* FENNSK_CORE_H */
