// SPDX-License-Identifier: GPL-2.0
/* sennic_main.c - R5_1 idle-detection exchange: IPI commands, events as SIGUSR1, telemetry and capture ring */
#include <linux/atomic.h>
#include <linux/capability.h>
#include <linux/cdev.h>
#include <linux/completion.h>
#include <linux/delay.h>
#include <linux/device.h>
#include <linux/fs.h>
#include <linux/io.h>
#include <linux/jiffies.h>
#include <linux/mailbox_client.h>
#include <linux/mm.h>
#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/of.h>
#include <linux/pid.h>
#include <linux/platform_device.h>
#include <linux/sched/signal.h>
#include <linux/sched/task.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/uaccess.h>
#include <linux/workqueue.h>

#include "qm_compat.h"
#include "qm_node.h"
#include "sennic.h"
#include "sennic_core.h"
#include "sennic_uapi.h"

// Connects user space to the R5_1 through a mailbox and a shared-memory carve-out. An ioctl that
// needs the R5 sends one command under cmd_mutex and sleeps until the receive callback stores the
// response and completes it. Events reach the same callback, gather as bits, and a work item
// delivers them as SIGUSR1 to the registered process. Reads copy telemetry or a ring slot directly
// from the carve-out once publishing is enabled. Ioctls, reads and the set-up of a mapping run
// between qm_life_enter and qm_life_leave, which lets remove wait for them before it takes
// channels and nodes away.
#define DRIVER_NAME "sennic"

/* The R5_1 BTCM is not in the device tree: fixed at 0xFFEB0000, 64 KiB. */
#define SENNIC_BTCM_PHYS	0xFFEB0000UL
/* 25 jiffies at the scanner's 250 Hz tick: the R5 answers well within it. */
#define SENNIC_RESP_TIMEOUT	msecs_to_jiffies(100)
/* Acknowledgement retries: 10 attempts, 10 ms apart, first one a jiffy later. */
#define SENNIC_ACK_RETRIES	10
#define SENNIC_ACK_RETRY_MS	10
/* A consistent telemetry copy needs the same seq before and after; 4 tries. */
#define SENNIC_SNAPSHOT_TRIES	4
#define SENNIC_TELEMETRY_BYTES	96
// The stamp fills bytes 56 to 87, so it lies wholly inside the 96-byte snapshot.
#define SENNIC_STAMP_OFFSET	56
#define SENNIC_STAMP_BYTES	32
#define SENNIC_R5_STATE_OFFSET	16
// Index word that the ring read uses to pick its slot.
#define SENNIC_BUF_IDX_OFFSET	4

/* The IPI mailbox's message record: a byte count, then the bytes. */
struct sennic_ipi_msg {
	size_t len;
	u8 data[SENNIC_CMD_BYTES];
};

// Receive-side twin of the record above with an open-ended array; the decoder bounds its reads by
// len.
struct sennic_ipi_rx {
	size_t len;
	u8 data[];
};

// One record per platform device, shared by the file operations, the receive callback and two work
// items. Locks nest as load_mutex, cmd_mutex, resp_lock on the command path and rx_lock, resp_lock
// in the callback. Code holding resp_lock must not take rx_lock, or the two paths could deadlock.
struct sennic_local {
	struct qm_life life;		/* the record lives until its nodes' last close */
	resource_size_t mem_start;
	// Inclusive last address, hence the + 1 when the region's size is computed.
	resource_size_t mem_end;
	void __iomem *base_addr;
	void __iomem *telemetry;
	void __iomem *bin_matrix_ring;
	// Changed only after the R5 has accepted the new setting; both read paths test it without a
	// lock.
	bool publish_enabled;
	/*
	 * Set under rx_lock once remove no longer wants answers: a receive
	 * callback then neither acknowledges nor queues work, so the work
	 * cancelled after it stays cancelled.
	 */
	bool removing;
	spinlock_t rx_lock;
	void __iomem *btcm_weights_io;
	struct mbox_client mbox_client;
	struct mbox_chan *tx_chan;
	struct mbox_chan *rx_chan;
	// Filled under cmd_mutex. The mailbox framework is handed a pointer to it, so it sits in this
	// record and not on a caller's stack.
	struct sennic_ipi_msg tx_msg;
	// The field owns one reference, which moves to whoever replaces or clears the pointer under
	// registered_task_lock.
	struct pid *registered_task;		/* thread group, counted */
	struct mutex registered_task_lock;
	struct work_struct irq_work;
	// Event bits received but not yet taken by irq_work.
	atomic_t pending_sig_bits;
	/*
	 * The OR of every event word signalled to the registered task since
	 * its last GET_EVENTS_ACCUMULATED. SIGUSR1 is a standard signal, so
	 * one raised while another (this module's or varnisk's) is still
	 * pending is dropped with its word; this is what recovers it.
	 */
	atomic_t sent_sig_bits;
	struct delayed_work ack_retry_work;
	// Follows the R5's idle and active messages, and is also cleared when a reset command
	// succeeds.
	atomic_t is_idle;
	// Held over a whole exchange, from send to answer, since only one command can be matched to a
	// response at a time.
	struct mutex cmd_mutex;
	struct mutex load_mutex;		/* one weight load at a time, begin to done */
	// Guards the resp_ fields below. The callback takes it too, so it is held with interrupts off
	// and only for short copies.
	spinlock_t resp_lock;
	struct completion cmd_resp_recv;
	s32 resp_status;
	// Serves the log messages only; responses are not matched against it.
	u32 resp_cmd;
	char resp_msg[SENNIC_MSG_TEXT + 1];
	u32 resp_extra[SENNIC_RESP_EXTRA];
	/*
	 * The R5's response names no command. resp_waiting is set while a
	 * command waits for its answer; after a time-out resp_late marks that
	 * the timed-out command's answer may still come, and the next command
	 * first waits (one more time-out at most) for that answer to arrive and
	 * be dropped, so a late answer never completes the next command.
	 */
	bool resp_waiting;
	bool resp_late;
	struct completion late_resp_recv;
	struct device *dev;
	struct class *sennic_class;
	dev_t devt;
	struct qm_node node_telemetry;
	struct qm_node node_acqu;
};

// Release callback given to qm_life_init. The life is embedded in the record, so container_of
// finds the allocation to free.
static void sennic_free(struct qm_life *life)
{
	kfree(container_of(life, struct sennic_local, life));
}

// An acknowledgement is an empty message on the receive channel. This is called from the receive
// callback with a spinlock held and interrupts off, so it must not sleep; a failed send is left to
// the retry work.
static void sennic_ack(struct sennic_local *lp)
{
	int rc = mbox_send_message(lp->rx_chan, NULL);

	if (rc < 0) {
		dev_err_ratelimited(lp->dev,
				    "rx ACK failed in hardirq: %d; scheduling deferred retry\n",
				    rc);
		// Scheduling does nothing while the work is already pending, so failures in quick
		// succession share one run of retries.
		schedule_delayed_work(&lp->ack_retry_work, 1);
	}
}

