// SPDX-License-Identifier: GPL-2.0
/* test_varnisk_core.c - checks of the varnisk fixed-point math, colour and scan-converter tables */
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "unitcheck.h"
#include "gamma_luts.h"
#include "scan_converter_lut.h"
#include "varnisk_fix16.h"

static double q(fix16_t v)
{
	return v / 65536.0;
}

static void test_mul_div(void)
{
	static const struct { fix16_t a, b; } pairs[] = {
		{ 65536, 65536 }, { 3 * 65536, -2 * 65536 }, { 98304, 43690 },
		{ -1, 1 }, { 1, 32768 }, { -1, 32768 }, { 123456789, 17 },
		{ 0x7FFF0000, 65536 }, { -0x7FFF0000, 65536 }, { 205887, 205887 },
		{ 1000 * 65536, -1000 * 65536 / 1000 },
	};
	unsigned int i;

	for (i = 0; i < sizeof(pairs) / sizeof(pairs[0]); i++) {
		fix16_t a = pairs[i].a, b = pairs[i].b;
		double want = round((double)a * b / 65536.0);

		UC_CHECK(llabs(varnisk_fix16_mul(a, b) - (long long)want) <= 1,
			 "mul(%d, %d) = %d, libm %.0f", a, b, varnisk_fix16_mul(a, b), want);
		if (b) {
			double wd = (double)a * 65536.0 / b;

			if (fabs(wd) < 2147483647.0)
				UC_CHECK(fabs(varnisk_fix16_div(a, b) - wd) <= 1.0,
					 "div(%d, %d) = %d, libm %.2f", a, b, varnisk_fix16_div(a, b), wd);
		}
	}
	/* overflows and division by zero give the overflow marker */
	UC_EQ_INT((uint32_t)varnisk_fix16_mul(0x7FFFFFFF, 0x7FFFFFFF), 0x80000000u);
	UC_EQ_INT((uint32_t)varnisk_fix16_mul(0x7FFFFFFF, -0x7FFFFFFF), 0x80000000u);
	UC_EQ_INT((uint32_t)varnisk_fix16_div(1 << 30, 1), 0x80000000u);
	UC_EQ_INT((uint32_t)varnisk_fix16_div(12345, 0), 0x80000000u);
	/* rounding to nearest, symmetric around zero */
	UC_EQ_INT(varnisk_fix16_div(65536, 3 * 65536), 21845);
	UC_EQ_INT(varnisk_fix16_div(-65536, 3 * 65536), -21845);
	UC_EQ_INT(varnisk_fix16_div(2 * 65536, 3 * 65536), 43691);
	UC_EQ_INT(varnisk_fix16_mul(1, 32768), 1);
	/* a divisor with bits 20..31 set takes the approximation step */
	UC_CHECK(fabs(varnisk_fix16_div(0x7FFFFFFF, 0x00300000) - 0x7FFFFFFF / 48.0) <= 1.0,
		 "large divisor: %d", varnisk_fix16_div(0x7FFFFFFF, 0x00300000));
}

