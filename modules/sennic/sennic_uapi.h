/* SPDX-License-Identifier: GPL-2.0 WITH Linux-syscall-note */
/* sennic_uapi.h - ioctl numbers and records of /dev/sennic_telemetry and /dev/sennic_acqu */
#ifndef SENNIC_UAPI_H
#define SENNIC_UAPI_H

#include <linux/ioctl.h>
#include <linux/types.h>

/* Every R5 answer carries up to 24 bytes of text; no terminator is guaranteed. */
#define SENNIC_ERRMSG_LEN	24
/* Arguments of a parameter command: words 2 to 7 of the IPI command. */
#define SENNIC_PARAM_MAX_ARGS	24

/* States of the idle detector as published in the telemetry record. */
enum sennic_state {
	SENNIC_STATE_DORMANT = 0,
	SENNIC_STATE_CAPTURE = 1,
	SENNIC_STATE_ACTIVE = 2,
	SENNIC_STATE_LOAD_WEIGHTS = 3,
	SENNIC_STATE_ACTIVE_ERR = 4,
	SENNIC_STATE_CAPTURE_ERR = 5,
	SENNIC_STATE_NO_WEIGHTS = 6,
};

/* Layout of the carve-out: telemetry at 0, four 4096-byte capture slots at 8192. */
#define SENNIC_TELEMETRY_OFFSET	0
#define SENNIC_RING_OFFSET	8192
#define SENNIC_RING_SLOTS	4
#define SENNIC_RING_SLOT_BYTES	4096
#define SENNIC_CARVEOUT_MIN	0x6000	/* telemetry page pair + 4 slots */

/* Published by the R5 at offset 0 of the carve-out (96 bytes, little-endian). */
struct sennic_telemetry {
	__u32 seq;
	__u32 buf_idx;
	__u32 is_idle;
	__u32 timestamp_us;
	__u32 r5_state;
	__u32 buffer_held;
	__u32 pl_status_reg;
	__u32 nll_bits;
	__u32 weights_loaded;
	__u32 nll_threshold_bits;
	__u8 weights_md5[16];
	char fw_build_stamp[32];
	__u32 frame_status;
	__u32 cineloop_id_at_publish;
};

struct sennic_state_arg {
	__u32 state_id;
	char errmsg[SENNIC_ERRMSG_LEN];
};

struct sennic_buffer_done_arg {
	char errmsg[SENNIC_ERRMSG_LEN];
};

struct sennic_reset_idle_detection_arg {
	char errmsg[SENNIC_ERRMSG_LEN];
};

struct sennic_set_telemetry_publish_arg {
	__u32 enabled;
	char errmsg[SENNIC_ERRMSG_LEN];
};

struct sennic_load_weights {
	__u32 size;
	__u32 reserved;
	__u64 data;	/* user address of the weights blob */
	char errmsg[SENNIC_ERRMSG_LEN];
};

/*
 * Header of SET_PARAM / GET_PARAM. The caller's buffer continues with 24
 * bytes: the arguments going in (SET_PARAM), the value coming back
 * (GET_PARAM), or the R5's error text when the command fails.
 */
struct sennic_param_op {
	__u32 id;
	__u32 args_size;	/* 0 to SENNIC_PARAM_MAX_ARGS */
};

/* Parameter ids the application uses (the module passes them through). */
#define SENNIC_PARAM_GAIN_DB		1	/* s32 */
#define SENNIC_PARAM_NLL_THRESHOLD	2	/* IEEE-754 single */
#define SENNIC_PARAM_HYSTERESIS		3	/* 3 bytes */

#define SENNIC_IOC_MAGIC '5'

#define SET_PID			_IOW(SENNIC_IOC_MAGIC, 0, __u32)
#define SET_STATE		_IOWR(SENNIC_IOC_MAGIC, 1, struct sennic_state_arg)
#define GET_STATE		_IOWR(SENNIC_IOC_MAGIC, 2, struct sennic_state_arg)
#define BUFFER_DONE		_IOWR(SENNIC_IOC_MAGIC, 3, struct sennic_buffer_done_arg)
#define LOAD_WEIGHTS		_IOWR(SENNIC_IOC_MAGIC, 4, struct sennic_load_weights)
#define GET_FW_STAMP		_IOR(SENNIC_IOC_MAGIC, 5, char[32])
#define GET_IS_IDLE		_IOR(SENNIC_IOC_MAGIC, 6, __u32)
#define SET_TELEMETRY_PUBLISH	_IOWR(SENNIC_IOC_MAGIC, 7, struct sennic_set_telemetry_publish_arg)
#define RESET_IDLE_DETECTION	_IOWR(SENNIC_IOC_MAGIC, 8, struct sennic_reset_idle_detection_arg)
#define SET_PARAM		_IOW(SENNIC_IOC_MAGIC, 9, struct sennic_param_op)
#define GET_PARAM		_IOWR(SENNIC_IOC_MAGIC, 10, struct sennic_param_op)
/*
 * The OR of every event word signalled to the registered task since the
 * last request, cleared by the request (0x8004350B). A SIGUSR1 raised while
 * another is pending is lost with its word; reading this after each signal
 * recovers its bits.
 */
#define GET_EVENTS_ACCUMULATED	_IOR(SENNIC_IOC_MAGIC, 11, __u32)

#endif /* SENNIC_UAPI_H */
