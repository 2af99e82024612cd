// SPDX-License-Identifier: GPL-2.0
/* test_sennic.c - guest checks of the sennic devices with the test board playing the R5_1 firmware */
#include <fcntl.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>

#include "guestunbind.h"
#include "sennic_uapi.h"

// The test plays the firmware: it queues scripted answers with reply, issues ioctls on the
// telemetry node and compares the outcome with the board's log from txlog. Telemetry, ring slots
// and the R5 state are written straight into shared memory through memfd. The test functions share
// memfd and tfd, and SIGUSR1 stays blocked so that signals can be collected at chosen points.
// Answers are taken in order, so a leftover one would reach the wrong command. A program argument
// selects the unbind or removal phase instead.
#define BOARD "/sys/kernel/debug/sennic_board/"
#define CARVEOUT 0x8000
#define BTCM_OFF 0x10000
#define STAMP "QM-R5 idle 2026-11-30 fw 1.4.2+X"	/* 32 chars: the last is forced to NUL */

static int memfd, tfd;

// A failed or short write is printed but not counted as a test failure; the check that relies on
// it shows the effect.
static void board_write(const char *file, const char *text)
{
	int fd = open(file, O_WRONLY);

	if (fd < 0 || write(fd, text, strlen(text)) != (ssize_t)strlen(text))
		printf("# board write %s '%s': %s\n", file, text, strerror(errno));
	if (fd >= 0)
		close(fd);
}

/* Queues the answer to the next command: delay in ms, byte length, words. */
static void reply(const char *text)
{
	board_write(BOARD "reply", text);
}

// Hands over one or more messages parted by semicolons, each a byte length and its words. The
// board delivers them back to back with interrupts off before the write returns.
static void inject(const char *text)
{
	board_write(BOARD "inject", text);
}

// Counts commands sent to the R5, acknowledgements of its messages and scripted answers still
// waiting.
struct txlog {
	unsigned int count, acks, queued;
	uint32_t cmd[8][8];	/* oldest first; cmd[7] the last */
};

// Reads the board's text in one go, which fits because the board builds at most 928 bytes. A
// failed open or read gives an all-zero log.
static struct txlog txlog(void)
{
	struct txlog t;
	char buf[2048], *p;
	int fd = open(BOARD "tx", O_RDONLY), i, j;
	ssize_t n;

	memset(&t, 0, sizeof(t));
	n = fd >= 0 ? read(fd, buf, sizeof(buf) - 1) : -1;
	if (fd >= 0)
		close(fd);
	if (n <= 0)
		return t;
	buf[n] = 0;
	p = buf;
	// Base 0 takes both the decimal counters and the 0x words, and strtoul moves p past each
	// number and skips the line breaks.
	t.count = strtoul(p, &p, 0);
	t.acks = strtoul(p, &p, 0);
	t.queued = strtoul(p, &p, 0);
	for (i = 0; i < 8; i++)
		for (j = 0; j < 8; j++)
			t.cmd[i][j] = strtoul(p, &p, 0);
	return t;
}

// Offsets count from the start of the board's window: the carve-out is at 0 and the BTCM at
// BTCM_OFF.
static void mem_put(uint32_t off, const void *data, size_t len)
{
	if (pwrite(memfd, data, len, off) != (ssize_t)len)
		perror("pwrite mem");
}

static void mem_get(uint32_t off, void *data, size_t len)
{
	if (pread(memfd, data, len, off) != (ssize_t)len)
		perror("pread mem");
}

// Changes the state the driver sees in shared memory without any message or command passing.
static void set_r5_state(uint32_t state)
{
	mem_put(offsetof(struct sennic_telemetry, r5_state), &state, 4);
}

// Takes one pending SIGUSR1 and its payload, or returns 0 after ms with value and code untouched.
// SIGUSR1 must be blocked, otherwise its default action would end the process.
static int wait_sig(int ms, int *value, int *code)
{
	// 1500 ms splits into 1 s and 500000000 ns, keeping the nanoseconds below one second.
	struct timespec ts = { ms / 1000, (ms % 1000) * 1000000L };
	siginfo_t si;
	sigset_t set;

	sigemptyset(&set);
	sigaddset(&set, SIGUSR1);
	if (sigtimedwait(&set, &si, &ts) != SIGUSR1)
		return 0;
	*value = si.si_value.sival_int;
	*code = si.si_code;
	return 1;
}

static void sleep_ms(int ms)
{
	struct timespec ts = { ms / 1000, (ms % 1000) * 1000000L };

	nanosleep(&ts, NULL);
}

