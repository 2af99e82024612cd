// SPDX-License-Identifier: GPL-2.0
/* scan_converter_lut.c - software scan converter: display pixel to scan-line memory tables */
#include "scan_converter_lut.h"
#include "gamma_luts.h"
#include "varnisk_fix16.h"

#ifdef __KERNEL__
#include <linux/sched.h>
/* A full rebuild takes tens of milliseconds: let others run between rows. */
#define scl_row_done() cond_resched()
#else
#define scl_row_done() do { } while (0)
#endif

void scan_converter_default_window(struct WinConfig *w)
{
	/* a linear probe image 378 × 539 pixels left of the display centre */
	*w = (struct WinConfig){
		.type = BModeLin,
		.wox = 170, .woy = 30,
		.width = 378, .height = 539,
		.offx = 0, .offy = 0,
		.interpolation = 1,
		.sfx = 1567, .sfy = 1567,
		.tox = 0, .toy = 0,
		.ibs = 6096,
		.rad = 0,
		.validTh = 32,
		.CbCrEnb = 0,
		.CbCr = 0x8080,
		.mxMin = 8, .mxMax = 443,
		.myMin = 0, .myMax = 827,
		.contrast = 0,
		.gamma = 90,
	};
}

struct scl_row {
	int32_t x1, x2, y, gap;
};

static int scl_window_of(const struct WinConfig *cfg, int32_t vx, int32_t vy)
{
	int i;

	/* both bounds exclusive: the window's border rows and columns show nothing */
	for (i = 0; i < VARNISK_NUM_WINDOWS; i++) {
		const struct WinConfig *w = &cfg[i];

		if (w->wox < vx && vx < (int64_t)w->wox + w->width &&
		    w->woy < vy && vy < (int64_t)w->woy + w->height)
			return i;
	}
	return -1;
}

/*
 * Position of a display pixel in the scan-line memory in sixteenths of a
 * line (mx) and of a sample (my). Products are formed in 64 bits: with
 * large windows or scales, 32-bit products such as px × ibs overflow.
 */
static bool scl_map(const struct WinConfig *w, int32_t vx, int32_t vy, int64_t *mx, int64_t *my)
{
	int64_t wx = (int64_t)vx - w->width / 2 - ((int64_t)w->wox + w->offx);
	int64_t wy = (int64_t)vy - ((int64_t)w->woy + w->offy);
	int64_t px = wx * w->sfx - (int64_t)w->tox * 1024;
	int64_t py = w->sfy < 0 ? (wy - w->height) * w->sfy : wy * w->sfy;
	int64_t centre = ((int64_t)w->mxMin + w->mxMax) * 8;

	py -= (int64_t)w->toy * 1024;

	switch (w->type) {
	case BModeLin:
		*mx = centre + (px * w->ibs) / 524288;
		*my = py / 64;
		return true;
	case BModeSec: {
		/* the beam angle from the apex: px across, py along the beam */
		fix16_t theta = varnisk_fix16_atan2((fix16_t)px, (fix16_t)py);
		fix16_t c = varnisk_fix16_cos(theta);

		*mx = ((int64_t)theta * w->ibs) / 2048 + centre;
		*my = (c ? (py * 1024) / c : 0) - (int64_t)w->rad * 16;
		return true;
	}
	default:
		/* M-mode and unknown types have no B-mode geometry: no image */
		return false;
	}
}

static void scl_poly_lin(struct BoundingPoly *b, const struct scl_row *r)
{
	if (b->topLeft_x == -1 && r->x1 != -1) {
		b->topLeft_x = b->bottomLeft_x = r->x1;
		b->topLeft_y = r->y;
	}
	if (b->topRight_x == -1 && r->x2 != -1) {
		b->topRight_x = b->bottomRight_x = r->x2;
		b->topRight_y = r->y;
	}
	if (r->y != -1) {
		if (b->bottomLeft_x >= 0)
			b->bottomLeft_y0 = b->bottomLeft_y1 = r->y;
		if (b->bottomRight_x >= 0)
			b->bottomRight_y0 = b->bottomRight_y1 = r->y;
	}
}

