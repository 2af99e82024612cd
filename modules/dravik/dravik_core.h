/* SPDX-License-Identifier: GPL-2.0 */
/* dravik_core.h - kernel-free checks and wrap arithmetic of the R5 log ring */
#ifndef DRAVIK_CORE_H
#define DRAVIK_CORE_H

#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stdint.h>
#endif

/* Header at offset 0 of the region; the ring bytes follow at offset 20. */
#define DRAVIK_HDR_READ_POINTER		0
#define DRAVIK_HDR_WRITE_POINTER	4
#define DRAVIK_HDR_BUFFER_SIZE		8
#define DRAVIK_HDR_R5_STATUS		12
#define DRAVIK_HDR_BUFFER		16
#define DRAVIK_HDR_BYTES		20

/* The header as the R5 left it; pointers are R5-side addresses. */
struct dravik_ring_hdr {
	uint32_t read_pointer;
	uint32_t write_pointer;
	uint32_t buffer_size;
	uint32_t r5_status;
	uint32_t buffer;
};

/* One run of ring bytes [first, first + len). */
struct dravik_span {
	uint32_t first;
	uint32_t len;
};

/*
 * Plans a read of at most 'max' pending bytes in ring order. The R5 writes
 * the header, so it is checked before use: the ring must be non-empty in
 * size, fit the 'ring_room' bytes mapped after the header, and both indexes
 * (pointer - buffer) must lie inside it. Returns the number of spans (0 for
 * an empty ring, at most 2 when the text wraps) with the read pointer that
 * follows the planned bytes, or -1 when the header is not consistent.
 */
int dravik_ring_plan(const struct dravik_ring_hdr *hdr, uint32_t ring_room,
		     uint32_t max, struct dravik_span spans[2],
		     uint32_t *new_read_pointer);

#endif /* DRAVIK_CORE_H */
