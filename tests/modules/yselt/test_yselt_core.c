// SPDX-License-Identifier: GPL-2.0
/* test_yselt_core.c - compositor region programming and the register mapping rule */
#include "yselt_core.h"
#include "yselt_uapi.h"
#include "unitcheck.h"

// Checks the register values planned for a cine region and the rule that accepts or refuses a
// memory mapping, as arithmetic on constants. The cine test has the core fill a list of offset and
// value pairs and looks registers up by offset, so the order of the writes is not tested. The
// mapping test compares result codes and, for some calls, the byte offset handed back.
static uint32_t reg_of(const struct yselt_reg_write *w, uint32_t off)
{
	int i;

	for (i = 0; i < YSELT_CINE_WRITES; i++)
		if (w[i].off == off)
			return w[i].val;
	// No expected value equals this marker, so a register missing from the plan fails its check.
	return 0xDEADBEEF;
}

static void cine(void)
{
	static const struct {
		uint64_t start, end;
		uint32_t slo, shi, elo, ehi, size;
	} cases[] = {
		{ 0x70000000, 0x7FFFFFFF, 0x70000000, 0, 0x7FFFFFFF, 0, 0x10000000 },
		/* 48-bit addresses: bits 32..47 in the high register, nothing above. */
		{ 0xABCD12340000ULL, 0xABCD1237FFFFULL, 0x12340000, 0xABCD, 0x1237FFFF, 0xABCD,
		  0x40000 },
		{ 0xFFFF00000000ULL, 0xFFFF000FFFFFULL, 0, 0xFFFF, 0xFFFFF,
		  0xFFFF, 0x100000 },
	};
	struct yselt_reg_write w[YSELT_CINE_WRITES];
	unsigned int i;

	for (i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		yselt_cine_plan(cases[i].start, cases[i].end, w);
		UC_EQ_INT(reg_of(w, YSELT_REG_CINE_START_LO), cases[i].slo);
		UC_EQ_INT(reg_of(w, YSELT_REG_CINE_START_HI), cases[i].shi);
		UC_EQ_INT(reg_of(w, YSELT_REG_CINE_END_LO), cases[i].elo);
		UC_EQ_INT(reg_of(w, YSELT_REG_CINE_END_HI), cases[i].ehi);
		// The same for every region: 786432 is 768 strides of 1024.
		UC_EQ_INT(reg_of(w, YSELT_REG_CINE_FRAME_SIZE), 786432);
		UC_EQ_INT(reg_of(w, YSELT_REG_CINE_STRIDE), 1024);
	}
	// The end address is inclusive, so the size is the difference plus 1.
	UC_EQ_INT(yselt_region_size(0x70000000, 0x7FFFFFFF), 0x10000000);
	// The first argument supplies the bits from 32 up.
	UC_EQ_INT(yselt_nv12_ip_start(0x1, 0x80000000), 0x180000000ULL);
}

static void mapping(void)
{
	/* A 64 KiB block at 0xA0000000. */
	static const struct {
		// pgoff counts pages, and end is the resource's last byte. Page 15 of 4 KiB starts at
		// 0xF000, so 4096 bytes just fit into 0x10000 and 8192 do not. In the wrapping row
		// 0xFFFFFFFFFFFFF000 + 8192 would come out as 0x1000, a small value.
		const char *name;
		uint64_t pgoff, size, block, end;
		enum yselt_map_check res;
	} cases[] = {
		{ "8 KiB at 0", 0, 8192, 0x10000, 0xA000FFFF, YSELT_MAP_OK },
		{ "whole block", 0, 0x10000, 0x10000, 0xA000FFFF, YSELT_MAP_OK },
		{ "last page", 15, 4096, 0x10000, 0xA000FFFF, YSELT_MAP_OK },
		{ "one page beyond", 16, 4096, 0x10000, 0xA000FFFF, YSELT_MAP_OUT_OF_RANGE },
		{ "ends one page beyond", 15, 8192, 0x10000, 0xA000FFFF, YSELT_MAP_OUT_OF_RANGE },
		{ "offset overflows", ~0ULL >> 10, 4096, 0x10000, 0xA000FFFF,
		  YSELT_MAP_OUT_OF_RANGE },
		{ "offset plus size wraps", (~0ULL >> 12), 8192, ~0ULL, ~0ULL,
		  YSELT_MAP_OUT_OF_RANGE },
		{ "resource shorter than block", 0, 0x10000, 0x10000, 0xA0007FFF,
		  YSELT_MAP_OUT_OF_MEMORY },
	};
	unsigned int i;
	uint64_t off;

	for (i = 0; i < sizeof(cases) / sizeof(cases[0]); i++)
		UC_CHECK(yselt_check_map(cases[i].pgoff, 12, cases[i].size, cases[i].block,
					 0xA0000000, cases[i].end, &off) == cases[i].res,
			 "%s", cases[i].name);
	yselt_check_map(3, 12, 4096, 0x10000, 0xA0000000, 0xA000FFFF, &off);
	UC_EQ_INT(off, 3 * 4096);

	/* 64 KiB pages: page 1 already lies beyond a 64 KiB block */
	UC_EQ_INT(yselt_check_map(1, 16, 4096, 0x10000, 0xA0000000, 0xA000FFFF, &off),
		  YSELT_MAP_OUT_OF_RANGE);
	// The offset is stored for a refused page too: 1 << 16.
	UC_EQ_INT(off, 0x10000);
	UC_EQ_INT(yselt_check_map(0, 16, 0x10000, 0x10000, 0xA0000000, 0xA000FFFF, &off),
		  YSELT_MAP_OK);
	UC_EQ_INT(yselt_check_map(~0ULL >> 14, 16, 4096, 0x10000, 0, ~0ULL, &off),
		  YSELT_MAP_OUT_OF_RANGE);
}

int main(void)
{
	UC_EQ_INT(IP_MEM_SIZE_IOCTL, 0x80047369);
	UC_EQ_INT(NV12_BUFFER_SIZE_IOCTL, 0x8004736E);
	UC_EQ_INT(SCONV_BUFFER_SIZE_IOCTL, 0x80047373);
	cine();
	mapping();
	return uc_finish("yselt_core");
}
