/* SPDX-License-Identifier: GPL-2.0 */
/* qyr_video_core.h - kernel-free backlight field and mapping check of the video output */
#ifndef QYR_VIDEO_CORE_H
#define QYR_VIDEO_CORE_H

#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stdint.h>
#endif

/* Register 0x100: bits 16..24 hold the LCD backlight level 0..256; the rest is not ours. */
#define QYR_VIDEO_REG_BACKLIGHT		0x100
#define QYR_VIDEO_BACKLIGHT_SHIFT	16
#define QYR_VIDEO_BACKLIGHT_MASK	0x1FF
#define QYR_VIDEO_BACKLIGHT_MAX		256

uint32_t qyr_video_backlight_get(uint32_t reg);

/*
 * The register value with the level replaced and every other bit kept;
 * returns -1 (register untouched in *out) when the level is above 256.
 */
int qyr_video_backlight_set(uint32_t reg, uint32_t level, uint32_t *out);

enum qyr_video_map_check {
	QYR_VIDEO_MAP_OK,
	QYR_VIDEO_MAP_OUT_OF_RANGE,	/* past the register block's size */
	QYR_VIDEO_MAP_OUT_OF_MEMORY,	/* past the resource's end */
};

/*
 * As the compositor's: 'size' bytes at page 'pgoff' (pages of 1 << page_shift
 * bytes) of a 'block_size' block.
 */
enum qyr_video_map_check qyr_video_check_map(uint64_t pgoff, unsigned int page_shift,
					     uint64_t size, uint64_t block_size,
					     uint64_t mem_start, uint64_t mem_end,
					     uint64_t *offset);

#endif /* QYR_VIDEO_CORE_H */