// Fills a telemetry block and one ring slot, then checks reads before, during and after
// publishing. It needs publishing to be off on entry, as the first two reads expect ENODATA.
static void telemetry(void)
{
	struct sennic_telemetry t, got;
	struct sennic_set_telemetry_publish_arg pa = { 5, "" };
	static uint8_t slot[4096], buf[8192];
	char stamp[32];
	int afd = open("/dev/sennic_acqu", O_RDONLY), rwfd, i;
	struct txlog log;
	ssize_t n;
	void *p;

	memset(&t, 0, sizeof(t));
	t.seq = 41;
	t.buf_idx = 6;	/* slot 2 */
	t.timestamp_us = 123456;
	t.nll_bits = 0x40490FDB;
	// Copies the 32 characters without the terminator, so shared memory holds no NUL there and the
	// driver has to supply it.
	memcpy(t.fw_build_stamp, STAMP, 32);
	mem_put(0, &t, sizeof(t));
	for (i = 0; i < 4096; i++)
		slot[i] = (uint8_t)(i * 7 + 3);
	// The ring begins at 8192 and the 24576 bytes mapped below leave room for four slots of 4096.
	// Index 6 modulo 4 is 2, so the data goes to 16384.
	mem_put(8192 + 2 * 4096, slot, sizeof(slot));

	GC_EXPECT_ERRNO("sennic_read_needs_publish", read(tfd, buf, 96), ENODATA);
	GC_EXPECT_ERRNO("sennic_acqu_needs_publish", read(afd, buf, 4096), ENODATA);

	memset(stamp, 'X', sizeof(stamp));
	gc_check(ioctl(tfd, GET_FW_STAMP, stamp) == 0 && memcmp(stamp, STAMP, 31) == 0 &&
		 stamp[31] == 0, "sennic_fw_stamp", "got '%.32s'", stamp);

	// No delay, 8 bytes: 131 marks a response and 0 is its status. It must be queued before the
	// ioctl, which waits for it.
	reply("0 8 131 0");
	gc_check(ioctl(tfd, SET_TELEMETRY_PUBLISH, &pa) == 0, "sennic_publish_on", "%s",
		 strerror(errno));
	log = txlog();
	// The argument held 5 but the command must carry 1, so any non-zero enable is expected to be
	// reduced to one.
	gc_check(log.cmd[7][0] == 5 && log.cmd[7][1] == 1 && log.cmd[7][2] == 0,
		 "sennic_publish_command", "words %u %u %u", log.cmd[7][0], log.cmd[7][1],
		 log.cmd[7][2]);

	// The 0xEE filling shows whether a read writes past the count it returns.
	memset(buf, 0xEE, sizeof(buf));
	n = read(tfd, buf, 200);
	memcpy(&got, buf, sizeof(got));
	// Only the expected copy changes; shared memory still ends the stamp with X.
	t.fw_build_stamp[31] = 0;
	gc_check(n == 96 && memcmp(&got, &t, 96) == 0 && buf[96] == 0xEE,
		 "sennic_read_200_gives_96", "got %zd", n);
	memset(buf, 0xEE, sizeof(buf));
	// This read must start at byte 0 again, although the one before returned the whole block.
	n = read(tfd, buf, 10);
	gc_check(n == 10 && memcmp(buf, &t, 10) == 0 && buf[10] == 0xEE, "sennic_read_10",
		 "got %zd", n);
	n = read(afd, buf, sizeof(buf));
	gc_check(n == 4096 && memcmp(buf, slot, 4096) == 0, "sennic_acqu_slot_of_buf_idx",
		 "got %zd", n);

	/* Mapping: read-only, from offset 0, not longer than the carve-out. */
	/* Opened for writing, so that the refusal is the driver's, not the VFS's. */
	rwfd = open("/dev/sennic_telemetry", O_RDWR);
	GC_EXPECT_ERRNO("sennic_map_writable",
			mmap(NULL, 24576, PROT_READ | PROT_WRITE, MAP_SHARED, rwfd, 0) ==
			MAP_FAILED ? -1 : 0, EPERM);
	close(rwfd);
	GC_EXPECT_ERRNO("sennic_map_offset",
			mmap(NULL, 4096, PROT_READ, MAP_SHARED, tfd, 4096) == MAP_FAILED ? -1 : 0,
			EINVAL);
	// 32768 plus one page is 36864, the smallest page-sized excess over the carve-out.
	GC_EXPECT_ERRNO("sennic_map_too_long",
			mmap(NULL, CARVEOUT + 4096, PROT_READ, MAP_SHARED, tfd, 0) == MAP_FAILED ?
			-1 : 0, EINVAL);
	p = mmap(NULL, 24576, PROT_READ, MAP_SHARED, tfd, 0);
	if (gc_check(p != MAP_FAILED, "sennic_map_readonly", "%s", strerror(errno))) {
		gc_check(memcmp((uint8_t *)p + 8192 + 2 * 4096, slot, 4096) == 0 &&
			 ((volatile uint32_t *)p)[0] == 41, "sennic_map_shows_ring", "contents differ");
		// EACCES is what mprotect gives for a shared mapping that may not become writable.
		GC_EXPECT_ERRNO("sennic_map_stays_readonly", mprotect(p, 4096, PROT_READ | PROT_WRITE),
				EACCES);
		munmap(p, 24576);
	}

	/* Publishing off again: both reads refuse, the mapping stays possible. */
	pa.enabled = 0;
	reply("0 8 131 0");
	gc_check(ioctl(tfd, SET_TELEMETRY_PUBLISH, &pa) == 0 && txlog().cmd[7][1] == 0,
		 "sennic_publish_off", "%s", strerror(errno));
	GC_EXPECT_ERRNO("sennic_read_after_publish_off", read(tfd, buf, 96), ENODATA);
	GC_EXPECT_ERRNO("sennic_acqu_after_publish_off", read(afd, buf, 4096), ENODATA);
	close(afd);
}

