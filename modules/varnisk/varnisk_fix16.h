/* SPDX-License-Identifier: GPL-2.0 */
/* varnisk_fix16.h - signed Q16.16 fixed-point math for the scan-converter tables */
#ifndef VARNISK_FIX16_H
#define VARNISK_FIX16_H

#include "varnisk_types.h"

/* Q16.16: 65536 = 1.0. The kernel side has no floating point. */
typedef int32_t fix16_t;

#define fix16_overflow	((fix16_t)0x80000000u)
#define fix16_minimum	((fix16_t)0x80000000u)
#define fix16_one	65536
#define fix16_pi	205887		/* pi × 65536 */
#define PI_DIV_4	51471
#define THREE_PI_DIV_4	154415

fix16_t varnisk_fix16_mul(fix16_t a, fix16_t b);
fix16_t varnisk_fix16_div(fix16_t a, fix16_t b);
fix16_t varnisk_fix16_atan2(fix16_t y, fix16_t x);
fix16_t varnisk_fix16_sin(fix16_t angle);
fix16_t varnisk_fix16_cos(fix16_t angle);

#endif /* VARNISK_FIX16_H */