// Repeats a failed acknowledgement from process context, where sleeping between attempts is
// allowed.
static void sennic_ack_retry_worker(struct work_struct *work)
{
	struct sennic_local *lp = container_of(to_delayed_work(work),
					       struct sennic_local, ack_retry_work);
	int attempt, rc = 0;

	for (attempt = 1; attempt <= SENNIC_ACK_RETRIES; attempt++) {
		// Remove waits for this work to finish. Looking at the flag on each pass limits that wait
		// to about one sleep instead of the whole series.
		if (READ_ONCE(lp->removing))
			return;
		rc = mbox_send_message(lp->rx_chan, NULL);
		if (rc >= 0) {
			dev_info_ratelimited(lp->dev,
					     "rx ACK retry succeeded after %d attempt(s)\n",
					     attempt);
			return;
		}
		// No sleep follows the last attempt, so ten attempts mean nine pauses, at least 90 ms in
		// all.
		if (attempt < SENNIC_ACK_RETRIES)
			msleep(SENNIC_ACK_RETRY_MS);
	}
	dev_err(lp->dev,
		"rx ACK retry exhausted after %d attempts (rc=%d); IPI source latched, module reload required\n",
		SENNIC_ACK_RETRIES, rc);
}

// Turns collected event bits into one signal. It is a work item because it takes a mutex, which
// the receive callback cannot do.
static void sennic_irq_worker(struct work_struct *work)
{
	struct sennic_local *lp = container_of(work, struct sennic_local, irq_work);
	struct kernel_siginfo info;
	struct task_struct *task;
	struct pid *pid;
	int bits;

	if (READ_ONCE(lp->removing))
		return;
	// Takes and clears the bits in one step. If idle (0x200) and capture ready (0x4000) both
	// arrived before this ran, one signal carries 0x4200. A bit that arrives after the exchange
	// queues the work again.
	bits = atomic_xchg(&lp->pending_sig_bits, 0);
	if (!bits)
		return;

	mutex_lock(&lp->registered_task_lock);
	// A reference of its own lets the lock go before the signal is sent, even if SET_PID or a
	// close replaces the registration meanwhile.
	pid = get_pid(lp->registered_task);
	mutex_unlock(&lp->registered_task_lock);
	// With nobody registered the bits are dropped here and do not enter sent_sig_bits.
	if (!pid)
		return;

	/* Kept before the send: the task may ask as soon as it has the signal. */
	atomic_or(bits, &lp->sent_sig_bits);
	// Clears the whole structure, padding included, so no stack bytes can travel with the signal.
	clear_siginfo(&info);
	info.si_signo = SIGUSR1;
	info.si_code = SI_QUEUE;
	// The receiver finds the event word in si_int of its siginfo.
	info.si_int = bits;
	// Gives NULL when the process has already exited; the pid reference keeps the pid structure
	// alive, not the task.
	task = get_pid_task(pid, PIDTYPE_TGID);
	if (!task || send_sig_info(SIGUSR1, &info, task) < 0)
		dev_err(lp->dev, "Failed to send SIGUSR1 to registered task\n");
	if (task)
		put_task_struct(task);
	put_pid(pid);
}

/* One message from the R5, with rx_lock held and remove not begun. */
static void sennic_rx_locked(struct sennic_local *lp, const struct sennic_ipi_rx *msg)
{
	struct sennic_rx rx;
	unsigned long flags;
	bool taken = false, late = false;
	u32 cmd;

	// A callback without data is decoded as an ignored message and therefore still gets
	// acknowledged.
	if (msg)
		sennic_rx_decode(msg->data, msg->len, &rx);
	else
		sennic_rx_decode(NULL, 0, &rx);

	switch (rx.kind) {
	case SENNIC_RX_RESPONSE:
		spin_lock_irqsave(&lp->resp_lock, flags);
		// Copied while the lock is held, because the next command may overwrite the field before
		// the log lines below use it.
		cmd = lp->resp_cmd;
		// A response has three possible fates: it answers the waiting command, it is the overdue
		// answer of a timed-out one, or nobody expects it. Only the first stores anything.
		if (lp->resp_waiting) {
			lp->resp_status = rx.status;
			memcpy(lp->resp_msg, rx.text, sizeof(lp->resp_msg));
			memcpy(lp->resp_extra, rx.extra, sizeof(lp->resp_extra));
			// Lowered in the same locked section that stores the answer, so a second response
			// cannot overwrite the first before the sender has read it.
			lp->resp_waiting = false;
			taken = true;
			complete(&lp->cmd_resp_recv);
		} else if (lp->resp_late) {
			lp->resp_late = false;
			late = true;
			complete(&lp->late_resp_recv);
		}
		// Logging and acknowledging need only the local copy, so they run outside resp_lock.
		spin_unlock_irqrestore(&lp->resp_lock, flags);
		if (taken && rx.status < 0)
			dev_err(lp->dev, "R5 cmd 0x%x rejected: status=%d msg=\"%s\"\n",
				cmd, rx.status, rx.text);
		else if (late)
			dev_warn_ratelimited(lp->dev,
					     "late R5 response (status=%d) to timed-out cmd=0x%x dropped\n",
					     rx.status, cmd);
		else if (!taken)
			dev_warn_ratelimited(lp->dev,
					     "R5 response (status=%d) with no command pending dropped\n",
					     rx.status);
		sennic_ack(lp);
		return;
	case SENNIC_RX_EVENT:
		// A value of -1 means the message says nothing about idleness, and the flag keeps its
		// value.
		if (rx.idle >= 0)
			atomic_set(&lp->is_idle, rx.idle);
		if (rx.sig_bit) {
			// The bit must be set before the work is scheduled, or the worker could run, find
			// nothing and leave the event unsignalled.
			atomic_or(rx.sig_bit, &lp->pending_sig_bits);
			sennic_ack(lp);
			schedule_work(&lp->irq_work);
			return;
		}
		sennic_ack(lp);
		return;
	default:
		sennic_ack(lp);
		return;
	}
}

// The mailbox framework may call this from interrupt context, hence the irqsave lock. Testing the
// flag and handling the message under one hold of rx_lock means that once sennic_stop_work has
// released that lock, no callback is still about to queue work.
static void sennic_rx_callback(struct mbox_client *cl, void *data)
{
	struct sennic_local *lp = container_of(cl, struct sennic_local, mbox_client);
	unsigned long flags;

	spin_lock_irqsave(&lp->rx_lock, flags);
	if (!lp->removing)
		sennic_rx_locked(lp, data);
	spin_unlock_irqrestore(&lp->rx_lock, flags);
}