// Queues one answer before each command that is meant to get through and checks the command words
// and the result. Status 0 is success, a negative status becomes -1 with errno, and a positive one
// is the ioctl's return value.
static void commands(void)
{
	struct sennic_state_arg sa;
	struct sennic_buffer_done_arg ba;
	struct sennic_reset_idle_detection_arg ra;
	// Parameter bytes lie directly behind the header. The same 24 bytes receive the error text
	// when a command is rejected.
	struct {
		struct sennic_param_op op;
		uint8_t tail[24];
	} po;
	struct txlog before = txlog(), log;
	char want[24];
	int rc;

	/* Only dormant, capture and active can be requested; nothing is sent. */
	memset(&sa, 'Q', sizeof(sa));
	sa.state_id = 3;
	rc = ioctl(tfd, SET_STATE, &sa);
	// The message is longer than the 24 bytes compared, so the expected text is cut off without a
	// NUL and memcmp is used.
	memcpy(want, "state_id not user-settable (only 0/1/2 accepted)", 24);
	gc_check(rc == -1 && errno == EINVAL && memcmp(sa.errmsg, want, 24) == 0 &&
		 txlog().count == before.count, "sennic_set_state_3_refused",
		 "rc %d errno %d '%.24s'", rc, errno, sa.errmsg);

	reply("0 8 131 0");
	sa.state_id = 1;
	rc = ioctl(tfd, SET_STATE, &sa);
	log = txlog();
	gc_check(rc == 0 && log.cmd[7][0] == 1 && log.cmd[7][1] == 1, "sennic_set_state",
		 "rc %d words %u %u", rc, log.cmd[7][0], log.cmd[7][1]);

	// Twelve bytes: the response mark, status 0 and one result word, the state.
	reply("0 12 131 0 2");
	memset(&sa, 0, sizeof(sa));
	rc = ioctl(tfd, GET_STATE, &sa);
	gc_check(rc == 0 && sa.state_id == 2, "sennic_get_state", "rc %d state %u", rc,
		 sa.state_id);

	/* A rejection: the R5's status is the result, its text comes back. */
	reply("0 32 131 -5 0x66667562 0x6e207265 0x6820746f 0x646c65 0 0");
	memset(&ba, 'Q', sizeof(ba));
	rc = ioctl(tfd, BUFFER_DONE, &ba);
	// Status -5 is EIO. The text words are little-endian, so 0x66667562 gives the bytes "buff".
	gc_check(rc == -1 && errno == EIO && strcmp(ba.errmsg, "buffer not held") == 0,
		 "sennic_rejection_text", "rc %d errno %d '%.24s'", rc, errno, ba.errmsg);

	/* A positive sub-status is the result too, and is no success. */
	reply("0 8 131 3");
	rc = ioctl(tfd, RESET_IDLE_DETECTION, &ra);
	gc_check(rc == 3, "sennic_positive_status", "rc %d", rc);

	/* Hysteresis: three bytes packed after the id. */
	reply("0 8 131 0");
	memset(&po, 0, sizeof(po));
	po.op.id = SENNIC_PARAM_HYSTERESIS;
	po.op.args_size = 3;
	po.tail[0] = 5;
	po.tail[1] = 7;
	po.tail[2] = 1;
	rc = ioctl(tfd, SET_PARAM, &po);
	log = txlog();
	// The bytes 5, 7 and 1 form the little-endian word 0x010705. The 3 in word 1 is the parameter
	// id, which here equals args_size.
	gc_check(rc == 0 && log.cmd[7][0] == 6 && log.cmd[7][1] == 3 &&
		 log.cmd[7][2] == 0x010705 && log.cmd[7][3] == 0, "sennic_set_param",
		 "rc %d words %u %u 0x%x", rc, log.cmd[7][0], log.cmd[7][1], log.cmd[7][2]);
	before = txlog();
	// One byte more than the 24 the tail holds; both directions must refuse it before a command
	// goes out.
	po.op.args_size = 25;
	GC_EXPECT_ERRNO("sennic_set_param_too_long", ioctl(tfd, SET_PARAM, &po), EINVAL);
	GC_EXPECT_ERRNO("sennic_get_param_too_long", ioctl(tfd, GET_PARAM, &po), EINVAL);
	gc_check(txlog().count == before.count, "sennic_param_too_long_not_sent", "sent");

	reply("0 12 131 0 0x3F800000");
	memset(&po, 0xEE, sizeof(po));
	po.op.id = SENNIC_PARAM_NLL_THRESHOLD;
	po.op.args_size = 4;
	rc = ioctl(tfd, GET_PARAM, &po);
	// 0x3F800000 arrives as 00 00 80 3F. The fifth byte must keep its 0xEE, since args_size allows
	// four.
	gc_check(rc == 0 && po.tail[0] == 0 && po.tail[1] == 0 && po.tail[2] == 0x80 &&
		 po.tail[3] == 0x3F && po.tail[4] == 0xEE && txlog().cmd[7][1] == 2,
		 "sennic_get_param", "rc %d bytes %02x %02x %02x %02x", rc, po.tail[0], po.tail[1],
		 po.tail[2], po.tail[3]);

	reply("0 24 131 -22 0x73206f6e 0x20686375 0x61726170 0x6d");
	memset(&po, 0, sizeof(po));
	po.op.id = 99;
	po.op.args_size = 4;
	rc = ioctl(tfd, GET_PARAM, &po);
	// Status -22 is EINVAL. The 13-character text comes back whole although args_size is 4, so
	// that size does not limit error texts.
	gc_check(rc == -1 && errno == EINVAL && strcmp((char *)po.tail, "no such param") == 0,
		 "sennic_get_param_rejected", "rc %d errno %d '%.24s'", rc, errno,
		 (char *)po.tail);

	// An ioctl with a foreign type letter or an unused number must end in ENOTTY.
	GC_EXPECT_ERRNO("sennic_other_type", ioctl(tfd, _IOR('6', 2, uint32_t), &rc), ENOTTY);
	GC_EXPECT_ERRNO("sennic_other_number", ioctl(tfd, _IOR('5', 12, uint32_t), &rc), ENOTTY);
}

