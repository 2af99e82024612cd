// SPDX-License-Identifier: GPL-2.0
/* qyr_video_core.c - kernel-free backlight field and mapping check of the video output */
#include "qyr_video_core.h"

uint32_t qyr_video_backlight_get(uint32_t reg)
{
	return (reg >> QYR_VIDEO_BACKLIGHT_SHIFT) & QYR_VIDEO_BACKLIGHT_MASK;
}

int qyr_video_backlight_set(uint32_t reg, uint32_t level, uint32_t *out)
{
	*out = reg;
	if (level > QYR_VIDEO_BACKLIGHT_MAX)
		return -1;
	*out = (reg & ~((uint32_t)QYR_VIDEO_BACKLIGHT_MASK << QYR_VIDEO_BACKLIGHT_SHIFT)) |
	       (level & QYR_VIDEO_BACKLIGHT_MASK) << QYR_VIDEO_BACKLIGHT_SHIFT;
	return 0;
}

enum qyr_video_map_check qyr_video_check_map(uint64_t pgoff, unsigned int page_shift,
					     uint64_t size, uint64_t block_size,
					     uint64_t mem_start, uint64_t mem_end,
					     uint64_t *offset)
{
	uint64_t off;

	*offset = 0;
	if (pgoff > (~(uint64_t)0 >> page_shift))
		return QYR_VIDEO_MAP_OUT_OF_RANGE;
	off = pgoff << page_shift;
	*offset = off;
	if (off > block_size || size > block_size - off)
		return QYR_VIDEO_MAP_OUT_OF_RANGE;
	if (size == 0 || mem_start + off + size - 1 > mem_end)
		return QYR_VIDEO_MAP_OUT_OF_MEMORY;
	return QYR_VIDEO_MAP_OK;
}