// Gives the answer of a timed-out command a last chance to arrive. The caller holds cmd_mutex, so
// no new command can start during the wait.
static void sennic_wait_late_response(struct sennic_local *lp)
{
	unsigned long flags;
	bool late;

	spin_lock_irqsave(&lp->resp_lock, flags);
	late = lp->resp_late;
	spin_unlock_irqrestore(&lp->resp_lock, flags);
	if (!late)
		return;

	// The result does not matter: the callback has already lowered the flag if the answer came,
	// and a time-out lowers it just below.
	wait_for_completion_timeout(&lp->late_resp_recv, SENNIC_RESP_TIMEOUT);
	spin_lock_irqsave(&lp->resp_lock, flags);
	// Left set after a second time-out, the flag would make every later command wait for an answer
	// that may not come at all.
	lp->resp_late = false;
	spin_unlock_irqrestore(&lp->resp_lock, flags);
}

/*
 * Sends one command and waits for the R5's answer. Returns the R5's status
 * (negative: rejected, positive: command-specific sub-status) or a negative
 * error of the exchange itself. Without an answer (no channel, send error,
 * time-out) errmsg_out is cleared: it never holds what the caller's buffer
 * or stack held before.
 */
static int sennic_send_ipi_full(struct sennic_local *lp, u32 cmd,
				const u32 args[SENNIC_CMD_ARGS], char *errmsg_out,
				u32 *resp_extra_out)
{
	unsigned long flags;
	bool timed_out = false;
	int rc;

	if (errmsg_out)
		memset(errmsg_out, 0, SENNIC_ERRMSG_LEN);
	if (!lp->tx_chan)
		return -ENODEV;

	mutex_lock(&lp->cmd_mutex);
	sennic_wait_late_response(lp);

	// The response state is made ready before the send, because the answer can arrive before
	// mbox_send_message returns.
	spin_lock_irqsave(&lp->resp_lock, flags);
	lp->resp_status = 0;
	lp->resp_cmd = cmd;
	memset(lp->resp_msg, 0, sizeof(lp->resp_msg));
	memset(lp->resp_extra, 0, sizeof(lp->resp_extra));
	// Removes a leftover completion. One remains when an earlier answer landed just after its wait
	// had timed out, and it would end the coming wait at once.
	reinit_completion(&lp->cmd_resp_recv);
	lp->resp_waiting = true;
	spin_unlock_irqrestore(&lp->resp_lock, flags);

	lp->tx_msg.len = SENNIC_CMD_BYTES;
	sennic_build_cmd(lp->tx_msg.data, cmd, args);
	rc = mbox_send_message(lp->tx_chan, &lp->tx_msg);
	// A non-negative value only says that the message was queued; the R5's status replaces it
	// further down.
	if (rc < 0) {
		dev_err(lp->dev, "mbox_send_message(cmd=0x%x) failed: %d\n", cmd, rc);
		spin_lock_irqsave(&lp->resp_lock, flags);
		// No answer will follow a failed send, so a stray response must not be taken as this
		// command's result.
		lp->resp_waiting = false;
		spin_unlock_irqrestore(&lp->resp_lock, flags);
		goto out;
	}

	if (!wait_for_completion_timeout(&lp->cmd_resp_recv, SENNIC_RESP_TIMEOUT)) {
		spin_lock_irqsave(&lp->resp_lock, flags);
		/* The answer may have landed between the time-out and the lock. */
		if (lp->resp_waiting) {
			lp->resp_waiting = false;
			lp->resp_late = true;
			// Re-armed before the lock is released, so the late answer cannot complete it first
			// and have that completion wiped.
			reinit_completion(&lp->late_resp_recv);
			timed_out = true;
		}
		// If the callback won the race, timed_out is still false and the code goes on to read the
		// answer as if the wait had succeeded.
		spin_unlock_irqrestore(&lp->resp_lock, flags);
		if (timed_out) {
			dev_err(lp->dev, "R5 RESPONSE timeout for cmd=0x%x\n", cmd);
			rc = -ETIMEDOUT;
			goto out;
		}
	}

	spin_lock_irqsave(&lp->resp_lock, flags);
	rc = lp->resp_status;
	if (errmsg_out)
		memcpy(errmsg_out, lp->resp_msg, SENNIC_ERRMSG_LEN);
	if (resp_extra_out)
		memcpy(resp_extra_out, lp->resp_extra, sizeof(lp->resp_extra));
	spin_unlock_irqrestore(&lp->resp_lock, flags);
out:
	mutex_unlock(&lp->cmd_mutex);
	return rc;
}

// State 0 is dormant, so the zeroed array already holds the right argument. The text and extra
// words are not wanted.
static int sennic_send_dormant(struct sennic_local *lp)
{
	static const u32 args[SENNIC_CMD_ARGS];

	return sennic_send_ipi_full(lp, SENNIC_CMD_SET_STATE, args, NULL, NULL);
}

// Reads the state word straight from shared memory, without a command. The value is a snapshot,
// and the R5 can change state right after it.
static u32 sennic_r5_state(struct sennic_local *lp)
{
	return readl(lp->telemetry + SENNIC_R5_STATE_OFFSET);
}

/*
 * Copies a failed command's record (with the R5's text) back to the caller
 * and returns the command's result, or -EFAULT when the copy fails.
 */
static long sennic_fail_copy(struct sennic_local *lp, const char *label,
			     void __user *dst, const void *src, size_t len, int rc)
{
	if (copy_to_user(dst, src, len)) {
		dev_err(lp->dev, "%s: errmsg copy_to_user failed (original R5 rc=%d)\n",
			label, rc);
		return -EFAULT;
	}
	// A positive sub-status passes through unchanged and becomes the ioctl's return value.
	return rc;
}

// Registers the process that is to receive SIGUSR1. The number may name any thread; it is resolved
// to the thread group, so thread 1205 of process 1200 registers 1200.
static long sennic_ioctl_set_pid(struct sennic_local *lp, void __user *argp)
{
	struct task_struct *task;
	struct pid *pid, *tgid, *old;
	u32 nr;

	if (copy_from_user(&nr, argp, sizeof(nr)))
		return -EFAULT;
	// The number is looked up in the caller's pid namespace.
	pid = find_get_pid(nr);
	task = pid ? get_pid_task(pid, PIDTYPE_PID) : NULL;
	put_pid(pid);
	if (!task)
		return -ESRCH;
	// This reference passes to registered_task below; each failure after it has to drop it.
	tgid = get_task_pid(task, PIDTYPE_TGID);
	put_task_struct(task);
	if (!tgid)
		return -ESRCH;

	/* Signals go only to the caller's own process unless an admin says so. */
	if (tgid != task_tgid(current) && !capable(CAP_SYS_ADMIN)) {
		put_pid(tgid);
		return -EPERM;
	}

	mutex_lock(&lp->registered_task_lock);
	old = lp->registered_task;
	lp->registered_task = tgid;
	/* A new registration starts with no word of the one before. */
	atomic_set(&lp->sent_sig_bits, 0);
	mutex_unlock(&lp->registered_task_lock);
	// The old reference is dropped outside the lock. The first registration passes NULL, which
	// put_pid accepts.
	put_pid(old);
	dev_info(lp->dev, "registered task pid=%u for SIGUSR1\n", nr);
	return 0;
}

