/* SPDX-License-Identifier: GPL-2.0 */
/* brenvik_core.h - kernel-free value rules of the battery gas gauge driver */
#ifndef BRENVIK_CORE_H
#define BRENVIK_CORE_H

#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stdint.h>
#include <stddef.h>
typedef uint8_t u8;
typedef uint16_t u16;
typedef int16_t s16;
#endif

/* Smart Battery Data commands read from the gauge (all SMBus words). */
enum brenvik_sbs_cmd {
	BRENVIK_SBS_MODE = 0x03,		/* BatteryMode, bit 14 charger mode */
	BRENVIK_SBS_TEMP = 0x08,		/* 0.1 K */
	BRENVIK_SBS_VOLTAGE = 0x09,		/* mV */
	BRENVIK_SBS_CURRENT = 0x0a,		/* mA, signed */
	BRENVIK_SBS_AVG_CURRENT = 0x0b,		/* mA, signed */
	BRENVIK_SBS_RSOC = 0x0d,		/* % */
	BRENVIK_SBS_ASOC = 0x0e,		/* % */
	BRENVIK_SBS_REM_CAP = 0x0f,		/* mAh */
	BRENVIK_SBS_FULL_CAP = 0x10,		/* mAh */
	BRENVIK_SBS_RUN_TTE = 0x11,		/* min */
	BRENVIK_SBS_AVG_TTE = 0x12,		/* min */
	BRENVIK_SBS_AVG_TTF = 0x13,		/* min */
	BRENVIK_SBS_STATUS = 0x16,		/* bit 6 discharging */
	BRENVIK_SBS_CYCLES = 0x17,
	BRENVIK_SBS_DESIGN_CAP = 0x18,		/* mAh */
	BRENVIK_SBS_DESIGN_VOLT = 0x19,		/* mV */
	BRENVIK_SBS_SPEC_INFO = 0x1a,
	BRENVIK_SBS_SERIAL = 0x1c,
	BRENVIK_SBS_MANUFACTURER = 0x20,	/* block */
	BRENVIK_SBS_DEVICE_NAME = 0x21,		/* block */
};

#define BRENVIK_MODE_CHARGER		0x4000	/* BatteryMode bit 14 */
#define BRENVIK_STATUS_DISCHARGING	0x0040	/* BatteryStatus bit 6 */

/*
 * The gauge answers 65535 (and other out-of-range words) while a value is
 * not available; anything above 64999 is treated like a failed read.
 */
#define BRENVIK_VALID_MAX	64999

/* 0 °C is 273.2 K: the gauge's 0.1 K count at 0 °C. */
#define BRENVIK_ZERO_CELSIUS_DK	2732

/* Texts hold 9 characters plus the terminator. */
#define BRENVIK_TEXT_LEN	10

/*
 * Fallback rules: 'rd' is the result of a word read (negative on a bus
 * error). The last good value is updated only by a good read; the value to
 * report is returned.
 */
u16 brenvik_keep_u16(int rd, u16 *last);
s16 brenvik_keep_s16(int rd, s16 *last);

/* Status property: 1 for charging, 0 for not charging (bit 6 set). */
int brenvik_is_charging(u16 status);

/*
 * Conversions from the gauge's units to the power-supply class's units:
 * mV -> µV, mA -> µA, mAh -> µAh (x1000), 0.1 K -> 0.1 °C (-2732),
 * min -> s (x60).
 */
int brenvik_mv_to_uv(u16 mv);
int brenvik_ma_to_ua(s16 ma);
int brenvik_mah_to_uah(u16 mah);
int brenvik_dk_to_dc(u16 dk);
int brenvik_min_to_s(u16 min);

/*
 * The `temperature` attribute's number in 0.1 °C: raw - 2732, signed, so
 * that 270.0 K (2700) reads -32 and not the 16-bit wrap 65504.
 */
int brenvik_temp_attr(u16 dk);

/* `charger_mode` store: BatteryMode word for the first character, or -1. */
int brenvik_charger_mode_word(const char *buf, size_t len);

/*
 * Model name / manufacturer text: bytes outside 0x20..0x7e become blanks,
 * the first 9 characters are kept and terminated.
 */
void brenvik_block_to_text(const u8 *buf, int len, char out[BRENVIK_TEXT_LEN]);

#endif /* BRENVIK_CORE_H */