static void test_trig(void)
{
	double worst_atan = 0, worst_sin = 0, worst_cos = 0;
	fix16_t a;
	int i, j;

	for (i = -300; i <= 300; i += 7) {
		for (j = -300; j <= 300; j += 5) {
			int32_t y = i * 1567, x = j * 1567;
			double e;

			if (!i && !j)
				continue;
			e = fabs(q(varnisk_fix16_atan2(y, x)) - atan2(y, x));
			if (e > worst_atan)
				worst_atan = e;
		}
	}
	/* the third-order polynomial is good to about 0.01 rad */
	UC_CHECK(worst_atan < 0.011, "atan2 error %g rad", worst_atan);
	UC_CHECK(llabs(varnisk_fix16_atan2(0, 65536)) <= 2, "atan2(0, 1) = %d", varnisk_fix16_atan2(0, 65536));
	UC_CHECK(llabs(varnisk_fix16_atan2(65536, 0) - 102943) <= 700, "atan2(1, 0) = %d",
		 varnisk_fix16_atan2(65536, 0));

	for (a = -4 * fix16_pi; a <= 4 * fix16_pi; a += 997) {
		double es = fabs(q(varnisk_fix16_sin(a)) - sin(q(a)));
		double ec = fabs(q(varnisk_fix16_cos(a)) - cos(q(a)));

		if (es > worst_sin)
			worst_sin = es;
		if (ec > worst_cos)
			worst_cos = ec;
	}
	UC_CHECK(worst_sin < 0.01 && worst_cos < 0.01, "sin error %g, cos error %g", worst_sin, worst_cos);
	UC_CHECK(llabs(varnisk_fix16_cos(0) - 65536) <= 2, "cos(0) = %d", varnisk_fix16_cos(0));
	UC_CHECK(llabs(varnisk_fix16_sin(PI_DIV_4) - 46341) <= 8, "sin(pi/4) = %d", varnisk_fix16_sin(PI_DIV_4));
}

static void test_gamma(void)
{
	static const struct {
		const uint8_t *t;
		int n;
		uint8_t rows[9];
	} curves[] = {
		{ gamma_55, 55, { 2, 2, 3, 7, 22, 74, 153, 253, 254 } },
		{ gamma_60, 60, { 0 } },
		{ gamma_65, 65, { 0 } },
		{ gamma_70, 70, { 2, 2, 6, 15, 37, 96, 170, 253, 254 } },
		{ gamma_75, 75, { 0 } },
		{ gamma_80, 80, { 0 } },
		{ gamma_85, 85, { 0 } },
		{ gamma_90, 90, { 2, 2, 13, 27, 56, 119, 186, 253, 254 } },
	};
	static const int inputs[9] = { 0, 1, 16, 32, 64, 128, 192, 254, 255 };
	unsigned int c;
	int i;

	for (i = 0; i < 256; i++)
		UC_EQ_INT(gamma_0[i], i);
	for (c = 0; c < sizeof(curves) / sizeof(curves[0]); c++) {
		const uint8_t *t = curves[c].t;

		UC_CHECK(t[0] == 2 && t[1] == 2 && (t[255] == 254 || t[255] == 255),
			 "gamma_%d ends %d %d %d", curves[c].n, t[0], t[1], t[255]);
		for (i = 0; i < 256; i++) {
			double want = 2 + 253 * pow(i / 255.0, 100.0 / curves[c].n);

			UC_CHECK(fabs(t[i] - want) <= 1.0, "gamma_%d[%d] = %d, formula %.2f",
				 curves[c].n, i, t[i], want);
			if (i)
				UC_CHECK(t[i] >= t[i - 1], "gamma_%d not monotonic at %d", curves[c].n, i);
		}
		if (curves[c].rows[0])
			for (i = 0; i < 9; i++)
				UC_CHECK(t[inputs[i]] == curves[c].rows[i], "gamma_%d[%d] = %d, want %d",
					 curves[c].n, inputs[i], t[inputs[i]], curves[c].rows[i]);
	}
}

