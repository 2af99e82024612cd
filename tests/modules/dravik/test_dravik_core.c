// SPDX-License-Identifier: GPL-2.0
/* test_dravik_core.c - R5 log ring read plan: worked cases, header checks and a model comparison */
#include <stdlib.h>
#include <string.h>

#include "dravik_core.h"
#include "dravik_uapi.h"
#include "unitcheck.h"

/* R5-side address of the first ring byte; any value works, 0 would hide mistakes. */
#define BUF 0x3ED00014u

// Takes indexes but stores addresses, as the header's pointers do: hdr(16, 14, 3) gives a read
// pointer of BUF + 14 and a write pointer of BUF + 3.
static struct dravik_ring_hdr hdr(uint32_t size, uint32_t ri, uint32_t wi)
{
	struct dravik_ring_hdr h = { BUF + ri, BUF + wi, size, 0, BUF };

	return h;
}

/* The byte-at-a-time reading the R5 side was designed against. */
static uint32_t model_read(struct dravik_ring_hdr *h, const uint8_t *ring,
			   uint32_t count, uint8_t *out)
{
	uint32_t n = 0, ri = h->read_pointer - h->buffer, wi = h->write_pointer - h->buffer;

	// Equal indexes mean empty, so a ring never holds more than size - 1 bytes.
	if (ri == wi)
		return 0;
	if (ri < wi) {
		while (n < count && ri < wi) {
			out[n++] = ring[ri++];
			// The stored pointer wraps as soon as the last byte is taken: with size 16, reading
			// index 15 stores index 0, never 16.
			h->read_pointer = ri < h->buffer_size ? h->buffer + ri : h->buffer;
		}
		return n;
	}
	while (n < count && ri < h->buffer_size) {
		out[n++] = ring[ri++];
		h->read_pointer = ri < h->buffer_size ? h->buffer + ri : h->buffer;
	}
	// Also reached when count ran out in the tail; n == count then keeps the loop below from
	// running, and the read pointer stays where the tail left it.
	ri = 0;
	while (n < count && wi > 0 && ri < wi) {
		out[n++] = ring[ri++];
		h->read_pointer = h->buffer + ri;
	}
	return n;
}

static void plan_cases(void)
{
	static const struct {
		const char *name;
		uint32_t size, ri, wi, max;
		int spans;
		uint32_t first0, len0, first1, len1;
		uint32_t new_ri;
	} cases[] = {
		{ "empty ring", 16, 5, 5, 100, 0, 0, 0, 0, 0, 5 },
		{ "count 0", 16, 0, 10, 0, 0, 0, 0, 0, 0, 0 },
		/* size 16, read at 14, write at 3: indexes 14, 15, 0, 1, 2 */
		{ "wrapping text", 16, 14, 3, 100, 2, 14, 2, 0, 3, 3 },
		{ "2 of 10 pending", 16, 0, 10, 2, 1, 0, 2, 0, 0, 2 },
		{ "all pending, no wrap", 16, 3, 9, 100, 1, 3, 6, 0, 0, 9 },
		{ "tail up to the end, writer at 0", 16, 10, 0, 100, 1, 10, 6, 0, 0, 0 },
		{ "last byte wraps the pointer", 16, 14, 3, 2, 1, 14, 2, 0, 0, 0 },
		{ "one byte of the tail", 16, 14, 3, 1, 1, 14, 1, 0, 0, 15 },
		{ "head cut by count", 16, 14, 3, 4, 2, 14, 2, 0, 2, 2 },
		{ "full-but-one ring", 16, 1, 0, 100, 1, 1, 15, 0, 0, 0 },
	};
	unsigned int i;

	for (i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		struct dravik_ring_hdr h = hdr(cases[i].size, cases[i].ri, cases[i].wi);
		// No case expects 99, so a span that is counted but never filled in cannot match by
		// chance.
		struct dravik_span sp[2] = { { 99, 99 }, { 99, 99 } };
		uint32_t rp = 0;
		int n = dravik_ring_plan(&h, 1024, cases[i].max, sp, &rp);

		UC_CHECK(n == cases[i].spans, "%s: %d spans, want %d", cases[i].name, n,
			 cases[i].spans);
		// Only spans the plan returned are compared; the zeros in the table for the others are
		// placeholders.
		if (n >= 1)
			UC_CHECK(sp[0].first == cases[i].first0 && sp[0].len == cases[i].len0,
				 "%s: span 0 (%u,%u)", cases[i].name, sp[0].first, sp[0].len);
		if (n == 2)
			UC_CHECK(sp[1].first == cases[i].first1 && sp[1].len == cases[i].len1,
				 "%s: span 1 (%u,%u)", cases[i].name, sp[1].first, sp[1].len);
		// Checked with no spans too: an empty ring must still hand back the current read pointer,
		// index 5 in the first case.
		UC_CHECK(rp == BUF + cases[i].new_ri, "%s: read pointer index %d, want %u",
			 cases[i].name, (int)(rp - BUF), cases[i].new_ri);
	}
}

