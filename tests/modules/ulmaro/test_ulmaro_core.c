// SPDX-License-Identifier: GPL-2.0
/* test_ulmaro_core.c - trackpad packet decoding and SPI frames */
#include "unitcheck.h"
#include "ulmaro/ulmaro_core.h"

// Checks how three packet bytes become motion or button state, and how register read and write
// frames are laid out, by calling the core on fixed bytes without an SPI device.
static void test_decode(void)
{
	// Flag 0x10 makes dx negative and 0x20 dy, by subtracting 256; y then changes sign. So dy 0x02
	// with 0x20 is -254, reported as 254.
	static const struct {
		u8 flags, dx, dy;
		int motion, x, y, left;
	} cases[] = {
		{ 0x10, 0xfe, 0x03, 1, -2, -3, 0 },
		{ 0x21, 0x00, 0x02, 1, 0, 254, 1 },	/* motion: button not reported */
		{ 0x01, 0x00, 0x00, 0, 0, 0, 1 },
		{ 0x00, 0x00, 0x00, 0, 0, 0, 0 },
		{ 0x00, 0x05, 0x00, 1, 5, 0, 0 },
		{ 0x30, 0x80, 0xff, 1, -128, 1, 0 },
		{ 0x00, 0xff, 0xff, 1, 255, -255, 0 },
	};
	struct ulmaro_packet pkt;
	unsigned int i;

	for (i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		ulmaro_decode(cases[i].flags, cases[i].dx, cases[i].dy, &pkt);
		UC_CHECK(pkt.motion == cases[i].motion, "case %u motion", i);
		if (pkt.motion) {
			UC_CHECK(pkt.x == cases[i].x, "case %u x %d", i, pkt.x);
			UC_CHECK(pkt.y == cases[i].y, "case %u y %d", i, pkt.y);
		} else {
			UC_CHECK(pkt.left == cases[i].left, "case %u left", i);
		}
	}
}

static void test_frames(void)
{
	u8 f[ULMARO_FRAME_LEN];

	ulmaro_read_frame(ULMARO_REG_FLAGS, f);
	UC_EQ_INT(f[0], 0xb0);
	UC_EQ_INT(f[1], 0xfb);
	UC_EQ_INT(f[2], 0xfb);
	UC_EQ_INT(f[3], 0xfb);
	ulmaro_write_frame(ULMARO_REG_MODE, 1, f);
	UC_EQ_INT(f[0], 0x84);
	UC_EQ_INT(f[1], 0x01);
	UC_EQ_INT(f[2], 0xfb);
	UC_EQ_INT(f[3], 0xfb);
	f[3] = 0x07;
	// The reply value is the last byte; f[1] still holds 1 from the write frame.
	UC_EQ_INT(ulmaro_read_value(f), 7);
}

int main(void)
{
	test_decode();
	test_frames();
	return uc_finish("ulmaro_core");
}