// Needs an empty answer queue on entry; a leftover answer would complete the first GET_STATE.
static void timeouts(void)
{
	struct sennic_state_arg sa;
	struct sennic_buffer_done_arg ba;
	struct txlog before;
	int rc;

	memset(&sa, 0, sizeof(sa));
	GC_EXPECT_ERRNO("sennic_timeout", ioctl(tfd, GET_STATE, &sa), ETIMEDOUT);

	/*
	 * The answer to a timed-out command arrives while the next command is
	 * under way: it must not complete that command. The first GET_STATE is
	 * answered (state 2) after 150 ms, past its 100 ms time-out; the second
	 * is answered (state 1) 60 ms after it was sent.
	 */
	reply("150 12 131 0 2");
	reply("60 12 131 0 1");
	rc = ioctl(tfd, GET_STATE, &sa);
	gc_check(rc == -1 && errno == ETIMEDOUT, "sennic_late_first_times_out", "rc %d", rc);
	// Cleared so that a state of 1 can come only from this call.
	memset(&sa, 0, sizeof(sa));
	rc = ioctl(tfd, GET_STATE, &sa);
	gc_check(rc == 0 && sa.state_id == 1, "sennic_late_reply_not_taken",
		 "rc %d state %u (2 is the late answer)", rc, sa.state_id);

	/* A 4-byte 131 completes nothing and is only acknowledged. */
	before = txlog();
	reply("0 4 131");
	rc = ioctl(tfd, BUFFER_DONE, &ba);
	// Gives the acknowledgement time to reach the board's counter before it is compared.
	sleep_ms(20);
	gc_check(rc == -1 && errno == ETIMEDOUT && txlog().acks == before.acks + 1,
		 "sennic_short_response_ignored", "rc %d acks %u -> %u", rc, before.acks,
		 txlog().acks);
	/* Let the time-out's grace pass with no late answer pending. */
	sleep_ms(150);
}

// Fetches the event bits gathered since the last call, which also clears them. A failed ioctl
// gives 0xffffffff, a value no check accepts.
static uint32_t accumulated(void)
{
	uint32_t word = 0xdeadbeef;

	if (ioctl(tfd, GET_EVENTS_ACCUMULATED, &word) != 0)
		return 0xffffffff;
	return word;
}

/* Whether SIGUSR1 became pending (blocked, not taken) within ms. */
static int wait_pending(int ms)
{
	sigset_t pending;
	int i;

	// Polls every 10 ms, so 2000 ms means 200 rounds. The signal stays pending for a later
	// wait_sig.
	for (i = 0; i < ms / 10; i++) {
		sigpending(&pending);
		if (sigismember(&pending, SIGUSR1))
			return 1;
		sleep_ms(10);
	}
	return 0;
}

