// SPDX-License-Identifier: GPL-2.0
/* brenvik_core.c - kernel-free value rules of the battery gas gauge driver */
#include "brenvik_core.h"

u16 brenvik_keep_u16(int rd, u16 *last)
{
	if (rd >= 0 && rd <= BRENVIK_VALID_MAX)
		*last = (u16)rd;
	return *last;
}

s16 brenvik_keep_s16(int rd, s16 *last)
{
	/* Signed values cover the whole word; only a bus error falls back. */
	if (rd >= 0)
		*last = (s16)(u16)rd;
	return *last;
}

int brenvik_is_charging(u16 status)
{
	return !(status & BRENVIK_STATUS_DISCHARGING);
}

int brenvik_mv_to_uv(u16 mv)
{
	return (int)mv * 1000;
}

int brenvik_ma_to_ua(s16 ma)
{
	return (int)ma * 1000;
}

int brenvik_mah_to_uah(u16 mah)
{
	return (int)mah * 1000;
}

int brenvik_dk_to_dc(u16 dk)
{
	return (int)dk - BRENVIK_ZERO_CELSIUS_DK;
}

int brenvik_min_to_s(u16 min)
{
	return (int)min * 60;
}

int brenvik_temp_attr(u16 dk)
{
	return brenvik_dk_to_dc(dk);
}

int brenvik_charger_mode_word(const char *buf, size_t len)
{
	if (!len)
		return -1;
	if (buf[0] == '0')
		return 0x0000;
	if (buf[0] == '1')
		return BRENVIK_MODE_CHARGER;
	return -1;
}

void brenvik_block_to_text(const u8 *buf, int len, char out[BRENVIK_TEXT_LEN])
{
	int i;

	if (len > BRENVIK_TEXT_LEN - 1)
		len = BRENVIK_TEXT_LEN - 1;
	if (len < 0)
		len = 0;
	for (i = 0; i < len; i++)
		out[i] = (buf[i] >= 0x20 && buf[i] <= 0x7e) ? (char)buf[i] : ' ';
	out[len] = '\0';
}
