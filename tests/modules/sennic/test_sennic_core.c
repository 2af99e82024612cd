// SPDX-License-Identifier: GPL-2.0
/* test_sennic_core.c - IPI message decode and encode, parameter packing and weights checks */
#include <stddef.h>
#include <string.h>

#include "sennic_core.h"
#include "sennic_uapi.h"
#include "unitcheck.h"

static size_t msg(uint8_t *b, const uint32_t *w, size_t nwords)
{
	size_t i;

	for (i = 0; i < nwords; i++)
		sennic_put_le32(b + 4 * i, w[i]);
	return nwords * 4;
}

static void decode_events(void)
{
	static const struct {
		uint32_t msg;
		enum sennic_rx_kind kind;
		uint32_t bit;
		int idle;
	} cases[] = {
		{ 127, SENNIC_RX_IGNORE, 0, -1 },
		{ 128, SENNIC_RX_EVENT, 0x4000, -1 },
		{ 129, SENNIC_RX_EVENT, 0x200, 1 },
		{ 130, SENNIC_RX_EVENT, 0x400, 0 },
		{ 132, SENNIC_RX_EVENT, 0x1000000, -1 },
		{ 133, SENNIC_RX_EVENT, 0x2000000, -1 },
		{ 134, SENNIC_RX_IGNORE, 0, -1 },
		{ 1, SENNIC_RX_IGNORE, 0, -1 },
	};
	uint8_t b[32];
	struct sennic_rx rx;
	unsigned int i;

	for (i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		sennic_rx_decode(b, msg(b, &cases[i].msg, 1), &rx);
		UC_CHECK(rx.kind == cases[i].kind && rx.sig_bit == cases[i].bit &&
			 rx.idle == cases[i].idle, "message %u: kind %d bit 0x%x idle %d",
			 cases[i].msg, rx.kind, rx.sig_bit, rx.idle);
	}
	/* Idle and capture-ready merged into one word, as the worker sends them. */
	UC_EQ_INT(sennic_msg_sig_bit(129) | sennic_msg_sig_bit(128), 0x4200);

	/* Shorter than a word: only acknowledged. */
	b[0] = 129;
	sennic_rx_decode(b, 3, &rx);
	UC_EQ_INT(rx.kind, SENNIC_RX_IGNORE);
	sennic_rx_decode(NULL, 0, &rx);
	UC_EQ_INT(rx.kind, SENNIC_RX_IGNORE);
}

static void decode_responses(void)
{
	uint32_t w[10] = { 131, (uint32_t)-22 };
	uint8_t b[40];
	struct sennic_rx rx;

	/* A 4-byte 131 is no response: the waiting command must time out. */
	sennic_rx_decode(b, msg(b, w, 1), &rx);
	UC_EQ_INT(rx.kind, SENNIC_RX_IGNORE);

	/* 8 bytes: the status alone. */
	sennic_rx_decode(b, msg(b, w, 2), &rx);
	UC_EQ_INT(rx.kind, SENNIC_RX_RESPONSE);
	UC_EQ_INT(rx.status, -22);
	UC_EQ_INT(rx.n_extra, 0);
	UC_EQ_INT(rx.text[0], 0);

	/* A full 32-byte answer: six extra words, read as text too, cut at 24. */
	memcpy(b, "\x83\0\0\0\x02\0\0\0", 8);
	memcpy(b + 8, "weights already loadedXYZW", 24);
	sennic_rx_decode(b, 32, &rx);
	UC_EQ_INT(rx.status, 2);
	UC_EQ_INT(rx.n_extra, 6);
	UC_CHECK(strcmp(rx.text, "weights already loadedXY") == 0, "text '%s'", rx.text);
	UC_EQ_INT(rx.extra[0], sennic_le32((const uint8_t *)"weig"));

	/* Longer than the IPI buffer: still six words at most. */
	w[2] = 24;
	w[3] = 4096;
	sennic_rx_decode(b, msg(b, w, 10), &rx);
	UC_EQ_INT(rx.n_extra, 6);
	UC_EQ_INT(rx.extra[0], 24);
	UC_EQ_INT(rx.extra[1], 4096);

	/* Partial word counts: 13 bytes carry one extra word. */
	sennic_rx_decode(b, 13, &rx);
	UC_EQ_INT(rx.n_extra, 1);
}

static void encode(void)
{
	static const uint8_t want[32] = { 8, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 1 };
	const uint32_t args[7] = { 0x12345678, 1 };
	uint32_t pargs[7];
	uint8_t b[32], back[24];
	const uint8_t hyst[3] = { 5, 7, 1 };
	uint8_t all[24];
	int i;

	memset(b, 0xEE, sizeof(b));
	sennic_build_cmd(b, SENNIC_CMD_WEIGHTS_BEGIN, args);
	UC_CHECK(memcmp(b, want, sizeof(want)) == 0, "command bytes");
	sennic_build_cmd(b, SENNIC_CMD_BUFFER_DONE, NULL);
	UC_EQ_INT(sennic_le32(b), 3);
	for (i = 1; i < 8; i++)
		UC_EQ_INT(sennic_le32(b + 4 * i), 0);

	/* Hysteresis: three bytes land in the low bytes of word 2, little-endian. */
	sennic_pack_param(pargs, 3, hyst, 3);
	UC_EQ_INT(pargs[0], 3);
	UC_EQ_INT(pargs[1], 0x010705);
	for (i = 2; i < 7; i++)
		UC_EQ_INT(pargs[i], 0);

	for (i = 0; i < 24; i++)
		all[i] = (uint8_t)(i + 1);
	sennic_pack_param(pargs, 2, all, 24);
	UC_EQ_INT(pargs[6], 0x18171615);
	sennic_unpack_extra(back, pargs + 1, 24);
	UC_CHECK(memcmp(back, all, 24) == 0, "extra words unpack to the same bytes");
}

