// SPDX-License-Identifier: GPL-2.0
/* jorvane_core.c - kernel-free decode of the bitstream build-time register */
#include "jorvane_core.h"

void jorvane_decode(uint32_t reg, struct jorvane_date *d)
{
	d->day = (reg >> 27) & 0x1f;
	d->month = (reg >> 23) & 0x0f;
	d->year = (reg >> 17) & 0x3f;
	d->hour = (reg >> 12) & 0x1f;
	d->minute = (reg >> 6) & 0x3f;
	d->second = reg & 0x3f;
}

/* Every field is below 64, so two digits always suffice for "%02d". */
static char *put2(char *p, unsigned int v)
{
	*p++ = (char)('0' + v / 10);
	*p++ = (char)('0' + v % 10);
	return p;
}

void jorvane_format(uint32_t reg, char out[JORVANE_DATE_LEN])
{
	struct jorvane_date d;
	char *p = out;

	jorvane_decode(reg, &d);
	p = put2(p, d.month);
	*p++ = '/';
	p = put2(p, d.day);
	*p++ = '/';
	*p++ = '2';
	*p++ = '0';
	p = put2(p, d.year);
	*p++ = '-';
	p = put2(p, d.hour);
	*p++ = ':';
	p = put2(p, d.minute);
	*p++ = ':';
	p = put2(p, d.second);
	*p = '\0';
}
