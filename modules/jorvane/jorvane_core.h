/* SPDX-License-Identifier: GPL-2.0 */
/* jorvane_core.h - kernel-free decode of the bitstream build-time register */
#ifndef JORVANE_CORE_H
#define JORVANE_CORE_H

#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stdint.h>
#endif

/* "MM/DD/20YY-hh:mm:ss" and its NUL. */
#define JORVANE_DATE_LEN 20

struct jorvane_date {
	unsigned int day;	/* bits 31..27 */
	unsigned int month;	/* bits 26..23 */
	unsigned int year;	/* bits 22..17, years after 2000 */
	unsigned int hour;	/* bits 16..12 */
	unsigned int minute;	/* bits 11..6 */
	unsigned int second;	/* bits 5..0 */
};

void jorvane_decode(uint32_t reg, struct jorvane_date *d);

/* Formats month first: "%02d/%02d/20%02d-%02d:%02d:%02d" (month, day, year, ...). */
void jorvane_format(uint32_t reg, char out[JORVANE_DATE_LEN]);

#endif /* JORVANE_CORE_H */