static void scl_poly_sec(struct BoundingPoly *b, const struct scl_row *r)
{
	if (b->topLeft_x == -1) {
		if (r->x1 == -1) {
			if (b->topRight_x == -1 && r->x2 != -1) {
				b->topRight_x = r->x2;
				b->topRight_y = r->y;
			}
			return;
		}
		b->topLeft_x = r->x1;
		b->topLeft_y = r->y;
	}
	if (b->topRight_x == -1) {
		if (r->x2 == -1)
			return;
		b->topRight_x = r->x2;
		b->topRight_y = r->y;
	}
	/* rows split into several runs (gap 2) do not shape the outline */
	if (r->gap != 0 && r->gap != 1)
		return;
	if (b->center_y0 == -1)
		b->center_y0 = r->y;
	if (b->bottomLeft_x < 0 || b->bottomLeft_x > r->x1) {
		b->bottomLeft_x = r->x1;
		b->bottomLeft_y0 = r->y;
	} else if (b->bottomLeft_x == r->x1) {
		b->bottomLeft_y1 = r->y;
	}
	if (r->x2 > b->bottomRight_x) {
		b->bottomRight_x = r->x2;
		b->bottomRight_y0 = r->y;
	} else if (r->x2 == b->bottomRight_x) {
		b->bottomRight_y1 = r->y;
	}
	b->center_y1 = r->y;
}

void scan_converter_build_lut(const struct WinConfig cfg[VARNISK_NUM_WINDOWS], struct scl_tables *t)
{
	const struct WinConfig *w0 = &cfg[0];
	struct BoundingPoly b;
	int32_t *bv = (int32_t *)&b;
	/*
	 * A table entry may point at most at byte SCL_SPAN (1 MiB) and never
	 * past the end of the sample memory actually present.
	 */
	int64_t limit = t->sl_size ? (int64_t)t->sl_size - 1 : -1;
	int32_t vy, step, first, last;
	unsigned int k;

	if (limit > SCL_SPAN)
		limit = SCL_SPAN;

	for (k = 0; k < sizeof(b) / sizeof(int32_t); k++)
		bv[k] = -1;

	if (w0->sfy < 0) {
		first = SCL_DISP_H - 1;
		last = -1;
		step = -1;
	} else {
		first = 0;
		last = SCL_DISP_H;
		step = 1;
	}

	for (vy = first; vy != last; vy += step) {
		struct scl_row r = { -1, -1, -1, -1 };
		int32_t vx;

		for (vx = 0; vx < SCL_DISP_W; vx++) {
			size_t i = (size_t)vy * SCL_DISP_W + vx;
			int wi = scl_window_of(cfg, vx, vy);
			const struct WinConfig *w;
			int64_t mx, my, off;
			bool valid = false;

			t->ptr_lut[i] = NULL;
			t->frac_lut[i] = 0;
			if (wi < 0)
				continue;
			w = &cfg[wi];

			if (scl_map(w, vx, vy, &mx, &my) &&
			    mx >= (int64_t)w->mxMin * 16 && mx <= (int64_t)w->mxMax * 16 &&
			    my >= (int64_t)w->myMin * 16 && my <= (int64_t)w->myMax * 16) {
				off = mx / 16 + (my / 16) * SCL_ROW;
				if (off >= 0 && off <= limit) {
					valid = true;
					t->ptr_lut[i] = t->sl_mem + off;
					t->frac_lut[i] = (uint8_t)(((mx & 15) << 4) | (my & 15));
				}
			}

			if (wi != 0)
				continue;
			if (valid) {
				if (r.x1 == -1)
					r.x1 = vx;
				else if (vx > r.x2)
					r.x2 = vx;
				if (r.gap == -1 || r.gap == 0) {
					r.gap = 0;
					r.y = vy;
				} else if (r.gap == 1) {
					r.gap = 2;
				}
			} else if (r.gap == 0) {
				r.gap = 1;
			}
		}

		if (w0->type == BModeLin)
			scl_poly_lin(&b, &r);
		else if (w0->type == BModeSec)
			scl_poly_sec(&b, &r);
		scl_row_done();
	}

	/* mirrored images report mirrored coordinates */
	if (w0->sfy < 0) {
		b.topLeft_y = -b.topLeft_y;
		b.center_y0 = -b.center_y0;
		b.topRight_y = -b.topRight_y;
		b.bottomLeft_y0 = -b.bottomLeft_y0;
		b.bottomLeft_y1 = -b.bottomLeft_y1;
		b.center_y1 = -b.center_y1;
		b.bottomRight_y0 = -b.bottomRight_y0;
		b.bottomRight_y1 = -b.bottomRight_y1;
	}
	if (w0->sfx < 0) {
		b.topLeft_x = -b.topLeft_x;
		b.topRight_x = -b.topRight_x;
		b.bottomLeft_x = -b.bottomLeft_x;
		b.bottomRight_x = -b.bottomRight_x;
	}
	*t->bounding = b;
}