// Follows messages from the R5 to the signal that reports them. Message 129 (idle) sets 0x200, 130
// (active) 0x400, 128 (capture ready) 0x4000 and 132 (frame error) 0x1000000, and the signal's
// value carries the word.
static void events(void)
{
	uint32_t pid = (uint32_t)getpid(), idle = 7, acc;
	int value = 0, code = 0, got, status, i;
	struct txlog before;
	pid_t child;
	int fd2;

	gc_check(ioctl(tfd, SET_PID, &pid) == 0, "sennic_set_pid_self", "%s", strerror(errno));

	/* Idle and capture-ready before the worker runs: one signal, bits ORed. */
	inject("4 129; 4 128");
	// 0x200 and 0x4000 must arrive ORed as 0x4200 in a single signal.
	got = wait_sig(2000, &value, &code);
	gc_check(got && value == 0x4200 && code == SI_QUEUE, "sennic_merged_signal",
		 "got %d value 0x%x code %d", got, value, code);
	gc_check(!wait_sig(200, &value, &code), "sennic_one_signal_only", "second signal 0x%x",
		 value);
	gc_check(ioctl(tfd, GET_IS_IDLE, &idle) == 0 && idle == 1, "sennic_idle_set", "idle %u",
		 idle);
	// The left call runs first and takes the word, so the right one must find nothing.
	gc_check(accumulated() == 0x4200 && accumulated() == 0, "sennic_accumulated_cleared",
		 "the signalled word, then nothing");

	/*
	 * A second signal raised while the first is pending is dropped with its
	 * word: the accumulated word still holds both words' bits.
	 */
	inject("4 129");
	// Without this wait the second message could be merged into the first word, and the signal
	// would carry 0x600 instead of 0x200.
	gc_check(wait_pending(2000), "sennic_first_signal_pending", "no SIGUSR1 pending");
	inject("4 130");
	acc = 0;
	// The two words may turn up in separate reads, so they are ORed until 0x600 is complete or
	// about two seconds have passed.
	for (i = 0; i < 200 && acc != 0x600; i++) {
		acc |= accumulated();
		sleep_ms(10);
	}
	got = wait_sig(2000, &value, &code);
	// A standard signal is not queued twice, so the pending one keeps its first value, 0x200.
	gc_check(got && value == 0x200 && acc == 0x600, "sennic_accumulated_both_words",
		 "got %d value 0x%x, accumulated 0x%x", got, value, acc);
	gc_check(!wait_sig(200, &value, &code), "sennic_second_signal_dropped",
		 "second signal 0x%x", value);
	inject("4 130");
	got = wait_sig(2000, &value, &code);
	gc_check(got && value == 0x400 && ioctl(tfd, GET_IS_IDLE, &idle) == 0 && idle == 0,
		 "sennic_active_clears_idle", "got %d value 0x%x idle %u", got, value, idle);
	inject("4 132");
	got = wait_sig(2000, &value, &code);
	gc_check(got && value == 0x1000000, "sennic_frame_error_signal", "value 0x%x", value);
	before = txlog();
	inject("4 5");
	// A message number the driver does not know must raise no signal, yet still be acknowledged.
	gc_check(!wait_sig(200, &value, &code) && txlog().acks == before.acks + 1,
		 "sennic_unknown_message_acked", "signal or no ack");

	/* Registration: an unknown pid, another process without privilege. */
	pid = 0x3FFFFFF0;
	// This number lies above the largest pid Linux hands out, so no such process can exist.
	GC_EXPECT_ERRNO("sennic_set_pid_unknown", ioctl(tfd, SET_PID, &pid), ESRCH);
	child = fork();
	if (child == 0) {
		uint32_t parent = (uint32_t)getppid(), self = (uint32_t)getpid();

		// Privilege has to be dropped first, or registering the parent could be allowed. Exit code
		// 10 tells that this step failed.
		if (setuid(65534) != 0)
			_exit(10);
		if (ioctl(tfd, SET_PID, &parent) != -1 || errno != EPERM)
			_exit(11);
		if (ioctl(tfd, SET_PID, &self) != 0)
			_exit(12);
		_exit(0);
	}
	waitpid(child, &status, 0);
	gc_check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "sennic_set_pid_own_only",
		 "child exit %d (11: other pid accepted, 12: own refused)", WEXITSTATUS(status));

	/* Closing a telemetry file of the registered process ends the registration. */
	pid = (uint32_t)getpid();
	fd2 = open("/dev/sennic_telemetry", O_RDONLY);
	// The child's last SET_PID named the child, so this process registers again before the release
	// is tested.
	ioctl(fd2, SET_PID, &pid);
	set_r5_state(SENNIC_STATE_ACTIVE);
	// Closing fd2 must send a set-state command because the R5 looks active; its answer has to be
	// waiting by then.
	reply("0 8 131 0");
	close(fd2);
	before = txlog();
	gc_check(before.cmd[7][0] == 1 && before.cmd[7][1] == 0, "sennic_release_forces_dormant",
		 "last command %u %u", before.cmd[7][0], before.cmd[7][1]);
	set_r5_state(SENNIC_STATE_DORMANT);
	// An idle message raised a signal while registered, so silence now shows that the registration
	// has ended.
	inject("4 129");
	gc_check(!wait_sig(300, &value, &code), "sennic_release_unregisters",
		 "signal 0x%x after release", value);
}

