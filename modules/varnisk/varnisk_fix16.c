// SPDX-License-Identifier: GPL-2.0
/* varnisk_fix16.c - Q16.16 multiply, divide, atan2, sine and cosine without floating point */
#include "varnisk_fix16.h"

/* Rounds to nearest; 0x80000000 when the product does not fit in Q16.16. */
fix16_t varnisk_fix16_mul(fix16_t a, fix16_t b)
{
	int64_t product = (int64_t)a * b;
	/* bits 47..63 must all equal the sign for the result to fit */
	uint32_t upper = (uint32_t)(product >> 47);

	if (product < 0) {
		if (~upper)
			return fix16_overflow;
		/* so that rounding is symmetric around zero */
		product--;
	} else if (upper) {
		return fix16_overflow;
	}

	return (fix16_t)((product >> 16) + ((product & 0x8000) >> 15));
}

/*
 * Long division computing (a << 17) / b in 32-bit steps, then rounding by
 * the extra bit; b = 0 and quotients that do not fit give 0x80000000.
 */
fix16_t varnisk_fix16_div(fix16_t a, fix16_t b)
{
	uint32_t remainder, divider, quotient = 0;
	int bit_pos = 17;
	fix16_t result;

	if (b == 0)
		return fix16_minimum;

	remainder = a >= 0 ? (uint32_t)a : -(uint32_t)a;
	divider = b >= 0 ? (uint32_t)b : -(uint32_t)b;

	/* a large divisor: a first approximation keeps the loop short */
	if (divider & 0xFFF00000u) {
		uint32_t shifted_div = (divider >> 17) + 1;

		quotient = remainder / shifted_div;
		remainder -= (uint32_t)(((uint64_t)quotient * divider) >> 17);
	}

	/* trailing zero nibbles of the divisor only cost iterations */
	while (!(divider & 0xF) && bit_pos >= 4) {
		divider >>= 4;
		bit_pos -= 4;
	}

	while (remainder && bit_pos >= 0) {
		int shift = __builtin_clz(remainder);
		uint32_t div;

		if (shift > bit_pos)
			shift = bit_pos;
		remainder <<= shift;
		bit_pos -= shift;

		div = remainder / divider;
		remainder = remainder % divider;
		quotient += div << bit_pos;

		if (div & ~(0xFFFFFFFFu >> bit_pos))
			return fix16_overflow;

		remainder <<= 1;
		bit_pos--;
	}

	/* the quotient carries one extra bit: round it off */
	quotient++;
	result = (fix16_t)(quotient >> 1);

	if ((a ^ b) & 0x80000000)
		result = -result;

	return result;
}

/*
 * Third-order polynomial in r = (x - |y|) / (x + |y|); good to about 0.01 rad,
 * enough for scan-line addressing in sixteenths of a line.
 */
fix16_t varnisk_fix16_atan2(fix16_t y, fix16_t x)
{
	fix16_t mask = y >> 31;
	fix16_t abs_y = (y + mask) ^ mask;
	fix16_t r, r_3, angle;

	if (x >= 0) {
		r = varnisk_fix16_div(x - abs_y, x + abs_y);
		r_3 = varnisk_fix16_mul(varnisk_fix16_mul(r, r), r);
		angle = varnisk_fix16_mul(12864, r_3) - varnisk_fix16_mul(64336, r) + PI_DIV_4;
	} else {
		r = varnisk_fix16_div(x + abs_y, abs_y - x);
		r_3 = varnisk_fix16_mul(varnisk_fix16_mul(r, r), r);
		angle = varnisk_fix16_mul(12864, r_3) - varnisk_fix16_mul(64336, r) + THREE_PI_DIV_4;
	}

	if (y < 0)
		angle = -angle;

	return angle;
}

/* Taylor series to the eleventh power after folding into -pi..pi. */
fix16_t varnisk_fix16_sin(fix16_t angle)
{
	fix16_t t = angle % (fix16_pi << 1);
	fix16_t t_sq, out;

	if (t > fix16_pi)
		t -= fix16_pi << 1;
	else if (t < -fix16_pi)
		t += fix16_pi << 1;

	t_sq = varnisk_fix16_mul(t, t);
	out = t;
	t = varnisk_fix16_mul(t, t_sq);
	out -= t / 6;
	t = varnisk_fix16_mul(t, t_sq);
	out += t / 120;
	t = varnisk_fix16_mul(t, t_sq);
	out -= t / 5040;
	t = varnisk_fix16_mul(t, t_sq);
	out += t / 362880;
	t = varnisk_fix16_mul(t, t_sq);
	out -= t / 39916800;

	return out;
}

/* cos(a) = sin(a + pi/2); 102943 = pi/2 × 65536 */
fix16_t varnisk_fix16_cos(fix16_t angle)
{
	return varnisk_fix16_sin(angle + 102943);
}