static void test_colour_lut(void)
{
	struct WinConfig w;
	uint32_t lut[256], lut2[256];
	int i;

	scan_converter_default_window(&w);
	w.contrast = 0;
	w.gamma = 0;
	scan_converter_build_colour_lut(&w, lut);
	UC_EQ_INT(lut[0], 0x000000);
	UC_EQ_INT(lut[255], 0xFFFFFF);
	for (i = 0; i < 256; i++) {
		int g = 1192 * (i - 16);
		uint32_t c = g < -1023 ? 0 : (g / 1024 > 255 ? 255 : g / 1024);

		UC_CHECK(lut[i] == (c << 16 | c << 8 | c), "grey entry %d = 0x%06x", i, lut[i]);
	}

	/* the capture device's gamma range 55..90 selects the identity */
	w.gamma = 75;
	scan_converter_build_colour_lut(&w, lut2);
	UC_CHECK(!memcmp(lut, lut2, sizeof(lut)), "gamma 75 is not the identity curve");

	/* selector 1 is gamma_90: 128 -> 119 -> Y 119 */
	w.gamma = 1;
	scan_converter_build_colour_lut(&w, lut2);
	UC_EQ_INT(lut2[128], 0x777777);

	/* contrast -50: s = 512, o = 127; 200 -> 163 -> grey 171 */
	w.gamma = 0;
	w.contrast = -50;
	scan_converter_build_colour_lut(&w, lut2);
	UC_EQ_INT(lut2[200], 0xABABAB);
	/* contrast +50 saturates the top */
	w.contrast = 50;
	scan_converter_build_colour_lut(&w, lut2);
	UC_EQ_INT(lut2[200], 0xFFFFFF);

	/* a red tint: Cr 0x90 at grey 128 gives R 155, G 117, B 130 */
	w.contrast = 0;
	w.CbCr = 0x8090;
	scan_converter_build_colour_lut(&w, lut2);
	UC_EQ_INT(lut2[128], 0x9B7582);
}

struct fixture {
	const uint8_t **ptr;
	uint8_t *frac;
	uint32_t lut[256];
	uint32_t *fb;
	struct BoundingPoly b;
	struct WinConfig cfg[4];
	struct scl_tables t;
	uint8_t *map;
	size_t map_len;
};

/*
 * Sample memory of sl_size bytes placed right before an inaccessible page,
 * so that any read past its end faults.
 */