// A load sends a begin command (8) with the blob's first 24 bytes, copies the part the R5 asks for
// into the BTCM and sends a done command (9). The cases cover refusals before the begin, bad
// answers to it and both successful outcomes.
static void weights(void)
{
	static uint8_t blob[1000], btcm[1024], back[1024];
	struct sennic_load_weights lw;
	struct txlog log;
	int rc, i;

	for (i = 0; i < (int)sizeof(blob); i++)
		blob[i] = (uint8_t)(i * 13 + 1);
	// Filling the BTCM with 0xCC makes any write by the driver visible.
	memset(btcm, 0xCC, sizeof(btcm));
	mem_put(BTCM_OFF, btcm, sizeof(btcm));
	memset(&lw, 0, sizeof(lw));
	lw.data = (uintptr_t)blob;

	// One byte short of the 24-byte header; 65537 below is one byte more than 64 KiB.
	lw.size = 23;
	GC_EXPECT_ERRNO("sennic_weights_size_23", ioctl(tfd, LOAD_WEIGHTS, &lw), EINVAL);
	lw.size = 65537;
	GC_EXPECT_ERRNO("sennic_weights_size_65537", ioctl(tfd, LOAD_WEIGHTS, &lw), EINVAL);
	lw.size = sizeof(blob);
	set_r5_state(SENNIC_STATE_ACTIVE);
	// No answer is queued, so a command sent in spite of the active state would time out instead
	// of giving EBUSY.
	GC_EXPECT_ERRNO("sennic_weights_busy", ioctl(tfd, LOAD_WEIGHTS, &lw), EBUSY);
	set_r5_state(SENNIC_STATE_NO_WEIGHTS);

	/* Same MD5 on the R5: success without touching the BTCM. */
	reply("0 8 131 2");
	rc = ioctl(tfd, LOAD_WEIGHTS, &lw);
	mem_get(BTCM_OFF, back, sizeof(back));
	log = txlog();
	gc_check(rc == 0 && memcmp(back, btcm, sizeof(btcm)) == 0, "sennic_weights_already_loaded",
		 "rc %d", rc);
	// The header fills words 1 to 6, so word 7 must stay 0.
	gc_check(log.cmd[7][0] == 8 && memcmp(&log.cmd[7][1], blob, 24) == 0 &&
		 log.cmd[7][7] == 0, "sennic_weights_begin_carries_header", "words differ");

	/* The R5 asks for 500 bytes from offset 24. */
	reply("0 16 131 0 24 500");
	// The second answer is for the done command that follows the copy.
	reply("0 8 131 0");
	rc = ioctl(tfd, LOAD_WEIGHTS, &lw);
	mem_get(BTCM_OFF, back, sizeof(back));
	log = txlog();
	// Blob bytes 24 to 523 must land at the start of the BTCM, and byte 500 must keep its 0xCC.
	gc_check(rc == 0 && memcmp(back, blob + 24, 500) == 0 && back[500] == 0xCC &&
		 log.cmd[6][0] == 8 && log.cmd[7][0] == 9, "sennic_weights_pushed",
		 "rc %d, commands %u %u", rc, log.cmd[6][0], log.cmd[7][0]);

	// Offset 1000 is already the end of the 1000-byte blob, so ten more bytes would reach past it.
	// The last command must still be the begin.
	reply("0 24 131 0 1000 10 0x20646162 0x7366666f");
	memset(lw.errmsg, 0, sizeof(lw.errmsg));
	rc = ioctl(tfd, LOAD_WEIGHTS, &lw);
	gc_check(rc == -1 && errno == EPROTO && txlog().cmd[7][0] == 8,
		 "sennic_weights_bad_offset", "rc %d errno %d", rc, errno);
	// 70000 bytes exceed both the blob and the 64 KiB BTCM.
	reply("0 16 131 0 24 70000");
	GC_EXPECT_ERRNO("sennic_weights_bad_payload_size", ioctl(tfd, LOAD_WEIGHTS, &lw), EPROTO);
	reply("0 8 131 7");
	GC_EXPECT_ERRNO("sennic_weights_unknown_substatus", ioctl(tfd, LOAD_WEIGHTS, &lw), EPROTO);
	// Address 8 lies in the unmapped lowest page, so copying the blob from user space fails.
	lw.data = 8;
	GC_EXPECT_ERRNO("sennic_weights_bad_blob_pointer", ioctl(tfd, LOAD_WEIGHTS, &lw), EFAULT);
	set_r5_state(SENNIC_STATE_DORMANT);
}

/*
 * Commands that time out hand back an error text with nothing in it: not
 * what the caller's buffer held and not the kernel's stack.
 */
