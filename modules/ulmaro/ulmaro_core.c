// SPDX-License-Identifier: GPL-2.0
/* ulmaro_core.c - kernel-free packet and command rules of the trackpad driver */
#include "ulmaro_core.h"

void ulmaro_read_frame(u8 reg, u8 frame[ULMARO_FRAME_LEN])
{
	frame[0] = ULMARO_CMD_READ | reg;
	frame[1] = ULMARO_FILL;
	frame[2] = ULMARO_FILL;
	frame[3] = ULMARO_FILL;
}

void ulmaro_write_frame(u8 reg, u8 val, u8 frame[ULMARO_FRAME_LEN])
{
	frame[0] = ULMARO_CMD_WRITE | reg;
	frame[1] = val;
	frame[2] = ULMARO_FILL;
	frame[3] = ULMARO_FILL;
}

u8 ulmaro_read_value(const u8 frame[ULMARO_FRAME_LEN])
{
	return frame[3];
}

void ulmaro_decode(u8 flags, u8 dx, u8 dy, struct ulmaro_packet *pkt)
{
	pkt->motion = dx || dy;
	pkt->left = flags & ULMARO_FLAG_LEFT;
	if (!pkt->motion) {
		pkt->x = 0;
		pkt->y = 0;
		return;
	}
	pkt->x = (flags & ULMARO_FLAG_X_SIGN) ? (int)dx - 256 : (int)dx;
	pkt->y = (flags & ULMARO_FLAG_Y_SIGN) ? 256 - (int)dy : -(int)dy;
}