// Loads a weights blob in three steps: BEGIN sends its first 24 bytes, the R5 answers which part
// it wants, and that part is copied to the BTCM before DONE. The caller holds load_mutex, since
// another load in between would overwrite the window.
static long sennic_ioctl_load_weights(struct sennic_local *lp, void __user *argp)
{
	struct sennic_load_weights arg;
	u32 args[SENNIC_CMD_ARGS] = { 0 };
	u32 extra[SENNIC_RESP_EXTRA];
	u32 state, copy_len;
	enum sennic_payload_check chk;
	u8 *blob;
	int rc, i;

	if (!lp->btcm_weights_io) {
		dev_err(lp->dev, "LOAD_WEIGHTS: BTCM window not mapped\n");
		return -ENODEV;
	}
	if (copy_from_user(&arg, argp, sizeof(arg)))
		return -EFAULT;

	// An early check that avoids copying a blob the R5 would refuse. It can change state
	// afterwards, so the BEGIN status still decides.
	state = sennic_r5_state(lp);
	if (!sennic_weights_state_ok(state)) {
		dev_err(lp->dev, "LOAD_WEIGHTS: R5 state must be DORMANT or NO_WEIGHTS (=%u)\n",
			state);
		return -EBUSY;
	}
	// The lower bound guarantees the 24 bytes read for BEGIN, and the upper one limits the
	// allocation to 64 KiB.
	if (!sennic_weights_size_ok(arg.size)) {
		dev_err(lp->dev, "LOAD_WEIGHTS: size %u out of range [%u, %lu]\n",
			arg.size, SENNIC_WEIGHTS_MIN, (unsigned long)SENNIC_WEIGHTS_MAX);
		return -EINVAL;
	}

	blob = kmalloc(arg.size, GFP_KERNEL);
	if (!blob)
		return -ENOMEM;
	if (copy_from_user(blob, u64_to_user_ptr(arg.data), arg.size)) {
		rc = -EFAULT;
		goto out_free;
	}
	/* The begin command carries the blob's first 24 bytes; word 7 stays 0. */
	for (i = 0; i < 6; i++)
		args[i] = sennic_le32(blob + 4 * i);
	rc = sennic_send_ipi_full(lp, SENNIC_CMD_WEIGHTS_BEGIN, args, arg.errmsg, extra);
	if (rc < 0) {
		dev_err(lp->dev, "LOAD_WEIGHTS: BEGIN rejected (rc=%d)\n", rc);
		goto out_copy;
	}
	// The R5 has these weights already, so there is nothing to push and no DONE to send.
	if (rc == SENNIC_WEIGHTS_ALREADY_LOADED) {
		dev_info(lp->dev, "LOAD_WEIGHTS: AlreadyLoaded (md5 matches; %u bytes elided)\n",
			 arg.size);
		rc = 0;
		goto out_free;
	}
	if (rc) {
		dev_err(lp->dev, "LOAD_WEIGHTS: unexpected BEGIN sub-status %d\n", rc);
		rc = -EPROTO;
		goto out_copy;
	}

	// Both numbers come from the R5 and are checked before they index the blob. After that, offset
	// plus copy_len cannot exceed arg.size.
	chk = sennic_weights_payload(arg.size, extra[0], extra[1], &copy_len);
	if (chk == SENNIC_PAYLOAD_BAD_OFFSET) {
		dev_err(lp->dev, "LOAD_WEIGHTS: bad payload_offset=%u (size=%u)\n",
			extra[0], arg.size);
		rc = -EPROTO;
		goto out_copy;
	}
	if (chk == SENNIC_PAYLOAD_BAD_SIZE) {
		dev_err(lp->dev, "LOAD_WEIGHTS: bad payload_size=%u (BTCM=%lu)\n",
			extra[1], (unsigned long)SENNIC_BTCM_SIZE);
		rc = -EPROTO;
		goto out_copy;
	}

	memcpy_toio(lp->btcm_weights_io, blob + extra[0], copy_len);
	/* memcpy_toio() orders nothing: the weights reach the BTCM before DONE is sent. */
	wmb();
	// The array still holds the blob's first 24 bytes, and DONE carries no arguments.
	memset(args, 0, sizeof(args));
	rc = sennic_send_ipi_full(lp, SENNIC_CMD_WEIGHTS_DONE, args, arg.errmsg, NULL);
	// Unlike BEGIN, DONE has no accepted sub-status: a positive value is a failure too.
	if (rc) {
		dev_err(lp->dev, "LOAD_WEIGHTS: DONE failed (rc=%d)\n", rc);
		goto out_copy;
	}
	dev_info(lp->dev, "LOAD_WEIGHTS: pushed %u payload bytes (offset=%u, total=%u)\n",
		 copy_len, extra[0], arg.size);
	goto out_free;

// Taken by failures after BEGIN was tried, when arg.errmsg holds the R5's text or zeros. Success
// and a failed blob copy skip to out_free and leave the caller's record untouched.
out_copy:
	rc = sennic_fail_copy(lp, "LOAD_WEIGHTS", argp, &arg, sizeof(arg), rc);
out_free:
	kfree(blob);
	return rc;
}

// Serves both parameter ioctls. The caller's record is a fixed head followed by a tail, which
// holds the argument bytes going in and the returned bytes, or the failure text, coming out.
static long sennic_ioctl_param(struct sennic_local *lp, unsigned int cmd,
			       void __user *argp)
{
	const char *label = cmd == SET_PARAM ? "SET_PARAM" : "GET_PARAM";
	// On failure the whole text is written here whatever args_size says, so the caller's buffer
	// needs room for it.
	void __user *tail = (u8 __user *)argp + sizeof(struct sennic_param_op);
	u8 bytes[SENNIC_PARAM_MAX_ARGS] = { 0 };
	u32 args[SENNIC_CMD_ARGS] = { 0 };
	u32 extra[SENNIC_RESP_EXTRA];
	char errmsg[SENNIC_ERRMSG_LEN] = { 0 };
	struct sennic_param_op op;
	int rc;

	if (copy_from_user(&op, argp, sizeof(op)))
		return -EFAULT;
	// Must come before the copies, because args_size sets how many bytes go into the fixed array.
	if (op.args_size > SENNIC_PARAM_MAX_ARGS)
		return -EINVAL;

	if (cmd == SET_PARAM) {
		if (op.args_size && copy_from_user(bytes, tail, op.args_size))
			return -EFAULT;
		// Id 7 with the bytes 01 02 00 00 01 becomes the words 7, 0x201, 1 and then zeros.
		sennic_pack_param(args, op.id, bytes, op.args_size);
		rc = sennic_send_ipi_full(lp, SENNIC_CMD_SET_PARAM, args, errmsg, NULL);
	} else {
		args[0] = op.id;
		rc = sennic_send_ipi_full(lp, SENNIC_CMD_GET_PARAM, args, errmsg, extra);
	}
	if (rc)
		return sennic_fail_copy(lp, label, tail, errmsg, sizeof(errmsg), rc);

	if (cmd == GET_PARAM && op.args_size) {
		// extra is filled only when an answer came, which the status check above has ensured.
		sennic_unpack_extra(bytes, extra, op.args_size);
		if (copy_to_user(tail, bytes, op.args_size))
			return -EFAULT;
	}
	return 0;
}