static void header_checks(void)
{
	static const struct {
		const char *name;
		struct dravik_ring_hdr h;
		uint32_t room;
	} bad[] = {
		{ "size 0", { BUF, BUF, 0, 0, BUF }, 1024 },
		{ "size beyond the mapping", { BUF, BUF + 1, 2048, 0, BUF }, 1024 },
		{ "read index past size", { BUF + 16, BUF + 1, 16, 0, BUF }, 1024 },
		{ "write index past size", { BUF, BUF + 400, 16, 0, BUF }, 1024 },
		{ "read pointer below buffer", { BUF - 1, BUF + 1, 16, 0, BUF }, 1024 },
		{ "write pointer below buffer", { BUF, BUF - 4, 16, 0, BUF }, 1024 },
	};
	unsigned int i;

	for (i = 0; i < sizeof(bad) / sizeof(bad[0]); i++) {
		struct dravik_span sp[2];
		// No row has 7 as its read pointer, so the check below also proves that a refused header
		// still gets its own read pointer stored in rp.
		uint32_t rp = 7;

		UC_CHECK(dravik_ring_plan(&bad[i].h, bad[i].room, 100, sp, &rp) == -1,
			 "%s: accepted", bad[i].name);
		UC_CHECK(rp == bad[i].h.read_pointer, "%s: read pointer changed", bad[i].name);
	}
	/* The ring may fill the mapping exactly. */
	{
		// Size equals room here. Index 1023 is the one-byte tail and indexes 0 and 1 are the head,
		// hence two spans.
		struct dravik_ring_hdr h = hdr(1024, 1023, 2);
		struct dravik_span sp[2];
		uint32_t rp;

		UC_EQ_INT(dravik_ring_plan(&h, 1024, 100, sp, &rp), 2);
	}
}

/* Random writer and reader against the byte model: same bytes, same pointer. */
static void model_compare(void)
{
	// Not a power of two, so wrapping by bit mask instead of by comparison would show.
	enum { SIZE = 37 };
	uint8_t ring[SIZE], got[128], want[128];
	struct dravik_ring_hdr h = hdr(SIZE, 0, 0), m;
	uint32_t wi = 0, next = 0;
	int iter;

	srand(11);
	for (iter = 0; iter < 20000; iter++) {
		uint32_t add = (uint32_t)rand() % 20, ri = h.read_pointer - BUF, room, k;
		uint32_t count = (uint32_t)rand() % 50, n = 0, rp, wn;
		struct dravik_span sp[2];
		int spans, s;

		// One slot stays free, or a full ring would look empty: ri 0 and wi 36 give room 0, equal
		// indexes give 36.
		room = (ri + SIZE - wi - 1) % SIZE;
		for (k = 0; k < add && k < room; k++) {
			// Values repeat only after 256 bytes, so all bytes pending in the ring differ and a
			// misplaced span is noticed.
			ring[wi] = (uint8_t)next++;
			wi = (wi + 1) % SIZE;
		}
		h.write_pointer = BUF + wi;
		// The model advances the read pointer in its own copy; the plan must start from the same
		// unread header.
		m = h;
		wn = model_read(&m, ring, count, want);

		spans = dravik_ring_plan(&h, SIZE, count, sp, &rp);
		if (spans < 0) {
			UC_CHECK(0, "iteration %d: valid header refused", iter);
			return;
		}
		for (s = 0; s < spans; s++) {
			memcpy(got + n, ring + sp[s].first, sp[s].len);
			n += sp[s].len;
		}
		// Comparing the lengths first keeps memcmp within the bytes the model wrote to want.
		if (n != wn || memcmp(got, want, n) != 0 || rp != m.read_pointer) {
			UC_CHECK(0, "iteration %d: %u bytes (want %u), rp %u (want %u)", iter, n,
				 wn, rp - BUF, m.read_pointer - BUF);
			return;
		}
		// The next round reads on from here, so the indexes drift through many wrap positions; it
		// is also why a mismatch ends the test at once.
		h.read_pointer = rp;
	}
}

int main(void)
{
	UC_EQ_INT(R5_STATUS_IOCTL, 0x80047273);
	plan_cases();
	header_checks();
	model_compare();
	return uc_finish("dravik_core");
}
