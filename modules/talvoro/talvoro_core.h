/* SPDX-License-Identifier: GPL-2.0 */
/* talvoro_core.h - kernel-free rules of the key switch and sounder driver */
#ifndef TALVORO_CORE_H
#define TALVORO_CORE_H

#ifdef __KERNEL__
#include <linux/kernel.h>
#include <linux/types.h>
#else
#include <stdint.h>
#include <stdbool.h>
#define ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))
typedef uint8_t u8;
typedef uint32_t u32;
#endif

#define TALVORO_ADDR_KEYBOARD	0x38
#define TALVORO_ADDR_SOUNDER	0x39

/* Controller registers (8 bit). */
enum talvoro_reg {
	TALVORO_REG_FIFO = 0,		/* key byte; bit 6: more entries follow */
	TALVORO_REG_DEBOUNCE = 1,
	TALVORO_REG_AUTOREPEAT = 2,
	TALVORO_REG_INTERRUPT = 3,
	TALVORO_REG_CONFIG = 4,
	TALVORO_REG_PORTS = 5,
	TALVORO_REG_KEY_SOUND = 6,
	TALVORO_REG_ALERT_SOUND = 7,
};
#define TALVORO_REG_TONE	0	/* on the sounder address */

#define TALVORO_FIFO_MORE		0x40
#define TALVORO_CONFIG_OPERATE		0x80
#define TALVORO_CONFIG_KEY_CLICK	0x40
#define TALVORO_CONFIG_ALERT		0x20
#define TALVORO_INTERRUPT_ON		0xe1
#define TALVORO_PORTS_ALL		0xff
#define TALVORO_KEY_SOUND		0x51
#define TALVORO_ALERT_SOUND		0xbb

/*
 * The controller's FIFO holds 16 entries; reading it is bounded well above
 * that so that a stuck bus (a byte that never reads 0, or bit 6 that never
 * clears) cannot hold the probe or the interrupt thread forever.
 */
#define TALVORO_FIFO_MAX_READS		64

/* Property limits (register field widths). */
#define TALVORO_PORTS_ENABLE_MAX	7
#define TALVORO_DEBOUNCE_MAX		31
#define TALVORO_AR_DELAY_MAX		15
#define TALVORO_AR_RATE_MAX		7
#define TALVORO_DEBOUNCE_DEFAULT	31
#define TALVORO_AR_DEFAULT		7

struct talvoro_cfg {
	u32 ports_enable;
	u32 debounce_time;
	bool autorepeat;
	u32 autorepeat_delay;
	u32 autorepeat_rate;
	bool alert_en;
	bool key_en;
	bool has_irq;
};

struct talvoro_key {
	int id;
	int key_code;
};

/* Which limit a configuration breaks: 0 when none. */
enum talvoro_cfg_error {
	TALVORO_CFG_OK = 0,
	TALVORO_CFG_PORTS_ENABLE,
	TALVORO_CFG_DEBOUNCE,
	TALVORO_CFG_AR_DELAY,
	TALVORO_CFG_AR_RATE,
};
enum talvoro_cfg_error talvoro_cfg_check(const struct talvoro_cfg *cfg);

u8 talvoro_debounce_reg(const struct talvoro_cfg *cfg);
u8 talvoro_autorepeat_reg(const struct talvoro_cfg *cfg);
u8 talvoro_interrupt_reg(const struct talvoro_cfg *cfg);
u8 talvoro_config_reg(const struct talvoro_cfg *cfg);

/* Configuration register with the key-click bit replaced by 'on'. */
u8 talvoro_config_with_click(u8 config, bool on);

/* The `autorepeat` attribute's numbers in ms. */
int talvoro_autorepeat_delay_ms(const struct talvoro_cfg *cfg);
int talvoro_autorepeat_rate_ms(const struct talvoro_cfg *cfg);

/*
 * Key matching: the whole FIFO byte is compared with every key's id; each
 * match calls 'report' with its key code. Returns the number of matches.
 */
int talvoro_match_keys(const struct talvoro_key *keys, int n_keys, u8 byte,
		       void (*report)(void *ctx, int key_code), void *ctx);

/* Tone code for the sounder register from a tone value in Hz. */
u8 talvoro_tone_code(int hz);

#endif /* TALVORO_CORE_H */