// Dispatches one ioctl while the device is held alive by sennic_ioctl. The zeroed args double as
// the argument list of commands that take none.
static long sennic_ioctl_dev(struct sennic_local *lp, unsigned int cmd, unsigned long arg)
{
	void __user *argp = (void __user *)arg;
	u32 args[SENNIC_CMD_ARGS] = { 0 };
	u32 extra[SENNIC_RESP_EXTRA];
	int rc;

	if (_IOC_TYPE(cmd) != SENNIC_IOC_MAGIC)
		return -ENOTTY;

	switch (cmd) {
	case SET_PID:
		return sennic_ioctl_set_pid(lp, argp);

	case SET_STATE: {
		struct sennic_state_arg sa;

		if (copy_from_user(&sa, argp, sizeof(sa)))
			return -EFAULT;
		// States outside 0 to 2 are refused here without asking the R5, with a local text in the
		// field where its own reason would appear.
		if (!sennic_state_settable(sa.state_id)) {
			sennic_state_refusal(sa.errmsg);
			return sennic_fail_copy(lp, "SET_STATE", argp, &sa, sizeof(sa),
						-EINVAL);
		}
		args[0] = sa.state_id;
		rc = sennic_send_ipi_full(lp, SENNIC_CMD_SET_STATE, args, sa.errmsg, NULL);
		if (rc)
			return sennic_fail_copy(lp, "SET_STATE", argp, &sa, sizeof(sa), rc);
		return 0;
	}

	case GET_STATE: {
		struct sennic_state_arg sa;

		if (copy_from_user(&sa, argp, sizeof(sa)))
			return -EFAULT;
		rc = sennic_send_ipi_full(lp, SENNIC_CMD_GET_STATE, args, sa.errmsg, extra);
		if (rc)
			return sennic_fail_copy(lp, "GET_STATE", argp, &sa, sizeof(sa), rc);
		// The state comes as the first extra word. It may be read only after a zero status, since
		// a failed exchange leaves extra unset.
		sa.state_id = extra[0];
		if (copy_to_user(argp, &sa, sizeof(sa)))
			return -EFAULT;
		return 0;
	}

	case BUFFER_DONE:
	case RESET_IDLE_DETECTION: {
		/* Both records are just the 24-byte text. */
		struct sennic_buffer_done_arg ba;
		bool reset = cmd == RESET_IDLE_DETECTION;

		if (copy_from_user(&ba, argp, sizeof(ba)))
			return -EFAULT;
		rc = sennic_send_ipi_full(lp, reset ? SENNIC_CMD_RESET_IDLE :
					  SENNIC_CMD_BUFFER_DONE, args, ba.errmsg, NULL);
		if (rc)
			return sennic_fail_copy(lp, reset ? "RESET_IDLE_DETECTION" :
						"BUFFER_DONE", argp, &ba, sizeof(ba), rc);
		// Cleared at once after the R5 accepts, so GET_IS_IDLE is right without waiting for an
		// active message.
		if (reset)
			atomic_set(&lp->is_idle, 0);
		return 0;
	}

	case LOAD_WEIGHTS:
		/* Two loaders would interleave their copies between the commands. */
		mutex_lock(&lp->load_mutex);
		rc = sennic_ioctl_load_weights(lp, argp);
		mutex_unlock(&lp->load_mutex);
		return rc;

	// Works with publishing off as well, because the stamp is read directly from the carve-out.
	case GET_FW_STAMP: {
		char stamp[SENNIC_STAMP_BYTES];

		memcpy_fromio(stamp, lp->telemetry + SENNIC_STAMP_OFFSET, sizeof(stamp));
		// The bytes come from shared memory and may lack a terminator, so at most 31 characters
		// are kept.
		stamp[sizeof(stamp) - 1] = '\0';
		if (copy_to_user(argp, stamp, sizeof(stamp)))
			return -EFAULT;
		return 0;
	}

	case GET_EVENTS_ACCUMULATED: {
		// Reading clears the word in the same step; a bit signalled meanwhile falls either into
		// this answer or into the next.
		u32 word = atomic_xchg(&lp->sent_sig_bits, 0);

		if (copy_to_user(argp, &word, sizeof(word))) {
			/* Not handed out: kept for the next request. */
			atomic_or(word, &lp->sent_sig_bits);
			return -EFAULT;
		}
		return 0;
	}

	case GET_IS_IDLE: {
		u32 idle = atomic_read(&lp->is_idle) ? 1 : 0;

		if (copy_to_user(argp, &idle, sizeof(idle)))
			return -EFAULT;
		return 0;
	}

	case SET_TELEMETRY_PUBLISH: {
		struct sennic_set_telemetry_publish_arg pa;
		bool enable;

		if (copy_from_user(&pa, argp, sizeof(pa)))
			return -EFAULT;
		// Any non-zero value counts as on, and the R5 is sent exactly 0 or 1.
		enable = pa.enabled != 0;
		args[0] = enable;
		rc = sennic_send_ipi_full(lp, SENNIC_CMD_SET_PUBLISH, args, pa.errmsg, NULL);
		if (rc)
			return sennic_fail_copy(lp, "SET_TELEMETRY_PUBLISH", argp, &pa,
						sizeof(pa), rc);
		// Updated last, so a refused or unanswered command leaves the read paths as they were.
		WRITE_ONCE(lp->publish_enabled, enable);
		return 0;
	}

	case SET_PARAM:
	case GET_PARAM:
		return sennic_ioctl_param(lp, cmd, argp);

	default:
		return -ENOTTY;
	}
}

// Holds the device for the entire command, so remove may have to wait until an exchange in
// progress has been answered or has timed out.
static long sennic_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	struct sennic_local *lp = file->private_data;
	long rc;

	rc = qm_life_enter(&lp->life);
	if (rc)
		return rc;
	rc = sennic_ioctl_dev(lp, cmd, arg);
	qm_life_leave(&lp->life);
	return rc;
}

