// SPDX-License-Identifier: GPL-2.0
/* test_qyr_video_core.c - backlight field of register 0x100 and the register mapping rule */
#include "qyr_video_core.h"
#include "qyr_video_uapi.h"
#include "unitcheck.h"

static void backlight(void)
{
	static const struct {
		uint32_t old, level;
		int rc;
		uint32_t out;
	} cases[] = {
		{ 0xFFFFFFFF, 256, 0, 0xFF00FFFF },	/* other bits kept */
		{ 0x00000000, 128, 0, 0x00800000 },
		{ 0x12345678, 0, 0, 0x12005678 },
		{ 0xFE00FFFF, 255, 0, 0xFEFFFFFF },
		{ 0x12345678, 257, -1, 0x12345678 },	/* refused, untouched */
		{ 0x12345678, 0xFFFF, -1, 0x12345678 },
	};
	unsigned int i;
	uint32_t out;

	for (i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		int rc = qyr_video_backlight_set(cases[i].old, cases[i].level, &out);

		UC_CHECK(rc == cases[i].rc && out == cases[i].out,
			 "0x%08X level %u: rc %d out 0x%08X, want %d 0x%08X", cases[i].old,
			 cases[i].level, rc, out, cases[i].rc, cases[i].out);
		if (!rc)
			UC_EQ_INT(qyr_video_backlight_get(out), cases[i].level);
	}
	UC_EQ_INT(qyr_video_backlight_get(0xFEFFFFFF), 255);
	UC_EQ_INT(qyr_video_backlight_get(0x01000000), 256);
}

static void mapping(void)
{
	uint64_t off;

	/* A block of 0x1FFF bytes: a page-rounded 8 KiB mapping ends one byte beyond. */
	UC_EQ_INT(qyr_video_check_map(0, 12, 8192, 0x1FFF, 0x80000000, 0x80001FFE, &off),
		  QYR_VIDEO_MAP_OUT_OF_RANGE);
	UC_EQ_INT(qyr_video_check_map(0, 12, 8192, 0x2000, 0x80000000, 0x80001FFF, &off),
		  QYR_VIDEO_MAP_OK);
	UC_EQ_INT(qyr_video_check_map(1, 12, 8192, 0x2000, 0x80000000, 0x80001FFF, &off),
		  QYR_VIDEO_MAP_OUT_OF_RANGE);
	UC_EQ_INT(qyr_video_check_map(0, 12, 8192, 0x2000, 0x80000000, 0x80000FFF, &off),
		  QYR_VIDEO_MAP_OUT_OF_MEMORY);
	UC_EQ_INT(qyr_video_check_map(~0ULL >> 4, 12, 4096, 0x2000, 0, ~0ULL, &off),
		  QYR_VIDEO_MAP_OUT_OF_RANGE);

	/* 16 KiB pages: page 1 of an 8 KiB block is past its end */
	UC_EQ_INT(qyr_video_check_map(1, 14, 4096, 0x2000, 0x80000000, 0x80001FFF, &off),
		  QYR_VIDEO_MAP_OUT_OF_RANGE);
	UC_EQ_INT(off, 0x4000);
	UC_EQ_INT(qyr_video_check_map(~0ULL >> 12, 14, 4096, 0x2000, 0, ~0ULL, &off),
		  QYR_VIDEO_MAP_OUT_OF_RANGE);
}

int main(void)
{
	UC_EQ_INT(IP_MEM_SIZE_IOCTL, 0x80047369);
	backlight();
	mapping();
	return uc_finish("qyr_video_core");
}
