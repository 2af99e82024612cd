/* SPDX-License-Identifier: GPL-2.0 */
/* ulmaro_core.h - kernel-free packet and command rules of the trackpad driver */
#ifndef ULMARO_CORE_H
#define ULMARO_CORE_H

#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stdint.h>
#include <stdbool.h>
typedef uint8_t u8;
#endif

/* Trackpad registers (8 bit). */
enum ulmaro_reg {
	ULMARO_REG_VERSION = 0,
	ULMARO_REG_STATUS = 2,
	ULMARO_REG_RESET = 3,		/* 1 resets, 0 powers up */
	ULMARO_REG_MODE = 4,		/* data reading mode: 1 */
	ULMARO_REG_Z_IDLE = 10,
	ULMARO_REG_FLAGS = 16,
	ULMARO_REG_DX = 17,
	ULMARO_REG_DY = 18,
};

#define ULMARO_VERSION		7
#define ULMARO_FLAG_LEFT	0x01
#define ULMARO_FLAG_X_SIGN	0x10
#define ULMARO_FLAG_Y_SIGN	0x20

/* Command bytes of the 4-byte SPI frames; 0xfb fills the rest. */
#define ULMARO_CMD_READ		0xa0
#define ULMARO_CMD_WRITE	0x80
#define ULMARO_FILL		0xfb
#define ULMARO_FRAME_LEN	4

void ulmaro_read_frame(u8 reg, u8 frame[ULMARO_FRAME_LEN]);
void ulmaro_write_frame(u8 reg, u8 val, u8 frame[ULMARO_FRAME_LEN]);
/* The register value is the fourth byte clocked back. */
u8 ulmaro_read_value(const u8 frame[ULMARO_FRAME_LEN]);

struct ulmaro_packet {
	bool motion;	/* dx or dy non-zero: x and y are valid, no button */
	int x;
	int y;		/* inverted: positive is towards the user */
	bool left;	/* only meaningful without motion */
};

/*
 * Decodes one packet: X is 9-bit two's complement (flag bit 4 as sign),
 * Y likewise (flag bit 5) and then negated. The button is reported only in
 * packets without motion.
 */
void ulmaro_decode(u8 flags, u8 dx, u8 dy, struct ulmaro_packet *pkt);

#endif /* ULMARO_CORE_H */
