// SPDX-License-Identifier: GPL-2.0
/* sennic_core.c - kernel-free IPI message coding and checks of the R5_1 idle-detection exchange */
#include "sennic_core.h"

#ifndef __KERNEL__
#include <string.h>
#else
#include <linux/string.h>
#endif

// Encodes commands for the R5, decodes its messages and checks states and sizes, with no hardware
// access and no shared state. A command is packed from a word array into 32 little-endian bytes.
// An incoming message is sorted into a response, an event or something to ignore, and the caller
// acts on the filled-in struct. The other functions are plain predicates to be asked before a
// state is requested or weights are copied.
static const char sennic_refusal_text[] =
	"state_id not user-settable (only 0/1/2 accepted)";

uint32_t sennic_le32(const uint8_t *p)
{
	return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
	       (uint32_t)p[3] << 24;
}

void sennic_put_le32(uint8_t *p, uint32_t v)
{
	p[0] = v & 0xff;
	p[1] = (v >> 8) & 0xff;
	p[2] = (v >> 16) & 0xff;
	p[3] = (v >> 24) & 0xff;
}

uint32_t sennic_msg_sig_bit(uint32_t msg)
{
	/* Same bit values as the IP's interrupt word, so one handler serves both. */
	switch (msg) {
	case SENNIC_MSG_CAPTURE_READY:
		return 0x4000;
	case SENNIC_MSG_IDLE:
		return 0x200;
	case SENNIC_MSG_ACTIVE:
		return 0x400;
	case SENNIC_MSG_FRAME_ERR_SET:
		return 0x1000000;
	case SENNIC_MSG_FRAME_ERR_CLEAR:
		return 0x2000000;
	default:
		return 0;
	}
}

void sennic_rx_decode(const uint8_t *data, size_t len, struct sennic_rx *rx)
{
	size_t n, i;

	// Clearing the record first means an ignored or short message leaves zeros, not stale stack
	// bytes.
	memset(rx, 0, sizeof(*rx));
	rx->kind = SENNIC_RX_IGNORE;
	rx->idle = -1;
	if (!data || len < 4)
		return;

	rx->msg = sennic_le32(data);
	if (rx->msg == SENNIC_MSG_RESPONSE && len >= 8) {
		rx->kind = SENNIC_RX_RESPONSE;
		rx->status = (int32_t)sennic_le32(data + 4);
		// Whole words after the number and status: 32 bytes give 8 - 2 = 6, and 8 to 11 bytes give
		// 0.
		n = len / 4 - 2;
		if (n > SENNIC_RESP_EXTRA)
			n = SENNIC_RESP_EXTRA;
		rx->n_extra = (uint32_t)n;
		for (i = 0; i < n; i++)
			rx->extra[i] = sennic_le32(data + 8 + 4 * i);
		/* The same bytes read as text: the R5's reason on a failure. */
		memcpy(rx->text, data + 8, n * 4);
		// At most 24 text bytes precede this index, and a shorter text already ends in the zeros
		// set above.
		rx->text[SENNIC_MSG_TEXT] = '\0';
		return;
	}
	// A response shorter than 8 bytes also ends up here and stays ignored.
	if (rx->msg < SENNIC_MSG_CAPTURE_READY || rx->msg > SENNIC_MSG_FRAME_ERR_CLEAR ||
	    rx->msg == SENNIC_MSG_RESPONSE)
		return;

	rx->kind = SENNIC_RX_EVENT;
	rx->sig_bit = sennic_msg_sig_bit(rx->msg);
	if (rx->msg == SENNIC_MSG_IDLE)
		rx->idle = 1;
	else if (rx->msg == SENNIC_MSG_ACTIVE)
		rx->idle = 0;
}

void sennic_build_cmd(uint8_t out[SENNIC_CMD_BYTES], uint32_t cmd,
		      const uint32_t *args)
{
	int i;

	sennic_put_le32(out, cmd);
	for (i = 0; i < SENNIC_CMD_ARGS; i++)
		sennic_put_le32(out + 4 + 4 * i, args ? args[i] : 0);
}

void sennic_pack_param(uint32_t args[SENNIC_CMD_ARGS], uint32_t id,
		       const uint8_t *bytes, uint32_t n)
{
	uint8_t raw[SENNIC_CMD_ARGS * 4 - 4];
	int i;

	memset(raw, 0, sizeof(raw));
	if (n > sizeof(raw))
		n = sizeof(raw);
	if (n)
		memcpy(raw, bytes, n);
	args[0] = id;
	for (i = 1; i < SENNIC_CMD_ARGS; i++)
		args[i] = sennic_le32(raw + 4 * (i - 1));
}

void sennic_unpack_extra(uint8_t *out, const uint32_t extra[SENNIC_RESP_EXTRA],
			 uint32_t n)
{
	uint8_t raw[SENNIC_RESP_EXTRA * 4];
	int i;

	for (i = 0; i < SENNIC_RESP_EXTRA; i++)
		sennic_put_le32(raw + 4 * i, extra[i]);
	if (n > sizeof(raw))
		n = sizeof(raw);
	memcpy(out, raw, n);
}

bool sennic_state_settable(uint32_t state_id)
{
	return state_id <= 2;
}

void sennic_state_refusal(char errmsg[SENNIC_MSG_TEXT])
{
	// The text is longer than 24 characters, so the copy stays inside it and ends at "state_id not
	// user-settab".
	memcpy(errmsg, sennic_refusal_text, SENNIC_MSG_TEXT);
}

bool sennic_weights_state_ok(uint32_t r5_state)
{
	return r5_state == 0 || r5_state == 6;
}

bool sennic_state_is_quiet(uint32_t r5_state)
{
	/* dormant, loading weights, without weights */
	return r5_state == 0 || r5_state == 3 || r5_state == 6;
}

bool sennic_weights_size_ok(uint32_t size)
{
	return size >= SENNIC_WEIGHTS_MIN && size <= SENNIC_WEIGHTS_MAX;
}

enum sennic_payload_check sennic_weights_payload(uint32_t size, uint32_t offset,
						 uint32_t payload_size,
						 uint32_t *copy_len)
{
	uint32_t left;

	*copy_len = 0;
	// Refusing offset == size too keeps the subtraction below at 1 or more. Size 1000, offset 24
	// and payload 2000 give left = 976, which becomes the copy length.
	if (offset >= size)
		return SENNIC_PAYLOAD_BAD_OFFSET;
	if (payload_size > SENNIC_BTCM_SIZE)
		return SENNIC_PAYLOAD_BAD_SIZE;
	left = size - offset;
	*copy_len = payload_size < left ? payload_size : left;
	return SENNIC_PAYLOAD_OK;
}
