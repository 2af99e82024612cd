// SPDX-License-Identifier: GPL-2.0
/* test_talvoro_core.c - tone table, key matching, register values, limits */
#include "unitcheck.h"
#include "talvoro/talvoro_core.h"

// Compares the talvoro core's tone codes, key matching, register bytes and configuration limits
// with fixed expected results. Each test calls the core directly with its own inputs; the key test
// passes a callback that collects the reported codes in a struct on its stack. The tests pass no
// data to each other, and uc_finish supplies the exit status.
static void test_tones(void)
{
	// Rows sit on both sides of each step: 586 Hz still gives 4, 587 Hz gives 6. Code 0 is for 0
	// Hz alone; a negative value gets 4, like 1 Hz.
	static const struct {
		int hz;
		int code;
	} cases[] = {
		{ 0, 0 }, { -1, 4 }, { 1, 4 }, { 586, 4 }, { 587, 6 }, { 658, 6 },
		{ 659, 8 }, { 697, 8 }, { 698, 10 }, { 783, 10 }, { 784, 12 },
		{ 879, 12 }, { 880, 14 }, { 987, 14 }, { 988, 16 }, { 1046, 16 },
		{ 1047, 18 }, { 1318, 18 }, { 1319, 20 }, { 1567, 20 }, { 1568, 22 },
		{ 1759, 22 }, { 1760, 24 }, { 2092, 24 }, { 2093, 26 }, { 2348, 26 },
		{ 2349, 28 }, { 2636, 28 }, { 2637, 30 }, { 20000, 30 },
	};
	unsigned int i;

	for (i = 0; i < sizeof(cases) / sizeof(cases[0]); i++)
		UC_CHECK(talvoro_tone_code(cases[i].hz) == cases[i].code, "%d Hz: got %d want %d",
			 cases[i].hz, talvoro_tone_code(cases[i].hz), cases[i].code);
}

struct reported {
	int codes[8];
	int n;
};

static void record(void *ctx, int key_code)
{
	struct reported *r = ctx;

	// Appends, so a caller reusing the struct must set n back to 0. Codes after the eighth are
	// dropped rather than written past the array.
	if (r->n < 8)
		r->codes[r->n++] = key_code;
}

static void test_match(void)
{
	static const struct talvoro_key keys[] = {
		{ 0x01, 59 }, { 0x02, 60 }, { 0x01, 28 }, { 0x41, 1 },
	};
	struct reported r = { { 0 }, 0 };

	/* A byte shared by two keys reports both, in table order. */
	UC_EQ_INT(talvoro_match_keys(keys, 4, 0x01, record, &r), 2);
	UC_EQ_INT(r.codes[0], 59);
	UC_EQ_INT(r.codes[1], 28);
	/* The whole byte is compared: 0x41 (bit 6 set) is not key 0x01. */
	r.n = 0;
	UC_EQ_INT(talvoro_match_keys(keys, 4, 0x41, record, &r), 1);
	UC_EQ_INT(r.codes[0], 1);
	r.n = 0;
	UC_EQ_INT(talvoro_match_keys(keys, 4, 0x7f, record, &r), 0);
	// With a count of 0 nothing matches, though 0x01 is in the table.
	UC_EQ_INT(talvoro_match_keys(keys, 0, 0x01, record, &r), 0);
}

static void test_registers(void)
{
	struct talvoro_cfg cfg = {
		.ports_enable = 5, .debounce_time = 31, .autorepeat = true,
		.autorepeat_delay = 7, .autorepeat_rate = 7, .alert_en = false,
		.key_en = true, .has_irq = true,
	};

	// Ports 5 and debounce 31 share one byte: 5 * 32 + 31 = 0xbf.
	UC_EQ_INT(talvoro_debounce_reg(&cfg), 0xbf);
	UC_EQ_INT(talvoro_autorepeat_reg(&cfg), 0xf7);
	UC_EQ_INT(talvoro_interrupt_reg(&cfg), 0xe1);
	UC_EQ_INT(talvoro_config_reg(&cfg), 0xc0);
	UC_EQ_INT(talvoro_autorepeat_delay_ms(&cfg), 2560);
	UC_EQ_INT(talvoro_autorepeat_rate_ms(&cfg), 1280);
	cfg.autorepeat = false;
	cfg.has_irq = false;
	cfg.alert_en = true;
	cfg.key_en = false;
	// Delay and rate are still 7 here; with autorepeat off the whole register is 0.
	UC_EQ_INT(talvoro_autorepeat_reg(&cfg), 0);
	UC_EQ_INT(talvoro_interrupt_reg(&cfg), 0);
	// Compared with 0xc0 above, bit 6 is clear and bit 5 set, while bit 7 stays.
	UC_EQ_INT(talvoro_config_reg(&cfg), 0xa0);
	/* Key click replaces bit 6 only. */
	UC_EQ_INT(talvoro_config_with_click(0xe0, false), 0xa0);
	UC_EQ_INT(talvoro_config_with_click(0xa0, true), 0xe0);
	UC_EQ_INT(talvoro_config_with_click(0x1f, true), 0x5f);
}

static void test_limits(void)
{
	// Fields left out are zero, so each refused row breaks a single limit.
	static const struct {
		struct talvoro_cfg cfg;
		enum talvoro_cfg_error want;
	} cases[] = {
		{ { .ports_enable = 7, .debounce_time = 31 }, TALVORO_CFG_OK },
		{ { .ports_enable = 8, .debounce_time = 31 }, TALVORO_CFG_PORTS_ENABLE },
		{ { .debounce_time = 32 }, TALVORO_CFG_DEBOUNCE },
		{ { .autorepeat = true, .autorepeat_delay = 15, .autorepeat_rate = 7 },
		  TALVORO_CFG_OK },
		{ { .autorepeat = true, .autorepeat_delay = 16 }, TALVORO_CFG_AR_DELAY },
		{ { .autorepeat = true, .autorepeat_rate = 8 }, TALVORO_CFG_AR_RATE },
		/* Without autorepeat its values are not read, so not checked. */
		{ { .autorepeat = false, .autorepeat_delay = 99, .autorepeat_rate = 99 },
		  TALVORO_CFG_OK },
	};
	unsigned int i;

	for (i = 0; i < sizeof(cases) / sizeof(cases[0]); i++)
		UC_CHECK(talvoro_cfg_check(&cases[i].cfg) == cases[i].want, "case %u", i);
}

int main(void)
{
	test_tones();
	test_match();
	test_registers();
	test_limits();
	return uc_finish("talvoro_core");
}
