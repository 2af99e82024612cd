// SPDX-License-Identifier: GPL-2.0
/* dravik_core.c - kernel-free checks and wrap arithmetic of the R5 log ring */
#include "dravik_core.h"

int dravik_ring_plan(const struct dravik_ring_hdr *hdr, uint32_t ring_room,
		     uint32_t max, struct dravik_span spans[2],
		     uint32_t *new_read_pointer)
{
	uint32_t size = hdr->buffer_size;
	uint32_t ri = hdr->read_pointer - hdr->buffer;
	uint32_t wi = hdr->write_pointer - hdr->buffer;
	uint32_t n, done = 0;
	int count = 0;

	*new_read_pointer = hdr->read_pointer;
	if (size == 0 || size > ring_room || ri >= size || wi >= size)
		return -1;
	if (ri == wi || max == 0)
		return 0;

	if (ri < wi) {
		n = wi - ri;
		if (n > max)
			n = max;
		spans[count].first = ri;
		spans[count++].len = n;
		done = n;
	} else {
		/* The text wraps: the tail of the ring first, then from index 0. */
		n = size - ri;
		if (n > max)
			n = max;
		spans[count].first = ri;
		spans[count++].len = n;
		done = n;
		if (done < max && wi > 0) {
			n = wi;
			if (n > max - done)
				n = max - done;
			spans[count].first = 0;
			spans[count++].len = n;
			done += n;
		}
	}
	/* The pointer wraps to 'buffer' once the ring's last byte is taken. */
	if (done >= size - ri)
		*new_read_pointer = hdr->buffer + (done - (size - ri));
	else
		*new_read_pointer = hdr->buffer + ri + done;
	return count;
}
