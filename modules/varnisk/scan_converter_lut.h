/* SPDX-License-Identifier: GPL-2.0 */
/* scan_converter_lut.h - per-pixel scan-line tables, bounding polygon, colour table and conversion */
#ifndef SCAN_CONVERTER_LUT_H
#define SCAN_CONVERTER_LUT_H

#include "varnisk_types.h"
#include "varnisk_uapi.h"

#define SCL_DISP_W	1024
#define SCL_DISP_H	768
#define SCL_PIXELS	(SCL_DISP_W * SCL_DISP_H)	/* 786432 */
#define SCL_ROW		1024		/* bytes per sample row of the scan-line memory */
#define SCL_SPAN	1048576		/* part of the scan-line memory the tables address */

/* The tables and the sample memory they point into. */
struct scl_tables {
	const uint8_t **ptr_lut;	/* SCL_PIXELS entries, NULL = no image */
	uint8_t *frac_lut;		/* SCL_PIXELS: line fraction << 4 | sample fraction */
	uint32_t *colour_lut;		/* 256 entries 0x00RRGGBB */
	struct BoundingPoly *bounding;
	const uint8_t *sl_mem;		/* scan-line memory */
	size_t sl_size;			/* its size in bytes */
};

/* Default of window 0 (windows 1..3 are empty). */
void scan_converter_default_window(struct WinConfig *w);
/* Rebuilds pointer and fraction tables and the bounding polygon. */
void scan_converter_build_lut(const struct WinConfig cfg[VARNISK_NUM_WINDOWS], struct scl_tables *t);
/* Rebuilds the colour table from window 0's contrast, gamma and tint. */
void scan_converter_build_colour_lut(const struct WinConfig *w0, uint32_t *lut);
/* Writes SCL_PIXELS pixels 0x00RRGGBB into fb. */
void scan_converter_convert(const struct WinConfig *w0, const struct scl_tables *t, uint32_t *fb);
/*
 * Writes only display rows first_row .. first_row + rows - 1 of fb (clipped
 * to the display), so that bands of one frame can be converted in parallel.
 */
void scan_converter_convert_rows(const struct WinConfig *w0, const struct scl_tables *t,
				 uint32_t *fb, unsigned int first_row, unsigned int rows);

#endif /* SCAN_CONVERTER_LUT_H */
