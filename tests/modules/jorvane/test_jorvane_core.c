// SPDX-License-Identifier: GPL-2.0
/* test_jorvane_core.c - build-time register decode and text against the C library's formatting */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "jorvane_core.h"
#include "unitcheck.h"

#define PACK(day, month, year, hour, min, sec)                                  \
	((uint32_t)(day) << 27 | (uint32_t)(month) << 23 | (uint32_t)(year) << 17 | \
	 (uint32_t)(hour) << 12 | (uint32_t)(min) << 6 | (uint32_t)(sec))

int main(void)
{
	static const struct {
		uint32_t reg;
		const char *text;
	} cases[] = {
		/* day 15, month 4, year 45, 03:03:33: month comes first */
		{ PACK(15, 4, 45, 3, 3, 33), "04/15/2045-03:03:33" },
		{ PACK(31, 12, 63, 23, 59, 59), "12/31/2063-23:59:59" },
		{ 0, "00/00/2000-00:00:00" },
		{ 0xFFFFFFFF, "15/31/2063-31:63:63" },
	};
	char out[JORVANE_DATE_LEN + 4];
	char want[64];
	unsigned int i;

	for (i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		memset(out, 'X', sizeof(out));
		jorvane_format(cases[i].reg, out);
		UC_CHECK(strcmp(out, cases[i].text) == 0, "0x%08X: got '%s', want '%s'",
			 cases[i].reg, out, cases[i].text);
		UC_CHECK(out[JORVANE_DATE_LEN] == 'X', "wrote past the 20-byte text");
	}

	/* Every register value formats exactly as "%02d/%02d/20%02d-%02d:%02d:%02d". */
	srand(7);
	for (i = 0; i < 20000; i++) {
		uint32_t reg = (uint32_t)rand() << 16 ^ (uint32_t)rand();
		snprintf(want, sizeof(want), "%02d/%02d/20%02d-%02d:%02d:%02d",
			 (int)((reg >> 23) & 0xf), (int)(reg >> 27), (int)((reg >> 17) & 0x3f),
			 (int)((reg >> 12) & 0x1f), (int)((reg >> 6) & 0x3f), (int)(reg & 0x3f));
		jorvane_format(reg, out);
		if (strcmp(out, want) != 0) {
			UC_CHECK(0, "0x%08X: got '%s', want '%s'", reg, out, want);
			break;
		}
		UC_EQ_INT(strlen(out), JORVANE_DATE_LEN - 1);
	}
	return uc_finish("jorvane_core");
}
