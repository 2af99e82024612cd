// SPDX-License-Identifier: GPL-2.0
/* test_brenvik_core.c - gas gauge value rules: fallback, units, texts */
#include <string.h>

#include "unitcheck.h"
#include "brenvik/brenvik_core.h"

/* A sequence of reads against one last-good value: what is reported. */
static void test_fallback_u16(void)
{
	static const struct {
		int rd;
		int want;
	} seq[] = {
		{ 300, 300 },		/* good read */
		{ -5, 300 },		/* bus error keeps the last good value */
		{ 65000, 300 },		/* above 64999: not available */
		{ 65535, 300 },
		{ 64999, 64999 },	/* the largest valid word */
		{ 0, 0 },
	};
	u16 last = 100;
	unsigned int i;

	for (i = 0; i < sizeof(seq) / sizeof(seq[0]); i++) {
		UC_EQ_INT(brenvik_keep_u16(seq[i].rd, &last), seq[i].want);
		UC_EQ_INT(last, seq[i].want);
	}
}

static void test_fallback_s16(void)
{
	s16 last = 0;

	/* Signed words have no range check: 0xfc18 is -1000 mA. */
	UC_EQ_INT(brenvik_keep_s16(0xfc18, &last), -1000);
	UC_EQ_INT(brenvik_keep_s16(-6, &last), -1000);
	UC_EQ_INT(brenvik_keep_s16(65000, &last), -536);
	UC_EQ_INT(brenvik_ma_to_ua(last), -536000);
}

static void test_units(void)
{
	UC_EQ_INT(brenvik_mv_to_uv(12600), 12600000);
	UC_EQ_INT(brenvik_mv_to_uv(64999), 64999000);
	UC_EQ_INT(brenvik_mah_to_uah(6800), 6800000);
	UC_EQ_INT(brenvik_ma_to_ua(-32768), -32768000);
	/* 298.2 K is 25.0 °C; 270.0 K is -3.2 °C. */
	UC_EQ_INT(brenvik_dk_to_dc(2982), 250);
	UC_EQ_INT(brenvik_dk_to_dc(2700), -32);
	UC_EQ_INT(brenvik_min_to_s(90), 5400);
	/* The attribute shows the difference signed: below 0 °C too. */
	UC_EQ_INT(brenvik_temp_attr(2982), 250);
	UC_EQ_INT(brenvik_temp_attr(2732), 0);
	UC_EQ_INT(brenvik_temp_attr(2700), -32);
	UC_EQ_INT(brenvik_temp_attr(0), -2732);
}

static void test_status_and_mode(void)
{
	UC_EQ_INT(brenvik_is_charging(0x00c0), 0);
	UC_EQ_INT(brenvik_is_charging(0x0080), 1);
	UC_EQ_INT(brenvik_charger_mode_word("1\n", 2), 0x4000);
	UC_EQ_INT(brenvik_charger_mode_word("0", 1), 0x0000);
	UC_EQ_INT(brenvik_charger_mode_word("10", 2), 0x4000);	/* first character only */
	UC_EQ_INT(brenvik_charger_mode_word("2", 1), -1);
	UC_EQ_INT(brenvik_charger_mode_word("", 0), -1);
}

static void test_block_text(void)
{
	static const struct {
		const char *in;
		int len;
		const char *want;
	} cases[] = {
		{ "bq40z50", 7, "bq40z50" },
		{ "LongerThanNine", 14, "LongerTha" },
		{ "A\x01" "B\x7f" "C\xff", 6, "A B C " },
		{ "", 0, "" },
	};
	unsigned int i;
	char out[BRENVIK_TEXT_LEN];

	for (i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		memset(out, 'x', sizeof(out));
		brenvik_block_to_text((const u8 *)cases[i].in, cases[i].len, out);
		UC_CHECK(strcmp(out, cases[i].want) == 0, "case %u: got '%s'", i, out);
	}
	/* A block of the full SMBus length (32) never overruns the text. */
	{
		u8 big[32];

		memset(big, 'Z', sizeof(big));
		memset(out, 0, sizeof(out));
		brenvik_block_to_text(big, 32, out);
		UC_EQ_INT(strlen(out), 9);
	}
}

int main(void)
{
	test_fallback_u16();
	test_fallback_s16();
	test_units();
	test_status_and_mode();
	test_block_text();
	return uc_finish("brenvik_core");
}