static void checks(void)
{
	static const struct {
		uint32_t size, off, psize;
		enum sennic_payload_check res;
		uint32_t copy;
	} pl[] = {
		{ 100, 24, 76, SENNIC_PAYLOAD_OK, 76 },
		{ 100, 24, 1000, SENNIC_PAYLOAD_OK, 76 },
		{ 100, 24, 10, SENNIC_PAYLOAD_OK, 10 },
		{ 100, 99, 5, SENNIC_PAYLOAD_OK, 1 },
		{ 100, 100, 1, SENNIC_PAYLOAD_BAD_OFFSET, 0 },
		{ 100, 0xFFFFFFFF, 1, SENNIC_PAYLOAD_BAD_OFFSET, 0 },
		{ 65536, 0, 65536, SENNIC_PAYLOAD_OK, 65536 },
		{ 65536, 0, 65537, SENNIC_PAYLOAD_BAD_SIZE, 0 },
	};
	char errmsg[25];
	unsigned int i;
	uint32_t copy;

	for (i = 0; i < sizeof(pl) / sizeof(pl[0]); i++) {
		enum sennic_payload_check r = sennic_weights_payload(pl[i].size, pl[i].off,
								     pl[i].psize, &copy);

		UC_CHECK(r == pl[i].res && copy == pl[i].copy,
			 "size %u offset %u payload %u: result %d copy %u", pl[i].size,
			 pl[i].off, pl[i].psize, r, copy);
	}

	UC_CHECK(!sennic_weights_size_ok(23) && sennic_weights_size_ok(24) &&
		 sennic_weights_size_ok(65536) && !sennic_weights_size_ok(65537),
		 "weights size bounds 24..65536");
	for (i = 0; i <= 7; i++) {
		UC_CHECK(sennic_state_settable(i) == (i <= 2), "state %u settable", i);
		UC_CHECK(sennic_weights_state_ok(i) == (i == 0 || i == 6), "weights in state %u", i);
		UC_CHECK(sennic_state_is_quiet(i) == (i == 0 || i == 3 || i == 6),
			 "state %u quiet", i);
	}

	memset(errmsg, 'Z', sizeof(errmsg));
	sennic_state_refusal(errmsg);
	UC_CHECK(memcmp(errmsg, "state_id not user-settab", 24) == 0, "refusal text");
	UC_CHECK(errmsg[24] == 'Z', "refusal text wrote a 25th byte");
}

/* The ioctl numbers and record layouts are the application's ABI. */
static void abi(void)
{
	static const struct {
		const char *name;
		unsigned long got, want;
	} codes[] = {
		{ "SET_PID", SET_PID, 0x40043500 },
		{ "SET_STATE", SET_STATE, 0xC01C3501 },
		{ "GET_STATE", GET_STATE, 0xC01C3502 },
		{ "BUFFER_DONE", BUFFER_DONE, 0xC0183503 },
		{ "LOAD_WEIGHTS", LOAD_WEIGHTS, 0xC0283504 },
		{ "GET_FW_STAMP", GET_FW_STAMP, 0x80203505 },
		{ "GET_IS_IDLE", GET_IS_IDLE, 0x80043506 },
		{ "SET_TELEMETRY_PUBLISH", SET_TELEMETRY_PUBLISH, 0xC01C3507 },
		{ "RESET_IDLE_DETECTION", RESET_IDLE_DETECTION, 0xC0183508 },
		{ "SET_PARAM", SET_PARAM, 0x40083509 },
		{ "GET_PARAM", GET_PARAM, 0xC008350A },
		{ "GET_EVENTS_ACCUMULATED", GET_EVENTS_ACCUMULATED, 0x8004350B },
	};
	unsigned int i;

	for (i = 0; i < sizeof(codes) / sizeof(codes[0]); i++)
		UC_CHECK(codes[i].got == codes[i].want, "%s 0x%lX", codes[i].name, codes[i].got);
	UC_EQ_INT(sizeof(struct sennic_telemetry), 96);
	UC_EQ_INT(offsetof(struct sennic_telemetry, r5_state), 16);
	UC_EQ_INT(offsetof(struct sennic_telemetry, weights_md5), 40);
	UC_EQ_INT(offsetof(struct sennic_telemetry, fw_build_stamp), 56);
	UC_EQ_INT(offsetof(struct sennic_telemetry, cineloop_id_at_publish), 92);
	UC_EQ_INT(offsetof(struct sennic_load_weights, data), 8);
	UC_EQ_INT(offsetof(struct sennic_load_weights, errmsg), 16);
}

int main(void)
{
	abi();
	decode_events();
	decode_responses();
	encode();
	checks();
	return uc_finish("sennic_core");
}
