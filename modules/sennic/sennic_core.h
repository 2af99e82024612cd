/* SPDX-License-Identifier: GPL-2.0 */
/* sennic_core.h - kernel-free IPI message coding and checks of the R5_1 idle-detection exchange */
#ifndef SENNIC_CORE_H
#define SENNIC_CORE_H

#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#endif

/* A command is eight little-endian words: the command, then seven arguments. */
#define SENNIC_CMD_WORDS	8
#define SENNIC_CMD_ARGS		7
#define SENNIC_CMD_BYTES	(SENNIC_CMD_WORDS * 4)
/* A response carries at most six words after the message number and status. */
#define SENNIC_RESP_EXTRA	6
#define SENNIC_MSG_TEXT		24

/* Commands to the R5 (word 0). */
enum sennic_cmd {
	SENNIC_CMD_SET_STATE = 1,
	SENNIC_CMD_GET_STATE = 2,
	SENNIC_CMD_BUFFER_DONE = 3,
	SENNIC_CMD_RESET_IDLE = 4,
	SENNIC_CMD_SET_PUBLISH = 5,
	SENNIC_CMD_SET_PARAM = 6,
	SENNIC_CMD_GET_PARAM = 7,
	SENNIC_CMD_WEIGHTS_BEGIN = 8,
	SENNIC_CMD_WEIGHTS_DONE = 9,
};

/* Messages from the R5 (word 0). */
enum sennic_msg {
	SENNIC_MSG_CAPTURE_READY = 128,
	SENNIC_MSG_IDLE = 129,
	SENNIC_MSG_ACTIVE = 130,
	SENNIC_MSG_RESPONSE = 131,
	SENNIC_MSG_FRAME_ERR_SET = 132,
	SENNIC_MSG_FRAME_ERR_CLEAR = 133,
};

/* BEGIN sub-status: the R5 already holds weights with the same MD5. */
#define SENNIC_WEIGHTS_ALREADY_LOADED	2
/* Weights blob bounds: the begin command carries 24 bytes; the BTCM holds 64 KiB. */
#define SENNIC_WEIGHTS_MIN	24
#define SENNIC_WEIGHTS_MAX	65536
#define SENNIC_BTCM_SIZE	65536

enum sennic_rx_kind {
	SENNIC_RX_IGNORE,	/* only acknowledged */
	SENNIC_RX_RESPONSE,	/* completes the pending command */
	SENNIC_RX_EVENT,	/* may raise an interrupt-word bit and change the idle flag */
};

struct sennic_rx {
	enum sennic_rx_kind kind;
	uint32_t msg;
	/* SENNIC_RX_RESPONSE */
	int32_t status;
	uint32_t n_extra;
	uint32_t extra[SENNIC_RESP_EXTRA];
	char text[SENNIC_MSG_TEXT + 1];
	/* SENNIC_RX_EVENT */
	uint32_t sig_bit;
	int idle;		/* 1 idle, 0 active, -1 unchanged */
};

uint32_t sennic_le32(const uint8_t *p);
void sennic_put_le32(uint8_t *p, uint32_t v);

/* The interrupt-word bit a message raises (0 for none). */
uint32_t sennic_msg_sig_bit(uint32_t msg);

/* Decodes one message of 'len' bytes from the R5. */
void sennic_rx_decode(const uint8_t *data, size_t len, struct sennic_rx *rx);

/* Encodes a command; 'args' may be NULL for none. */
void sennic_build_cmd(uint8_t out[SENNIC_CMD_BYTES], uint32_t cmd,
		      const uint32_t *args);

/* Packs up to 24 argument bytes little-endian into args[1..6] after the id in args[0]. */
void sennic_pack_param(uint32_t args[SENNIC_CMD_ARGS], uint32_t id,
		       const uint8_t *bytes, uint32_t n);

/* Unpacks the first n (<= 24) bytes of the response's extra words. */
void sennic_unpack_extra(uint8_t *out, const uint32_t extra[SENNIC_RESP_EXTRA],
			 uint32_t n);

/* Only the dormant, capture and active states may be requested. */
bool sennic_state_settable(uint32_t state_id);

/* Writes the first 24 characters of the refusal text, without a terminator. */
void sennic_state_refusal(char errmsg[SENNIC_MSG_TEXT]);

/* The R5 accepts weights only when dormant or without weights. */
bool sennic_weights_state_ok(uint32_t r5_state);

/* R5 states in which closing the registered task's file leaves the R5 alone. */
bool sennic_state_is_quiet(uint32_t r5_state);

bool sennic_weights_size_ok(uint32_t size);

enum sennic_payload_check {
	SENNIC_PAYLOAD_OK,
	SENNIC_PAYLOAD_BAD_OFFSET,	/* offset not below the blob size */
	SENNIC_PAYLOAD_BAD_SIZE,	/* more than the BTCM holds */
};

/*
 * Checks the payload window the R5 named in its BEGIN answer and gives the
 * number of bytes to push: min(payload size, blob size - offset).
 */
enum sennic_payload_check sennic_weights_payload(uint32_t size, uint32_t offset,
						 uint32_t payload_size,
						 uint32_t *copy_len);

#endif /* SENNIC_CORE_H */
