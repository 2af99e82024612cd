// SPDX-License-Identifier: GPL-2.0
/* talvoro_core.c - kernel-free rules of the key switch and sounder driver */
#include "talvoro_core.h"

// Turns a parsed configuration into register bytes and repeat times, matches FIFO bytes to keys
// and maps frequencies to tone codes, with no bus access and no stored state. The limit check has
// to come first: the encoders mask or shift their fields without a range test, so an oversized
// value would be cut or lose its upper bits. The check reports the first limit broken, and the
// repeat limits count only while autorepeat is on.
enum talvoro_cfg_error talvoro_cfg_check(const struct talvoro_cfg *cfg)
{
	if (cfg->ports_enable > TALVORO_PORTS_ENABLE_MAX)
		return TALVORO_CFG_PORTS_ENABLE;
	if (cfg->debounce_time > TALVORO_DEBOUNCE_MAX)
		return TALVORO_CFG_DEBOUNCE;
	if (cfg->autorepeat && cfg->autorepeat_delay > TALVORO_AR_DELAY_MAX)
		return TALVORO_CFG_AR_DELAY;
	if (cfg->autorepeat && cfg->autorepeat_rate > TALVORO_AR_RATE_MAX)
		return TALVORO_CFG_AR_RATE;
	return TALVORO_CFG_OK;
}

u8 talvoro_debounce_reg(const struct talvoro_cfg *cfg)
{
	// Ports fill bits 7 to 5 and debounce bits 4 to 0: ports 2 with debounce 31 gives 0x5f.
	return (u8)((cfg->ports_enable << 5) | (cfg->debounce_time & 0x1f));
}

u8 talvoro_autorepeat_reg(const struct talvoro_cfg *cfg)
{
	if (!cfg->autorepeat)
		return 0;
	// Bit 7 marks autorepeat as on; rate 7 with delay 7 gives 0xf7.
	return (u8)(0x80 | (cfg->autorepeat_rate & 7) << 4 | (cfg->autorepeat_delay & 0xf));
}

u8 talvoro_interrupt_reg(const struct talvoro_cfg *cfg)
{
	return cfg->has_irq ? TALVORO_INTERRUPT_ON : 0;
}

u8 talvoro_config_reg(const struct talvoro_cfg *cfg)
{
	return (u8)(TALVORO_CONFIG_OPERATE |
		    (cfg->key_en ? TALVORO_CONFIG_KEY_CLICK : 0) |
		    (cfg->alert_en ? TALVORO_CONFIG_ALERT : 0));
}

u8 talvoro_config_with_click(u8 config, bool on)
{
	return (u8)((config & ~TALVORO_CONFIG_KEY_CLICK) | (on ? TALVORO_CONFIG_KEY_CLICK : 0));
}

/*
 * delay = (delay + 1) x (debounce + 9) x 8 ms, rate = (rate + 1) x (debounce + 9)
 * x 4 ms: debounce 31 with delay and rate 7 gives 2560 ms and 1280 ms.
 */
int talvoro_autorepeat_delay_ms(const struct talvoro_cfg *cfg)
{
	return (int)((cfg->autorepeat_delay + 1) * (cfg->debounce_time + 9) * 8);
}

int talvoro_autorepeat_rate_ms(const struct talvoro_cfg *cfg)
{
	return (int)((cfg->autorepeat_rate + 1) * (cfg->debounce_time + 9) * 4);
}

int talvoro_match_keys(const struct talvoro_key *keys, int n_keys, u8 byte,
		       void (*report)(void *ctx, int key_code), void *ctx)
{
	int i, n = 0;

	for (i = 0; i < n_keys; i++) {
		if (keys[i].id != byte)
			continue;
		report(ctx, keys[i].key_code);
		n++;
	}
	return n;
}

/* Lowest frequency (Hz) of each tone code from 6 upwards; below 587 is 4. */
static const struct {
	int from_hz;
	u8 code;
} talvoro_tones[] = {
	{ 2637, 30 }, { 2349, 28 }, { 2093, 26 }, { 1760, 24 }, { 1568, 22 },
	{ 1319, 20 }, { 1047, 18 }, { 988, 16 }, { 880, 14 }, { 784, 12 },
	{ 698, 10 }, { 659, 8 }, { 587, 6 },
};

u8 talvoro_tone_code(int hz)
{
	unsigned int i;

	if (hz == 0)
		return 0;
	// Sorted from high to low, so the first entry not above hz wins: 1000 misses 1047 and takes
	// 988, code 16. Negative values fall through to 4.
	for (i = 0; i < ARRAY_SIZE(talvoro_tones); i++)
		if (hz >= talvoro_tones[i].from_hz)
			return talvoro_tones[i].code;
	return 4;
}