// The node's life is embedded in the record, which leads back to it. The pointer stays valid until
// release even if the device is removed first.
static int sennic_telemetry_open(struct inode *inode, struct file *file)
{
	file->private_data = container_of(qm_node_of(inode)->life, struct sennic_local, life);
	return 0;
}

// Takes a consistent copy of the telemetry block by comparing its first word, a sequence number,
// before and after copying. If it was 41 before and 42 after, the R5 wrote in between and the copy
// is taken again.
static ssize_t sennic_telemetry_read_dev(struct sennic_local *lp, char __user *buf,
					 size_t count)
{
	u8 snap[SENNIC_TELEMETRY_BYTES];
	u32 before, after;
	size_t n;
	int i;

	if (!READ_ONCE(lp->publish_enabled)) {
		dev_warn_ratelimited(lp->dev,
				     "telemetry read attempted with publish disabled — enable via SET_TELEMETRY_PUBLISH ioctl first\n");
		return -ENODATA;
	}

	for (i = 0; i < SENNIC_SNAPSHOT_TRIES; i++) {
		before = readl(lp->telemetry);
		memcpy_fromio(snap, lp->telemetry, sizeof(snap));
		// Ends the stamp inside the snapshot at byte 56 + 32 - 1 = 87.
		snap[SENNIC_STAMP_OFFSET + SENNIC_STAMP_BYTES - 1] = 0;
		/* memcpy_fromio() orders nothing: the copy ends before seq is read again. */
		rmb();
		after = readl(lp->telemetry);
		if (before == after)
			break;
	}
	// The counter reaches the limit only if no try broke out of the loop; the caller may simply
	// read again.
	if (i == SENNIC_SNAPSHOT_TRIES)
		return -EAGAIN;

	// A smaller buffer receives just the beginning of the block.
	n = min_t(size_t, count, sizeof(snap));
	if (copy_to_user(buf, snap, n))
		return -EFAULT;
	return n;
}

// The file position is neither used nor advanced: each read starts at byte 0 of a fresh snapshot,
// so a reader does not see end of file.
static ssize_t sennic_telemetry_read(struct file *file, char __user *buf,
				     size_t count, loff_t *ppos)
{
	struct sennic_local *lp = file->private_data;
	ssize_t rc;

	rc = qm_life_enter(&lp->life);
	if (rc)
		return rc;
	rc = sennic_telemetry_read_dev(lp, buf, count);
	qm_life_leave(&lp->life);
	return rc;
}

// Maps the start of the carve-out read-only into the caller. A request for a writable mapping is
// refused outright, not silently downgraded.
static int sennic_telemetry_mmap(struct file *file, struct vm_area_struct *vma)
{
	struct sennic_local *lp = file->private_data;
	unsigned long size = vma->vm_end - vma->vm_start;
	resource_size_t region = lp->mem_end - lp->mem_start + 1;
	int rc;

	// Only offset 0 is accepted, so comparing the length alone keeps the mapping within the
	// region.
	if (vma->vm_pgoff != 0 || size > region)
		return -EINVAL;
	/* The R5 owns the carve-out: user space only looks. */
	if (vma->vm_flags & VM_WRITE)
		return -EPERM;

	rc = qm_life_enter(&lp->life);
	if (rc)
		return rc;
	// Without the MAY flags a later mprotect cannot add write or execute permission to the
	// mapping.
	qm_vm_flags_clear(vma, VM_MAYWRITE | VM_EXEC | VM_MAYEXEC);
	// VM_DONTEXPAND stops mremap from growing the area past the size checked above.
	qm_vm_flags_set(vma, VM_IO | VM_DONTEXPAND | VM_DONTDUMP);
	// Computed after the flag changes, because the page protection is derived from them.
	// Write-combining matches the kernel's own mapping of this memory.
	vma->vm_page_prot = pgprot_writecombine(vm_get_page_prot(vma->vm_flags));
	rc = io_remap_pfn_range(vma, vma->vm_start, lp->mem_start >> PAGE_SHIFT,
				size, vma->vm_page_prot);
	qm_life_leave(&lp->life);
	return rc;
}

// Puts the R5 to rest when the registered process closes the telemetry file, including the close
// the kernel does when that process exits. A close by another process changes nothing.
static int sennic_telemetry_release(struct inode *inode, struct file *file)
{
	struct sennic_local *lp = file->private_data;
	struct pid *pid = NULL;
	u32 state;
	int rc;

	mutex_lock(&lp->registered_task_lock);
	if (lp->registered_task && lp->registered_task == task_tgid(current)) {
		// The field's reference moves to the local variable and is dropped at the end. Clearing
		// the field under the lock means only one closer can get it.
		pid = lp->registered_task;
		lp->registered_task = NULL;
	}
	mutex_unlock(&lp->registered_task_lock);
	if (!pid)
		return 0;

	/* After remove the R5 was already made dormant; the registration is dropped. */
	if (!qm_life_enter(&lp->life)) {
		state = sennic_r5_state(lp);
		if (!sennic_state_is_quiet(state)) {
			dev_info(lp->dev,
				 "release() by registered task with R5_1 state=%u, forcing DORMANT\n",
				 state);
			// Sent without registered_task_lock, so the signal worker is not blocked while the
			// answer is awaited. A failure can only be logged, as the result of a release is
			// ignored.
			rc = sennic_send_dormant(lp);
			if (rc)
				dev_err(lp->dev, "release(): defensive DORMANT IPI failed (%d)\n",
					rc);
		}
		qm_life_leave(&lp->life);
	}
	put_pid(pid);
	return 0;
}

static int sennic_acqu_open(struct inode *inode, struct file *file)
{
	file->private_data = container_of(qm_node_of(inode)->life, struct sennic_local, life);
	return 0;
}

// Copies the ring slot that the telemetry block currently names. A read covers one slot at most
// and starts at its first byte.
static ssize_t sennic_acqu_read_dev(struct sennic_local *lp, char __user *buf, size_t count)
{
	size_t n = min_t(size_t, count, SENNIC_RING_SLOT_BYTES);
	u32 idx;
	void *tmp;
	ssize_t rc = n;

	if (!READ_ONCE(lp->publish_enabled)) {
		dev_warn_ratelimited(lp->dev,
				     "acqu read attempted with publish disabled — enable via SET_TELEMETRY_PUBLISH ioctl first\n");
		return -ENODATA;
	}
	// A zero-length read ends here, before a zero-sized allocation is made.
	if (!n)
		return 0;

	// The mask below keeps any index the R5 writes inside the ring, provided the slot count is a
	// power of two. With four slots, for example, index 6 would select slot 2.
	idx = readl(lp->telemetry + SENNIC_BUF_IDX_OFFSET);
	// The slot is I/O memory, which copy_to_user must not read directly, so the data passes
	// through this buffer.
	tmp = kmalloc(n, GFP_KERNEL);
	if (!tmp)
		return -ENOMEM;
	memcpy_fromio(tmp, lp->bin_matrix_ring + (idx & (SENNIC_RING_SLOTS - 1)) *
		      SENNIC_RING_SLOT_BYTES, n);
	if (copy_to_user(buf, tmp, n))
		rc = -EFAULT;
	kfree(tmp);
	return rc;
}