static void fixture_init(struct fixture *f, size_t sl_size)
{
	long pg = sysconf(_SC_PAGESIZE);
	size_t body = (sl_size + pg - 1) / pg * pg;

	memset(f, 0, sizeof(*f));
	f->ptr = calloc(SCL_PIXELS, sizeof(*f->ptr));
	f->frac = calloc(SCL_PIXELS, 1);
	f->fb = calloc(SCL_PIXELS, sizeof(*f->fb));
	f->map_len = body + pg;
	f->map = mmap(NULL, f->map_len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (!f->ptr || !f->frac || !f->fb || f->map == MAP_FAILED) {
		perror("fixture");
		exit(2);
	}
	mprotect(f->map + body, pg, PROT_NONE);
	f->t.ptr_lut = f->ptr;
	f->t.frac_lut = f->frac;
	f->t.colour_lut = f->lut;
	f->t.bounding = &f->b;
	f->t.sl_mem = f->map + body - sl_size;
	f->t.sl_size = sl_size;
	scan_converter_default_window(&f->cfg[0]);
}

static void fixture_free(struct fixture *f)
{
	free(f->ptr);
	free(f->frac);
	free(f->fb);
	munmap(f->map, f->map_len);
}

static const uint8_t *px(struct fixture *f, int x, int y)
{
	return f->ptr[y * SCL_DISP_W + x];
}

static void test_linear_window(void)
{
	struct fixture f;
	int x, y, n = 0;

	fixture_init(&f, 2 * SCL_SPAN);
	scan_converter_build_lut(f.cfg, &f.t);

	/* exclusive bounds: columns 171..547, rows 31..568 */
	UC_CHECK(px(&f, 171, 31) != NULL, "(171,31) not inside");
	UC_CHECK(px(&f, 170, 300) == NULL && px(&f, 548, 300) == NULL, "window edge columns inside");
	UC_CHECK(px(&f, 300, 30) == NULL && px(&f, 300, 569) == NULL, "window edge rows inside");
	for (y = 0; y < SCL_DISP_H; y++)
		for (x = 0; x < SCL_DISP_W; x++)
			n += px(&f, x, y) != NULL;
	UC_EQ_INT(n, 377 * 538);

	/*
	 * Top centre: wx = 359 - 189 - 170 = 0 gives the middle line
	 * (8 + 443) × 8 = 3608 sixteenths = line 225 + 8/16; wy = 1 gives
	 * 1567 / 64 = 24 sixteenths = sample 1 + 8/16.
	 */
	UC_CHECK(px(&f, 359, 31) == f.t.sl_mem + 225 + 1 * SCL_ROW, "(359,31) -> offset %td",
		 px(&f, 359, 31) - f.t.sl_mem);
	UC_EQ_INT(f.frac[31 * SCL_DISP_W + 359], 0x88);

	UC_CHECK(f.b.topLeft_x == 171 && f.b.topLeft_y == 31 && f.b.topRight_x == 547 &&
		 f.b.topRight_y == 31 && f.b.bottomLeft_x == 171 && f.b.bottomLeft_y0 == 568 &&
		 f.b.bottomRight_y1 == 568 && f.b.center_y0 == -1 && f.b.center_y1 == -1,
		 "linear polygon TL %d,%d TR %d,%d BL %d,%d", f.b.topLeft_x, f.b.topLeft_y,
		 f.b.topRight_x, f.b.topRight_y, f.b.bottomLeft_x, f.b.bottomLeft_y0);

	/* mirrored vertically: rows visited bottom up, y values negated */
	f.cfg[0].sfy = -1567;
	scan_converter_build_lut(f.cfg, &f.t);
	UC_CHECK(f.b.topLeft_y < 0 && f.b.topLeft_x == 171, "sfy<0 polygon TL %d,%d",
		 f.b.topLeft_x, f.b.topLeft_y);

	/* a window one column wide: x1 is set, x2 never is */
	f.cfg[0].sfy = 1567;
	f.cfg[0].width = 2;
	f.cfg[0].wox = 358;
	scan_converter_build_lut(f.cfg, &f.t);
	UC_CHECK(f.b.topLeft_x == 359 && f.b.topRight_x == -1 && f.b.bottomRight_x == -1,
		 "single column: TL %d TR %d", f.b.topLeft_x, f.b.topRight_x);

	/* all windows empty: nothing maps, polygon all -1 */
	f.cfg[0].width = 0;
	scan_converter_build_lut(f.cfg, &f.t);
	for (n = 0, y = 0; y < SCL_PIXELS; y++)
		n += f.ptr[y] != NULL;
	UC_EQ_INT(n, 0);
	UC_CHECK(f.b.topLeft_x == -1 && f.b.topRight_y == -1 && f.b.bottomRight_y1 == -1, "empty polygon");

	/* M-mode windows have no geometry here: no image */
	f.cfg[0].width = 378;
	f.cfg[0].wox = 170;
	f.cfg[0].type = MMode;
	scan_converter_build_lut(f.cfg, &f.t);
	UC_CHECK(px(&f, 300, 300) == NULL, "M-mode pixel mapped");
	fixture_free(&f);
}

static void test_sector_window(void)
{
	struct fixture f;
	int y, sym = 1, rows = 0;

	fixture_init(&f, 2 * SCL_SPAN);
	/* a sector around the vertical through the window centre, apex at the top */
	f.cfg[0].type = BModeSec;
	f.cfg[0].wox = 200;
	f.cfg[0].woy = 20;
	f.cfg[0].width = 600;
	f.cfg[0].height = 700;
	f.cfg[0].ibs = 300;
	f.cfg[0].mxMin = 8;
	f.cfg[0].mxMax = 443;
	scan_converter_build_lut(f.cfg, &f.t);

	/* straight down from the apex: the middle scan line */
	{
		const uint8_t *p = px(&f, 500, 300);

		UC_CHECK(p != NULL && (p - f.t.sl_mem) % SCL_ROW >= 224 && (p - f.t.sl_mem) % SCL_ROW <= 226,
			 "centre column maps to line %td", p ? (p - f.t.sl_mem) % SCL_ROW : -1);
	}
	/* the image is mirror-symmetric about the centre column (to one pixel) */
	for (y = 21; y < 719; y++) {
		int l = 0, r = 0, x;

		for (x = 201; x < 500; x++)
			l += px(&f, x, y) != NULL;
		for (x = 501; x < 800; x++)
			r += px(&f, x, y) != NULL;
		if (abs(l - r) > 1)
			sym = 0;
		rows += l > 0;
	}
	UC_CHECK(sym, "sector not symmetric");
	UC_CHECK(rows > 100, "sector too small (%d rows)", rows);
	UC_CHECK(f.b.center_y0 >= 21 && f.b.center_y1 >= f.b.center_y0 && f.b.topLeft_x <= 500 &&
		 f.b.topRight_x >= 500 && f.b.bottomLeft_x < f.b.topLeft_x &&
		 f.b.bottomRight_x > f.b.topRight_x,
		 "sector polygon C %d..%d TL %d TR %d BL %d BR %d", f.b.center_y0, f.b.center_y1,
		 f.b.topLeft_x, f.b.topRight_x, f.b.bottomLeft_x, f.b.bottomRight_x);
	fixture_free(&f);
}

static void test_conversion(void)
{
	struct fixture f;
	uint8_t *s;
	size_t i;

	fixture_init(&f, 4 * SCL_ROW);
	s = (uint8_t *)f.t.sl_mem;
	f.cfg[0].contrast = 0;
	f.cfg[0].gamma = 0;
	scan_converter_build_colour_lut(&f.cfg[0], f.lut);
	memset(f.ptr, 0, SCL_PIXELS * sizeof(*f.ptr));

	/* halfway between 100 and 200 along the line: 150 */
	s[0] = 100;
	s[1] = 200;
	s[SCL_ROW] = 100;
	s[SCL_ROW + 1] = 200;
	f.ptr[0] = s;
	f.frac[0] = 0x80;
	/* one non-zero sample of weight 1: below the threshold 32 */
	s[2 * SCL_ROW + 11] = 250;
	f.ptr[1] = s + 2 * SCL_ROW + 10;
	f.frac[1] = 0x11;
	/* a quarter each way into a 0/255 corner: (9*0 + 3*255 + 3*0 + 1*255)*16/256 */
	s[10] = 0;
	s[11] = 255;
	s[SCL_ROW + 10] = 0;
	s[SCL_ROW + 11] = 255;
	f.ptr[2] = s + 10;
	f.frac[2] = 0x40;
	/* the very last byte: its neighbours lie past the end and count as empty */
	s[4 * SCL_ROW - 1] = 77;
	f.ptr[3] = s + 4 * SCL_ROW - 1;
	f.frac[3] = 0x00;
	scan_converter_convert(&f.cfg[0], &f.t, f.fb);
	UC_EQ_INT(f.fb[0], f.lut[150]);
	UC_EQ_INT(f.fb[1], f.lut[0]);
	UC_EQ_INT(f.fb[2], f.lut[63]);
	UC_EQ_INT(f.fb[3], f.lut[77]);
	UC_EQ_INT(f.fb[4], 0);

	/* without interpolation the sample itself */
	f.cfg[0].interpolation = 0;
	scan_converter_convert(&f.cfg[0], &f.t, f.fb);
	UC_EQ_INT(f.fb[0], f.lut[100]);
	UC_EQ_INT(f.fb[1], f.lut[0]);
	fixture_free(&f);

	/*
	 * A window addressing far more samples than the memory holds: every
	 * table entry stays inside it and converting reads nothing past it
	 * (the guard page would fault).
	 */
	fixture_init(&f, 64 * 1024 + 1);
	f.cfg[0].sfy = 8000;
	f.cfg[0].myMax = 100000;
	scan_converter_build_lut(f.cfg, &f.t);
	scan_converter_build_colour_lut(&f.cfg[0], f.lut);
	{
		int inside = 1, n = 0;

		for (i = 0; i < SCL_PIXELS; i++) {
			if (!f.ptr[i])
				continue;
			n++;
			if (f.ptr[i] < f.t.sl_mem || f.ptr[i] >= f.t.sl_mem + f.t.sl_size)
				inside = 0;
		}
		UC_CHECK(inside && n > 0, "pointers outside the sample memory (%d mapped)", n);
	}
	memset((uint8_t *)f.t.sl_mem, 0x80, f.t.sl_size);
	scan_converter_convert(&f.cfg[0], &f.t, f.fb);
	fixture_free(&f);
}

/*
 * Bands of rows converted one by one give the whole frame, and a band
 * writes its own rows only (the frame path converts bands in parallel).
 */
static void test_conversion_bands(void)
{
	static const unsigned int cuts[] = { 0, 1, 191, 384, 767, 768 };
	struct fixture f;
	uint32_t *whole;
	size_t i;
	unsigned int k;
	int same = 1, outside = 0;

	fixture_init(&f, 2 * SCL_SPAN);
	whole = calloc(SCL_PIXELS, sizeof(*whole));
	if (!whole) {
		perror("whole");
		exit(2);
	}
	for (i = 0; i < f.t.sl_size; i++)
		((uint8_t *)f.t.sl_mem)[i] = (uint8_t)(i * 7 + i / SCL_ROW);
	scan_converter_build_lut(f.cfg, &f.t);
	scan_converter_build_colour_lut(&f.cfg[0], f.lut);
	scan_converter_convert(&f.cfg[0], &f.t, whole);

	memset(f.fb, 0xA5, SCL_PIXELS * sizeof(*f.fb));
	scan_converter_convert_rows(&f.cfg[0], &f.t, f.fb, 191, 193);
	for (i = 0; i < SCL_PIXELS; i++) {
		int in_band = i >= 191 * SCL_DISP_W && i < 384 * SCL_DISP_W;

		if (in_band && f.fb[i] != whole[i])
			same = 0;
		if (!in_band && f.fb[i] != 0xA5A5A5A5u)
			outside++;
	}
	UC_CHECK(same, "band 191..383 differs from the whole frame");
	UC_EQ_INT(outside, 0);

	/* uneven bands, the last one asking for more rows than are left */
	memset(f.fb, 0xA5, SCL_PIXELS * sizeof(*f.fb));
	for (k = 0; k + 1 < sizeof(cuts) / sizeof(cuts[0]); k++)
		scan_converter_convert_rows(&f.cfg[0], &f.t, f.fb, cuts[k],
					    k + 2 == sizeof(cuts) / sizeof(cuts[0]) ?
					    1000 : cuts[k + 1] - cuts[k]);
	/* past the display nothing is written */
	scan_converter_convert_rows(&f.cfg[0], &f.t, f.fb, SCL_DISP_H, 5);
	UC_CHECK(memcmp(f.fb, whole, SCL_PIXELS * sizeof(*f.fb)) == 0,
		 "bands differ from the whole frame");
	free(whole);
	fixture_free(&f);
}

/* The numbers and layouts are the interface with the application. */
static void test_interface(void)
{
	UC_EQ_INT(REGISTER_TASK_IOCTL, 0x40087272u);
	UC_EQ_INT(IP_MEM_SIZE_IOCTL, 0x80047369u);
	UC_EQ_INT(IRQ_ACCUMULATED_IOCTL, 0x8004736Au);
	UC_EQ_INT(WCFG_UPDATE_IOCTL, 0x40087575u);
	UC_EQ_INT(WCFG_BOUNDING_IOCTL, 0x80087572u);
	UC_EQ_INT(sizeof(struct WinConfig), 92);
	UC_EQ_INT(sizeof(struct BoundingPoly), 48);
	UC_EQ_INT(offsetof(struct WinConfig, gamma), 22 * 4);
	UC_EQ_INT(offsetof(struct WinConfig, validTh), 14 * 4);
	UC_EQ_INT(offsetof(struct BoundingPoly, bottomRight_y1), 11 * 4);
}

int main(void)
{
	test_interface();
	test_mul_div();
	test_trig();
	test_gamma();
	test_colour_lut();
	test_linear_window();
	test_sector_window();
	test_conversion();
	test_conversion_bands();
	return uc_finish("test_varnisk_core");
}
