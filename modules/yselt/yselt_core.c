// SPDX-License-Identifier: GPL-2.0
/* yselt_core.c - kernel-free register plan and mapping check of the frame-buffer compositor */
#include "yselt_core.h"

// Pure arithmetic for the compositor driver: it splits region addresses into register words, joins
// them again and checks mapping bounds, leaving all register access to the caller.
void yselt_cine_plan(uint64_t start, uint64_t end,
		     struct yselt_reg_write w[YSELT_CINE_WRITES])
{
	w[0].off = YSELT_REG_CINE_START_LO;
	w[0].val = (uint32_t)start;
	w[1].off = YSELT_REG_CINE_START_HI;
	w[1].val = (uint32_t)(start >> 32) & 0xFFFF;
	w[2].off = YSELT_REG_CINE_END_LO;
	w[2].val = (uint32_t)end;
	w[3].off = YSELT_REG_CINE_END_HI;
	w[3].val = (uint32_t)(end >> 32) & 0xFFFF;
	w[4].off = YSELT_REG_CINE_FRAME_SIZE;
	w[4].val = YSELT_CINE_FRAME_SIZE;
	w[5].off = YSELT_REG_CINE_STRIDE;
	w[5].val = YSELT_CINE_STRIDE;
}

uint64_t yselt_nv12_ip_start(uint32_t hi, uint32_t lo)
{
	return (uint64_t)hi << 32 | lo;
}

uint32_t yselt_region_size(uint64_t start, uint64_t end)
{
	return (uint32_t)(end - start + 1);
}

enum yselt_map_check yselt_check_map(uint64_t pgoff, unsigned int page_shift,
				     uint64_t size, uint64_t block_size,
				     uint64_t mem_start, uint64_t mem_end,
				     uint64_t *offset)
{
	uint64_t off;

	*offset = 0;
	// Tested before the shift, which would otherwise drop high bits and make a huge page number
	// look small.
	if (pgoff > (~(uint64_t)0 >> page_shift))
		return YSELT_MAP_OUT_OF_RANGE;
	off = pgoff << page_shift;
	*offset = off;
	// Comparing with the remainder avoids the sum off + size, which could wrap. In a 0x3000-byte
	// block, offset 0x2000 leaves 0x1000 bytes, so size 0x2000 is refused.
	if (off > block_size || size > block_size - off)
		return YSELT_MAP_OUT_OF_RANGE;
	if (size == 0 || mem_start + off + size - 1 > mem_end)
		return YSELT_MAP_OUT_OF_MEMORY;
	return YSELT_MAP_OK;
}