static ssize_t sennic_acqu_read(struct file *file, char __user *buf,
				size_t count, loff_t *ppos)
{
	struct sennic_local *lp = file->private_data;
	ssize_t rc;

	rc = qm_life_enter(&lp->life);
	if (rc)
		return rc;
	rc = sennic_acqu_read_dev(lp, buf, count);
	qm_life_leave(&lp->life);
	return rc;
}

// Nothing to undo: registration and the dormant command belong to the telemetry file alone.
static int sennic_acqu_release(struct inode *inode, struct file *file)
{
	return 0;
}

// The only node with ioctl and mmap; the owner field keeps the module loaded while a file is open.
static const struct file_operations sennic_telemetry_fops = {
	.owner = THIS_MODULE,
	.open = sennic_telemetry_open,
	.read = sennic_telemetry_read,
	.mmap = sennic_telemetry_mmap,
	.unlocked_ioctl = sennic_ioctl,
	.release = sennic_telemetry_release,
	.llseek = no_llseek,
};

static const struct file_operations sennic_acqu_fops = {
	.owner = THIS_MODULE,
	.open = sennic_acqu_open,
	.read = sennic_acqu_read,
	.release = sennic_acqu_release,
	.llseek = no_llseek,
};

// Acquires both mailbox channels for the same client, by name from the device tree or from the
// board's platform data. It leaves either both channels set or none.
static int sennic_get_channels(struct sennic_local *lp)
{
	struct sennic_platform_data *pdata = dev_get_platdata(lp->dev);
	struct mbox_chan *chan;
	int rc;

	if (lp->dev->of_node) {
		chan = mbox_request_channel_byname(&lp->mbox_client, "tx");
		if (IS_ERR(chan)) {
			rc = PTR_ERR(chan);
			// dev_err_probe returns the code it is given and stays quiet for a deferred probe, so
			// a mailbox controller that appears later is no error.
			return dev_err_probe(lp->dev, rc,
					     "mbox_request_channel_byname(tx) failed: %d\n", rc);
		}
		lp->tx_chan = chan;
		chan = mbox_request_channel_byname(&lp->mbox_client, "rx");
		if (IS_ERR(chan)) {
			rc = PTR_ERR(chan);
			dev_err_probe(lp->dev, rc,
				      "mbox_request_channel_byname(rx) failed: %d\n", rc);
			goto err_free_tx;
		}
		lp->rx_chan = chan;
		return 0;
	}

	/* No device tree: the board handed its controller's channels. */
	if (!pdata || !pdata->tx || !pdata->rx)
		return dev_err_probe(lp->dev, -ENODEV,
				     "mbox_request_channel_byname(tx) failed: %d\n", -ENODEV);
	rc = qm_mbox_bind_client(pdata->tx, &lp->mbox_client);
	if (rc)
		return dev_err_probe(lp->dev, rc,
				     "mbox_request_channel_byname(tx) failed: %d\n", rc);
	lp->tx_chan = pdata->tx;
	rc = qm_mbox_bind_client(pdata->rx, &lp->mbox_client);
	if (rc) {
		dev_err_probe(lp->dev, rc, "mbox_request_channel_byname(rx) failed: %d\n", rc);
		goto err_free_tx;
	}
	lp->rx_chan = pdata->rx;
	return 0;

// Only the transmit channel is held here. Its pointer is cleared so that sennic_put_channels
// cannot free it again.
err_free_tx:
	mbox_free_channel(lp->tx_chan);
	lp->tx_chan = NULL;
	return rc;
}

// Clearing the pointers makes a second call harmless and lets a later command fail with -ENODEV.
static void sennic_put_channels(struct sennic_local *lp)
{
	if (lp->rx_chan)
		mbox_free_channel(lp->rx_chan);
	lp->rx_chan = NULL;
	if (lp->tx_chan)
		mbox_free_channel(lp->tx_chan);
	lp->tx_chan = NULL;
}

/*
 * No receive callback acknowledges or queues work after this (the flag is
 * set under the callbacks' lock), so the work cancelled here stays so.
 */
static void sennic_stop_work(struct sennic_local *lp)
{
	unsigned long flags;

	spin_lock_irqsave(&lp->rx_lock, flags);
	lp->removing = true;
	spin_unlock_irqrestore(&lp->rx_lock, flags);
	// Each call also waits for a running instance, so neither worker uses the record or the
	// channels once this function returns.
	cancel_work_sync(&lp->irq_work);
	cancel_delayed_work_sync(&lp->ack_retry_work);
}