static void error_text_on_timeout(void)
{
	static const char zero[SENNIC_ERRMSG_LEN];
	struct {
		struct sennic_param_op op;
		char tail[SENNIC_ERRMSG_LEN];
	} po;
	struct sennic_state_arg sa;
	int rc;

	// The 0xAA filling makes leftover caller bytes stand out. With no answer queued, the command
	// times out.
	memset(&po, 0xAA, sizeof(po));
	po.op.id = SENNIC_PARAM_GAIN_DB;
	po.op.args_size = 4;
	rc = ioctl(tfd, GET_PARAM, &po);
	gc_check(rc == -1 && errno == ETIMEDOUT && memcmp(po.tail, zero, sizeof(zero)) == 0,
		 "sennic_get_param_timeout_text_clean", "rc %d, text %02x %02x .. %02x", rc,
		 (uint8_t)po.tail[0], (uint8_t)po.tail[1], (uint8_t)po.tail[23]);
	// Keeps the next command clear of the period after a time-out, as in timeouts.
	sleep_ms(150);
	memset(&po, 0xAA, sizeof(po));
	po.op.id = SENNIC_PARAM_GAIN_DB;
	po.op.args_size = 4;
	rc = ioctl(tfd, SET_PARAM, &po);
	gc_check(rc == -1 && errno == ETIMEDOUT && memcmp(po.tail, zero, sizeof(zero)) == 0,
		 "sennic_set_param_timeout_text_clean", "rc %d, text %02x %02x .. %02x", rc,
		 (uint8_t)po.tail[0], (uint8_t)po.tail[1], (uint8_t)po.tail[23]);
	sleep_ms(150);
	memset(&sa, 0xAA, sizeof(sa));
	sa.state_id = SENNIC_STATE_DORMANT;
	rc = ioctl(tfd, SET_STATE, &sa);
	gc_check(rc == -1 && errno == ETIMEDOUT && memcmp(sa.errmsg, zero, sizeof(zero)) == 0,
		 "sennic_set_state_timeout_text_clean", "rc %d, text %02x .. %02x", rc,
		 (uint8_t)sa.errmsg[0], (uint8_t)sa.errmsg[23]);
	sleep_ms(150);
}

/*
 * Two processes load weights at once. Each load is begin, copy, done; the
 * begin answers come late enough that an unserialised second loader would
 * send its begin between the first one's begin and done.
 */
static void concurrent_weights(void)
{
	static uint8_t blob_a[600], blob_b[600], back[500];
	struct sennic_load_weights lw;
	struct txlog log;
	int go[2], status = 0, rc, i;
	pid_t child;
	char c;

	for (i = 0; i < (int)sizeof(blob_a); i++) {
		blob_a[i] = (uint8_t)(i * 5 + 3);
		// Complementing makes the blobs differ in every byte, so a BTCM holding parts of both
		// matches neither.
		blob_b[i] = (uint8_t)~blob_a[i];
	}
	set_r5_state(SENNIC_STATE_NO_WEIGHTS);
	// Answers go to commands in order of arrival: begin, done, begin, done. An interleaved second
	// begin would take the answer meant for the first done.
	reply("30 16 131 0 24 500");
	reply("0 8 131 0");
	reply("30 16 131 0 24 500");
	reply("0 8 131 0");
	if (pipe(go) != 0) {
		gc_fail("sennic_weights_concurrent", "pipe: %s", strerror(errno));
		return;
	}
	memset(&lw, 0, sizeof(lw));
	lw.size = sizeof(blob_a);
	child = fork();
	if (child == 0) {
		// With its own write end closed, the child reads end of file if the parent goes away, and
		// exits with 3.
		close(go[1]);
		if (read(go[0], &c, 1) != 1)
			_exit(3);
		lw.data = (uintptr_t)blob_b;
		_exit(ioctl(tfd, LOAD_WEIGHTS, &lw) == 0 ? 0 : 1);
	}
	close(go[0]);
	lw.data = (uintptr_t)blob_a;
	// Releases the child just before the parent's own ioctl, so that the two loads overlap.
	if (write(go[1], "g", 1) != 1)
		perror("pipe write");
	close(go[1]);
	rc = ioctl(tfd, LOAD_WEIGHTS, &lw);
	if (child > 0)
		waitpid(child, &status, 0);
	log = txlog();
	mem_get(BTCM_OFF, back, sizeof(back));
	gc_check(rc == 0 && child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0,
		 "sennic_weights_concurrent_both_loaded", "rc %d, child status 0x%x", rc, status);
	// The last four commands must be two complete begin and done pairs, whichever process came
	// first.
	gc_check(log.cmd[4][0] == 8 && log.cmd[5][0] == 9 && log.cmd[6][0] == 8 &&
		 log.cmd[7][0] == 9, "sennic_weights_concurrent_serialised",
		 "commands %u %u %u %u", log.cmd[4][0], log.cmd[5][0], log.cmd[6][0],
		 log.cmd[7][0]);
	// The later load wins and either order is valid, so either blob is accepted as long as it is
	// whole.
	gc_check(memcmp(back, blob_a + 24, sizeof(back)) == 0 ||
		 memcmp(back, blob_b + 24, sizeof(back)) == 0,
		 "sennic_weights_concurrent_one_blob", "the BTCM holds a mix");
	set_r5_state(SENNIC_STATE_DORMANT);
}

/*
 * The nodes kept open across an unbind: every use is ENODEV; after binding
 * again the new nodes answer.
 */
