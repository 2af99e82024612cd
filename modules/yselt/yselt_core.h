/* SPDX-License-Identifier: GPL-2.0 */
/* yselt_core.h - kernel-free register plan and mapping check of the frame-buffer compositor */
#ifndef YSELT_CORE_H
#define YSELT_CORE_H

#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stdint.h>
#endif

/* The compositor's registers, byte offsets in its block. */
#define YSELT_REG_CONTROL		0x000
#define YSELT_CONTROL_MULTI_NV12	0x8	/* bit 3: several NV12 buffers */
#define YSELT_REG_NV12_START_LO		0x020
#define YSELT_REG_NV12_START_HI		0x024
#define YSELT_REG_NV12_END_LO		0x028
#define YSELT_REG_NV12_END_HI		0x02C
#define YSELT_REG_CINE_STRIDE		0x044
#define YSELT_REG_CINE_START_LO		0x210
#define YSELT_REG_CINE_START_HI		0x214
#define YSELT_REG_CINE_END_LO		0x218
#define YSELT_REG_CINE_END_HI		0x21C
#define YSELT_REG_CINE_FRAME_SIZE	0x220

/* A cine-loop frame is 1024 x 768 bytes with a 1024-byte line stride. */
#define YSELT_CINE_STRIDE	1024
#define YSELT_CINE_FRAME_SIZE	0xC0000
/* One 1024 x 768 NV12 frame (luma plus half-size chroma). */
#define YSELT_NV12_ONE_FRAME	0x120000

struct yselt_reg_write {
	uint32_t off;
	uint32_t val;
};

#define YSELT_CINE_WRITES 6

/* The writes that program the cine-loop region [start, end]; addresses carry 48 bits. */
void yselt_cine_plan(uint64_t start, uint64_t end,
		     struct yselt_reg_write w[YSELT_CINE_WRITES]);

/* The NV12 start address the IP was built with, from registers 0x24 (high) and 0x20. */
uint64_t yselt_nv12_ip_start(uint32_t hi, uint32_t lo);

/* Size of an inclusive region, as the 32-bit value the ioctls report. */
uint32_t yselt_region_size(uint64_t start, uint64_t end);

enum yselt_map_check {
	YSELT_MAP_OK,
	YSELT_MAP_OUT_OF_RANGE,		/* past the register block's size */
	YSELT_MAP_OUT_OF_MEMORY,	/* past the resource's end */
};

/*
 * Checks a mapping of 'size' bytes at page 'pgoff' (pages of 1 << page_shift
 * bytes) of a block of 'block_size' bytes whose resource is [mem_start,
 * mem_end]; '*offset' receives the byte offset. Overflowing offsets count as
 * out of range.
 */
enum yselt_map_check yselt_check_map(uint64_t pgoff, unsigned int page_shift,
				     uint64_t size, uint64_t block_size,
				     uint64_t mem_start, uint64_t mem_end,
				     uint64_t *offset);

#endif /* YSELT_CORE_H */