// Acquires everything in the order later steps need it and creates the device nodes last, since a
// process may open them at once. On failure the labels at the end undo the steps in reverse; the
// memory region and mappings are released by the driver core.
static int sennic_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	struct sennic_local *lp;
	struct resource *res, *btcm;
	resource_size_t size, btcm_phys = SENNIC_BTCM_PHYS;
	char stamp[SENNIC_STAMP_BYTES];
	int rc;

	dev_info(dev, "Device Tree Probing\n");
	res = platform_get_resource(pdev, IORESOURCE_MEM, 0);
	if (!res) {
		dev_err(dev, "invalid address\n");
		return -ENODEV;
	}
	size = resource_size(res);
	// Checked before mapping, so the fixed telemetry and ring offsets lie within the region.
	if (size < SENNIC_CARVEOUT_MIN) {
		dev_err(dev,
			"reserved region too small (%llu bytes; need >= %u for telemetry + ring)\n",
			(unsigned long long)size, SENNIC_CARVEOUT_MIN);
		return -EINVAL;
	}

	lp = kzalloc(sizeof(*lp), GFP_KERNEL);
	if (!lp) {
		dev_err(dev, "Could not allocate sennic device\n");
		return -ENOMEM;
	}
	// From here on the record is freed by dropping its life reference, not by a direct kfree.
	qm_life_init(&lp->life, sennic_free);
	spin_lock_init(&lp->rx_lock);
	mutex_init(&lp->load_mutex);
	lp->dev = dev;
	lp->mem_start = res->start;
	lp->mem_end = res->end;
	mutex_init(&lp->registered_task_lock);
	mutex_init(&lp->cmd_mutex);
	spin_lock_init(&lp->resp_lock);
	init_completion(&lp->cmd_resp_recv);
	init_completion(&lp->late_resp_recv);
	INIT_WORK(&lp->irq_work, sennic_irq_worker);
	INIT_DELAYED_WORK(&lp->ack_retry_work, sennic_ack_retry_worker);
	atomic_set(&lp->pending_sig_bits, 0);
	atomic_set(&lp->sent_sig_bits, 0);
	atomic_set(&lp->is_idle, 0);
	platform_set_drvdata(pdev, lp);

	if (!devm_request_mem_region(dev, res->start, size, DRIVER_NAME)) {
		dev_err(dev, "Couldn't lock memory region at %pa\n", &res->start);
		rc = -EBUSY;
		goto err_put;
	}
	lp->base_addr = devm_ioremap_wc(dev, res->start, size);
	if (!lp->base_addr) {
		dev_err(dev, "Failed to remap memory\n");
		rc = -EIO;
		goto err_put;
	}
	lp->telemetry = lp->base_addr + SENNIC_TELEMETRY_OFFSET;
	lp->bin_matrix_ring = lp->base_addr + SENNIC_RING_OFFSET;
	lp->publish_enabled = false;

	lp->mbox_client.dev = dev;
	// Sends must not block, because acknowledgements go out from the receive callback.
	lp->mbox_client.tx_block = false;
	lp->mbox_client.tx_tout = 100;	/* ms; unused by non-blocking sends */
	lp->mbox_client.knows_txdone = false;
	lp->mbox_client.rx_callback = sennic_rx_callback;
	// Messages can arrive as soon as the receive channel is bound, so the locks, completions, work
	// items and mappings are set up above.
	rc = sennic_get_channels(lp);
	if (rc)
		goto err_put;

	btcm = platform_get_resource_byname(pdev, IORESOURCE_MEM, SENNIC_BTCM_RES_NAME);
	// A named resource replaces the fixed address; without one the driver maps SENNIC_BTCM_PHYS.
	if (btcm)
		btcm_phys = btcm->start;
	lp->btcm_weights_io = devm_ioremap(dev, btcm_phys, SENNIC_BTCM_SIZE);
	if (!lp->btcm_weights_io) {
		dev_err(dev, "Failed to ioremap R5_1 BTCM at 0x%lx\n", (unsigned long)btcm_phys);
		rc = -ENOMEM;
		goto err_channels;
	}

	lp->sennic_class = qm_class_create(DRIVER_NAME);
	if (IS_ERR(lp->sennic_class)) {
		rc = PTR_ERR(lp->sennic_class);
		dev_err(dev, "Failed to create sennic_class\n");
		goto err_channels;
	}
	// Reserves two minors, 0 for telemetry and 1 for the capture ring.
	rc = alloc_chrdev_region(&lp->devt, 0, 2, DRIVER_NAME);
	if (rc) {
		dev_err(dev, "Failed to allocate major/minor number\n");
		rc = -ENODEV;
		goto err_class;
	}
	rc = qm_node_add(&lp->node_telemetry, &lp->life, lp->sennic_class, dev,
			 MKDEV(MAJOR(lp->devt), 0), &sennic_telemetry_fops, "sennic_telemetry", lp);
	if (rc) {
		dev_err(dev, "Failed to create telemetry device node\n");
		rc = -ENODEV;
		goto err_region;
	}
	rc = qm_node_add(&lp->node_acqu, &lp->life, lp->sennic_class, dev,
			 MKDEV(MAJOR(lp->devt), 1), &sennic_acqu_fops, "sennic_acqu", lp);
	if (rc) {
		dev_err(dev, "Failed to create acqu device node\n");
		rc = -ENODEV;
		goto err_node_telemetry;
	}

	memcpy_fromio(stamp, lp->telemetry + SENNIC_STAMP_OFFSET, sizeof(stamp));
	stamp[sizeof(stamp) - 1] = '\0';
	dev_info(dev, "sennic at 0x%08lx (%lu bytes) mapped to %p; mbox tx/rx ready\n",
		 (unsigned long)lp->mem_start, (unsigned long)size, lp->base_addr);
	dev_info(dev, "R5_1 firmware build stamp: \"%s\"\n", stamp);
	return 0;

err_node_telemetry:
	// The telemetry node was already visible and may be open, so its file operations are ended
	// before the node and the resources behind them go.
	qm_life_end(&lp->life);
	qm_node_del(&lp->node_telemetry);
err_region:
	unregister_chrdev_region(lp->devt, 2);
err_class:
	class_destroy(lp->sennic_class);
err_channels:
	// The channels were live, so a message may have queued work already. It is stopped before the
	// channels it uses are freed.
	sennic_stop_work(lp);
	sennic_put_channels(lp);
err_put:
	qm_life_put(&lp->life);
	return rc;
}

// Shuts down in a fixed order: file operations end, the R5 is made dormant, receiving and work
// stop, then channels, nodes and the registration go.
static int sennic_remove(struct platform_device *pdev)
{
	struct sennic_local *lp = platform_get_drvdata(pdev);
	struct pid *pid;
	u32 state;

	/* Waits for the file operations in progress; later ones fail with ENODEV. */
	qm_life_end(&lp->life);
	state = sennic_r5_state(lp);
	if (!sennic_state_is_quiet(state)) {
		dev_info(lp->dev, "remove(): forcing DORMANT on R5_1 (state=%u)\n", state);
		// This must happen before sennic_stop_work: once the removing flag is set, the callback
		// discards the answer and the command would time out.
		sennic_send_dormant(lp);
	}
	/* Callbacks stop queueing work, the work is cancelled, then the channels go. */
	sennic_stop_work(lp);
	sennic_put_channels(lp);
	qm_node_del(&lp->node_acqu);
	qm_node_del(&lp->node_telemetry);
	unregister_chrdev_region(lp->devt, 2);
	class_destroy(lp->sennic_class);

	// Still locked, because a file that is open can be released at this moment and would take the
	// same reference.
	mutex_lock(&lp->registered_task_lock);
	pid = lp->registered_task;
	lp->registered_task = NULL;
	mutex_unlock(&lp->registered_task_lock);
	// NULL when nobody was registered or a release took the reference first, which put_pid
	// accepts.
	put_pid(pid);
	/* The mappings and the region are devres; the record goes with the last open file. */
	qm_life_put(&lp->life);
	return 0;
}

static const struct of_device_id sennic_of_match[] = {
	{ .compatible = "vendor,sennic" },
	{ }
};
MODULE_DEVICE_TABLE(of, sennic_of_match);

/* Name match for machines without device tree. */
static const struct platform_device_id sennic_id_table[] = {
	{ .name = DRIVER_NAME },
	{ }
};
MODULE_DEVICE_TABLE(platform, sennic_id_table);

static struct platform_driver sennic_driver = {
	.driver = {
		.name = DRIVER_NAME,
		.of_match_table = sennic_of_match,
	},
	.id_table = sennic_id_table,
	.probe = sennic_probe,
	.remove = sennic_remove,
};
module_platform_driver(sennic_driver);

MODULE_DESCRIPTION("sennic - exposes the R5_1 idle-detection shared-memory carveout.");
MODULE_LICENSE("GPL");