static int unbind_phase(void)
{
	uint32_t idle = 0;
	char buf[96];
	void *p;
	int afd;

	// This phase runs alone, so it opens its own descriptors before the unbind.
	tfd = open("/dev/sennic_telemetry", O_RDONLY);
	afd = open("/dev/sennic_acqu", O_RDONLY);
	if (!gc_check(tfd >= 0 && afd >= 0, "sennic_unbind_open", "%s", strerror(errno)))
		return gc_exit_status();
	if (gu_unbind("sennic", "sennic", "sennic", "/dev/sennic_telemetry")) {
		GC_EXPECT_ERRNO("sennic_unbound_ioctl", ioctl(tfd, GET_IS_IDLE, &idle), ENODEV);
		GC_EXPECT_ERRNO("sennic_unbound_read", read(tfd, buf, sizeof(buf)), ENODEV);
		p = mmap(NULL, 4096, PROT_READ, MAP_SHARED, tfd, 0);
		GC_EXPECT_ERRNO("sennic_unbound_mmap", p == MAP_FAILED ? -1 : 0, ENODEV);
		if (p != MAP_FAILED)
			munmap(p, 4096);
		GC_EXPECT_ERRNO("sennic_unbound_acqu_read", read(afd, buf, sizeof(buf)), ENODEV);
	}
	// Closing must succeed with the device gone, and comes before the new bind.
	GC_EXPECT_OK("sennic_unbound_close", close(tfd));
	GC_EXPECT_OK("sennic_unbound_acqu_close", close(afd));
	if (gu_bind("sennic", "sennic", "sennic", "/dev/sennic_acqu")) {
		tfd = open("/dev/sennic_telemetry", O_RDONLY);
		GC_EXPECT_OK("sennic_rebound_ioctl", ioctl(tfd, GET_IS_IDLE, &idle));
		close(tfd);
	}
	return gc_exit_status();
}

/* A lost acknowledgement is retried later and still goes out. */
static void ack_retry(void)
{
	struct txlog before = txlog(), after;
	char msgs[21 * 6 + 1] = "";
	int i;

	// Each round adds five characters, 105 in all. The blank part after the last semicolon is
	// skipped by the board, which takes up to 32 messages per write.
	for (i = 0; i < 21; i++)
		strcat(msgs, "4 5; ");
	board_write(BOARD "rx_stall", "1");
	inject(msgs);	/* 20 acknowledgements queue up; the 21st fails */
	// Clearing the stall makes the board report 20 transmissions as done, which drains the queue
	// and leaves room for the retry.
	board_write(BOARD "rx_stall", "0");
	sleep_ms(300);
	after = txlog();
	gc_check(after.acks == before.acks + 21, "sennic_ack_retry", "acks %u -> %u",
		 before.acks, after.acks);
}

/*
 * Around "rmmod sennic": with the R5 published as active, removing the
 * driver must leave the R5 dormant (command 1, state 0).
 */
static int remove_phase(const char *phase)
{
	// The two phases are separate runs with the removal in between, so the command count is
	// carried over in a file.
	static const char count_file[] = "/tmp/sennic_tx_count";
	struct txlog log;
	FILE *f;
	unsigned int before = 0;

	memfd = open(BOARD "mem", O_RDWR);
	if (strcmp(phase, "before_remove") == 0) {
		set_r5_state(SENNIC_STATE_ACTIVE);
		// Waits in the board for the command that the removal will send.
		reply("0 8 131 0");
		f = fopen(count_file, "w");
		if (f) {
			fprintf(f, "%u\n", txlog().count);
			fclose(f);
		}
		return 0;
	}
	f = fopen(count_file, "r");
	if (f) {
		if (fscanf(f, "%u", &before) != 1)
			before = 0;
		fclose(f);
	}
	log = txlog();
	// Exactly one more command than before the removal, and it must be set-state with state 0.
	gc_check(log.count == before + 1 && log.cmd[7][0] == 1 && log.cmd[7][1] == 0,
		 "sennic_remove_forces_dormant", "commands %u -> %u, last %u %u", before,
		 log.count, log.cmd[7][0], log.cmd[7][1]);
	set_r5_state(SENNIC_STATE_DORMANT);
	return gc_exit_status();
}

int main(int argc, char **argv)
{
	sigset_t set;

	gc_init("sennic_watchdog", 60);
	// Tested first, because any other argument is passed on as a removal phase.
	if (argc > 1 && strcmp(argv[1], "unbind") == 0)
		return unbind_phase();
	if (argc > 1)
		return remove_phase(argv[1]);
	sigemptyset(&set);
	sigaddset(&set, SIGUSR1);
	// Blocked before a test registers the process, so that a signal stays pending until wait_sig
	// takes it.
	sigprocmask(SIG_BLOCK, &set, NULL);

	memfd = open(BOARD "mem", O_RDWR);
	if (!gc_check(memfd >= 0, "sennic_board_mem", "%s", strerror(errno)))
		return gc_exit_status();
	tfd = open("/dev/sennic_telemetry", O_RDONLY);
	if (!gc_check(tfd >= 0, "sennic_open", "%s", strerror(errno)))
		return gc_exit_status();

	telemetry();
	commands();
	timeouts();
	events();
	weights();
	error_text_on_timeout();
	concurrent_weights();
	ack_retry();
	close(tfd);
	close(memfd);
	return gc_exit_status();
}