static const uint8_t *scl_gamma_table(int32_t sel)
{
	/* selectors 1..8 pick the curves from the flattest (90) to the steepest (55) */
	switch (sel) {
	case 1: return gamma_90;
	case 2: return gamma_85;
	case 3: return gamma_80;
	case 4: return gamma_75;
	case 5: return gamma_70;
	case 6: return gamma_65;
	case 7: return gamma_60;
	case 8: return gamma_55;
	default: return gamma_0;
	}
}

static uint32_t scl_channel(int32_t v)
{
	if (v < -1023)
		return 0;
	v /= 1024;
	return v > 255 ? 255 : (uint32_t)v;
}

void scan_converter_build_colour_lut(const struct WinConfig *w0, uint32_t *lut)
{
	/* contrast as a gain s (1024 = 1.0) around mid-grey 127.5 */
	int32_t k = (w0->contrast * 1024) / 100;
	int32_t s = k + 1024;
	int32_t o = s ? (-255 * k) / (2 * s) : 0;
	const uint8_t *g = scl_gamma_table(w0->gamma);
	int32_t cr = w0->CbCr & 0xFF;
	int32_t cb = (w0->CbCr >> 8) & 0xFF;
	int32_t i;

	for (i = 0; i < 256; i++) {
		int32_t tv = s * (o + i);
		int32_t y, Y, R, G, B;

		if (tv < -1023)
			y = g[0];
		else if (tv > 262143)
			y = g[255];
		else
			y = g[tv / 1024];

		/* ITU-R BT.601 YCbCr to RGB, coefficients in 1/1024 */
		Y = 1192 * (y - 16);
		R = Y + 1634 * (cr - 128);
		G = Y - 833 * (cr - 128) - 400 * (cb - 128);
		B = Y + 2066 * (cb - 128);
		lut[i] = scl_channel(R) << 16 | scl_channel(G) << 8 | scl_channel(B);
	}
}

void scan_converter_convert(const struct WinConfig *w0, const struct scl_tables *t, uint32_t *fb)
{
	scan_converter_convert_rows(w0, t, fb, 0, SCL_DISP_H);
}

void scan_converter_convert_rows(const struct WinConfig *w0, const struct scl_tables *t,
				 uint32_t *fb, unsigned int first_row, unsigned int rows)
{
	const uint8_t *base = t->sl_mem;
	size_t size = t->sl_size;
	bool interp = w0->interpolation != 0;
	int32_t th = w0->validTh;
	size_t i, end;

	if (first_row >= SCL_DISP_H)
		return;
	if (rows > SCL_DISP_H - first_row)
		rows = SCL_DISP_H - first_row;
	end = (size_t)(first_row + rows) * SCL_DISP_W;
	for (i = (size_t)first_row * SCL_DISP_W; i < end; i++) {
		const uint8_t *p = t->ptr_lut[i];
		size_t off;
		uint32_t v;

		if (!p) {
			fb[i] = 0;
			continue;
		}
		off = (size_t)(p - base);
		if (off >= size) {
			/* a stale table against a smaller memory: show nothing */
			fb[i] = 0;
			continue;
		}
		if (interp) {
			uint32_t fr = t->frac_lut[i];
			int32_t fx = fr >> 4, fy = fr & 15;
			/* neighbours beyond the end of the sample memory count as empty */
			int32_t s00 = p[0];
			int32_t s10 = off + 1 < size ? p[1] : 0;
			int32_t s01 = off + SCL_ROW < size ? p[SCL_ROW] : 0;
			int32_t s11 = off + SCL_ROW + 1 < size ? p[SCL_ROW + 1] : 0;
			int32_t w00 = (16 - fx) * (16 - fy);
			int32_t w10 = fx * (16 - fy);
			int32_t w01 = fy * (16 - fx);
			int32_t w11 = fx * fy;
			int32_t validity = (s00 ? w00 : 0) + (s10 ? w10 : 0) +
					   (s01 ? w01 : 0) + (s11 ? w11 : 0);

			if (validity < th)
				v = 0;
			else
				v = ((w00 * s00 + w10 * s10 + w01 * s01 + w11 * s11) / 256) & 0xFF;
		} else {
			v = p[0];
		}
		fb[i] = t->colour_lut[v];
	}
}
