// SPDX-License-Identifier: GPL-2.0
/* sennic_testboard.c - guest stand-in for the R5_1 side: IPI mailbox controller, carve-out and BTCM */
#include <linux/debugfs.h>
#include <linux/interrupt.h>
#include <linux/mailbox_controller.h>
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/string.h>
#include <linux/workqueue.h>
#include <asm/unaligned.h>

#include "guestboard.h"
#include "guestmemwin.h"
#include "sennic.h"

/*
 * What stands in for what:
 * - The Zynq IPI mailbox is a real mailbox controller of this module
 *   ("sennic-testmbox", two channels: 0 "tx" to the R5, 1 "rx" from it).
 *   The driver binds to its channels through the mailbox framework; only
 *   the channel lookup differs (platform data instead of device tree).
 * - The R5 firmware is a script: each command the driver sends takes the
 *   next queued answer (debugfs "reply"), delivered after its delay as an
 *   "rx" message; debugfs "inject" delivers event messages at once, with
 *   interrupts off as the IPI interrupt would.
 * - Carve-out (0x8000 bytes) and BTCM (64 KiB) are in the sennic slice of
 *   the shared memory, at 0 and 0x10000; debugfs "mem" covers both.
 */
#define SB_CARVEOUT_LEN	0x8000
#define SB_BTCM_OFF	0x10000
#define SB_BTCM_LEN	0x10000
#define SB_WIN_LEN	0x20000
#define SB_MAX_WORDS	10
#define SB_REPLIES	16
#define SB_HISTORY	8
#define SB_TX_QUEUE	20	/* the mailbox framework's queue length */

struct sb_msg {
	size_t len;
	u8 data[SB_MAX_WORDS * 4];
};

struct sb_reply {
	struct delayed_work work;
	struct sb_msg msg;
	unsigned int delay_ms;
};

struct sennic_board {
	struct platform_device *mbox_pdev;
	struct platform_device *pdev;
	struct mbox_controller mbox;
	struct mbox_chan chans[2];
	struct sennic_platform_data pdata;
	struct dentry *dir;
	struct gm_window win;
	spinlock_t lock;
	struct sb_reply *replies[SB_REPLIES];	/* FIFO of scripted answers */
	unsigned int n_replies;
	u32 history[SB_HISTORY][8];		/* last commands, oldest first */
	unsigned int n_tx;
	unsigned int acks;
	bool rx_stall;
	struct work_struct txdone_work;
	struct workqueue_struct *wq;		/* answers in flight; drained at exit */
};

static struct sennic_board *sb;

static void sb_deliver(struct sb_msg *msg)
{
	unsigned long flags;

	local_irq_save(flags);
	mbox_chan_received_data(&sb->chans[1], msg);
	local_irq_restore(flags);
}

static void sb_reply_worker(struct work_struct *work)
{
	struct sb_reply *r = container_of(to_delayed_work(work), struct sb_reply, work);

	sb_deliver(&r->msg);
	kfree(r);
}

static void sb_txdone_worker(struct work_struct *work)
{
	mbox_chan_txdone(&sb->chans[0], 0);
}

static int sb_send_data(struct mbox_chan *chan, void *data)
{
	const struct sb_msg *msg = data;
	struct sb_reply *r = NULL;
	unsigned long flags;
	unsigned int i;

	if (chan == &sb->chans[1]) {
		/* An acknowledgement of an "rx" message. */
		if (READ_ONCE(sb->rx_stall))
			return -EBUSY;
		spin_lock_irqsave(&sb->lock, flags);
		sb->acks++;
		spin_unlock_irqrestore(&sb->lock, flags);
		return 0;
	}

	spin_lock_irqsave(&sb->lock, flags);
	memmove(sb->history[0], sb->history[1], sizeof(sb->history[0]) * (SB_HISTORY - 1));
	for (i = 0; i < 8; i++)
		sb->history[SB_HISTORY - 1][i] = msg && msg->len >= 4 * (i + 1) ?
			le32_to_cpup((const __le32 *)(msg->data + 4 * i)) : 0;
	sb->n_tx++;
	if (sb->n_replies) {
		r = sb->replies[0];
		memmove(sb->replies, sb->replies + 1, sizeof(r) * (SB_REPLIES - 1));
		sb->n_replies--;
	}
	spin_unlock_irqrestore(&sb->lock, flags);

	if (r)
		queue_delayed_work(sb->wq, &r->work, msecs_to_jiffies(r->delay_ms));
	queue_work(sb->wq, &sb->txdone_work);
	return 0;
}

static const struct mbox_chan_ops sb_mbox_ops = {
	.send_data = sb_send_data,
};

/* Parses "len w0 w1 ..." (words decimal or 0x hex, may be negative). */
static int sb_parse_msg(char *s, struct sb_msg *msg)
{
	char *tok;
	unsigned int n = 0;
	u32 len = 0, w;
	int rc;

	memset(msg, 0, sizeof(*msg));
	while ((tok = strsep(&s, " \t\n")) != NULL) {
		if (!*tok)
			continue;
		if (*tok == '-')
			rc = kstrtos32(tok, 0, (s32 *)&w);
		else
			rc = kstrtou32(tok, 0, &w);
		if (rc)
			return rc;
		if (n == 0) {
			len = w;
		} else {
			if (n > SB_MAX_WORDS)
				return -E2BIG;
			put_unaligned_le32(w, msg->data + 4 * (n - 1));
		}
		n++;
	}
	if (n == 0 || len > sizeof(msg->data))
		return -EINVAL;
	msg->len = len;
	return 0;
}

static char *sb_user_text(const char __user *buf, size_t count)
{
	if (count > 1024)
		return ERR_PTR(-E2BIG);
	return memdup_user_nul(buf, count);
}

/* "inject": "len w0 ...; len w0 ..." delivered back to back with interrupts off. */
static ssize_t sb_inject_write(struct file *file, const char __user *buf, size_t count,
			       loff_t *ppos)
{
	struct sb_msg *msgs;
	char *text, *s, *part;
	unsigned long flags;
	int n = 0, i, rc = 0;

	text = sb_user_text(buf, count);
	if (IS_ERR(text))
		return PTR_ERR(text);
	msgs = kcalloc(32, sizeof(*msgs), GFP_KERNEL);
	if (!msgs) {
		kfree(text);
		return -ENOMEM;
	}
	s = text;
	while ((part = strsep(&s, ";")) != NULL && n < 32) {
		if (!strim(part)[0])
			continue;
		rc = sb_parse_msg(part, &msgs[n]);
		if (rc)
			goto out;
		n++;
	}
	local_irq_save(flags);
	for (i = 0; i < n; i++)
		mbox_chan_received_data(&sb->chans[1], &msgs[i]);
	local_irq_restore(flags);
	rc = count;
out:
	kfree(msgs);
	kfree(text);
	return rc;
}

/* "reply": "delay_ms len w0 w1 ..." queued for the next command. */
static ssize_t sb_reply_write(struct file *file, const char __user *buf, size_t count,
			      loff_t *ppos)
{
	struct sb_reply *r;
	unsigned long flags;
	char *text, *s, *tok;
	int rc;

	text = sb_user_text(buf, count);
	if (IS_ERR(text))
		return PTR_ERR(text);
	r = kzalloc(sizeof(*r), GFP_KERNEL);
	if (!r) {
		kfree(text);
		return -ENOMEM;
	}
	INIT_DELAYED_WORK(&r->work, sb_reply_worker);
	s = skip_spaces(text);
	tok = strsep(&s, " \t");
	rc = kstrtouint(tok, 0, &r->delay_ms);
	if (!rc)
		rc = s ? sb_parse_msg(s, &r->msg) : -EINVAL;
	if (!rc) {
		spin_lock_irqsave(&sb->lock, flags);
		if (sb->n_replies < SB_REPLIES)
			sb->replies[sb->n_replies++] = r;
		else
			rc = -ENOSPC;
		spin_unlock_irqrestore(&sb->lock, flags);
	}
	kfree(text);
	if (rc) {
		kfree(r);
		return rc;
	}
	return count;
}

/* "tx": "<count> <acks> <queued replies>" then the last commands, oldest first. */
static ssize_t sb_tx_read(struct file *file, char __user *buf, size_t count, loff_t *ppos)
{
	char *text;
	unsigned long flags;
	size_t len = 0, size = 128 + SB_HISTORY * 100;
	ssize_t rc;
	int i, j;

	text = kzalloc(size, GFP_KERNEL);
	if (!text)
		return -ENOMEM;
	spin_lock_irqsave(&sb->lock, flags);
	len += scnprintf(text + len, size - len, "%u %u %u\n", sb->n_tx, sb->acks,
			 sb->n_replies);
	for (i = 0; i < SB_HISTORY; i++) {
		for (j = 0; j < 8; j++)
			len += scnprintf(text + len, size - len, "%s0x%x", j ? " " : "",
					 sb->history[i][j]);
		len += scnprintf(text + len, size - len, "\n");
	}
	spin_unlock_irqrestore(&sb->lock, flags);
	rc = simple_read_from_buffer(buf, count, ppos, text, len);
	kfree(text);
	return rc;
}

/* "rx_stall": 1 makes acknowledgements fail to go out; 0 lets the queued ones drain. */
static ssize_t sb_stall_write(struct file *file, const char __user *buf, size_t count,
			      loff_t *ppos)
{
	bool stall;
	int rc, i;

	rc = kstrtobool_from_user(buf, count, &stall);
	if (rc)
		return rc;
	WRITE_ONCE(sb->rx_stall, stall);
	if (!stall)
		for (i = 0; i < SB_TX_QUEUE; i++)
			mbox_chan_txdone(&sb->chans[1], 0);
	return count;
}

static const struct file_operations sb_inject_fops = {
	.owner = THIS_MODULE,
	.write = sb_inject_write,
};

static const struct file_operations sb_reply_fops = {
	.owner = THIS_MODULE,
	.write = sb_reply_write,
};

static const struct file_operations sb_tx_fops = {
	.owner = THIS_MODULE,
	.read = sb_tx_read,
};

static const struct file_operations sb_stall_fops = {
	.owner = THIS_MODULE,
	.write = sb_stall_write,
};

static int sb_mbox_probe(struct platform_device *pdev)
{
	sb->mbox.dev = &pdev->dev;
	sb->mbox.chans = sb->chans;
	sb->mbox.num_chans = 2;
	sb->mbox.ops = &sb_mbox_ops;
	/* Transmit-done comes from this board, after it has taken the command. */
	sb->mbox.txdone_irq = true;
	return devm_mbox_controller_register(&pdev->dev, &sb->mbox);
}

static struct platform_driver sb_mbox_driver = {
	.driver = { .name = "sennic-testmbox" },
	.probe = sb_mbox_probe,
};

static int __init sennic_board_init(void)
{
	struct platform_device_info info = { };
	struct resource res[2];
	int rc;

	sb = kzalloc(sizeof(*sb), GFP_KERNEL);
	if (!sb)
		return -ENOMEM;
	spin_lock_init(&sb->lock);
	INIT_WORK(&sb->txdone_work, sb_txdone_worker);
	sb->wq = alloc_workqueue("sennic_board", 0, 0);
	if (!sb->wq) {
		rc = -ENOMEM;
		goto err_free;
	}

	rc = gb_shm_resource(GB_SLICE_SENNIC_OFF, SB_CARVEOUT_LEN, "sennic", &res[0]);
	if (rc)
		goto err_free;
	rc = gb_shm_resource(GB_SLICE_SENNIC_OFF + SB_BTCM_OFF, SB_BTCM_LEN,
			     SENNIC_BTCM_RES_NAME, &res[1]);
	if (rc)
		goto err_shm1;
	sb->dir = debugfs_create_dir("sennic_board", NULL);
	rc = gm_window_init(&sb->win, res[0].start, SB_WIN_LEN, sb->dir, "mem");
	if (rc)
		goto err_dir;
	debugfs_create_file("inject", 0200, sb->dir, NULL, &sb_inject_fops);
	debugfs_create_file("reply", 0200, sb->dir, NULL, &sb_reply_fops);
	debugfs_create_file("tx", 0400, sb->dir, NULL, &sb_tx_fops);
	debugfs_create_file("rx_stall", 0200, sb->dir, NULL, &sb_stall_fops);

	rc = platform_driver_register(&sb_mbox_driver);
	if (rc)
		goto err_win;
	sb->mbox_pdev = platform_device_register_simple("sennic-testmbox", PLATFORM_DEVID_NONE,
							NULL, 0);
	if (IS_ERR(sb->mbox_pdev)) {
		rc = PTR_ERR(sb->mbox_pdev);
		goto err_drv;
	}
	if (!sb->mbox.dev) {
		rc = -ENODEV;
		goto err_mbox_dev;
	}

	sb->pdata.tx = &sb->chans[0];
	sb->pdata.rx = &sb->chans[1];
	info.name = "sennic";
	info.id = PLATFORM_DEVID_NONE;
	info.res = res;
	info.num_res = 2;
	info.data = &sb->pdata;
	info.size_data = sizeof(sb->pdata);
	sb->pdev = platform_device_register_full(&info);
	if (IS_ERR(sb->pdev)) {
		rc = PTR_ERR(sb->pdev);
		goto err_mbox_dev;
	}
	return 0;

err_mbox_dev:
	platform_device_unregister(sb->mbox_pdev);
err_drv:
	platform_driver_unregister(&sb_mbox_driver);
err_win:
	gm_window_exit(&sb->win);
err_dir:
	debugfs_remove_recursive(sb->dir);
	gb_shm_put();
err_shm1:
	gb_shm_put();
err_free:
	if (sb->wq)
		destroy_workqueue(sb->wq);
	kfree(sb);
	return rc;
}

static void __exit sennic_board_exit(void)
{
	unsigned int i;

	platform_device_unregister(sb->pdev);
	debugfs_remove_recursive(sb->dir);
	platform_device_unregister(sb->mbox_pdev);
	platform_driver_unregister(&sb_mbox_driver);
	destroy_workqueue(sb->wq);
	for (i = 0; i < sb->n_replies; i++)
		kfree(sb->replies[i]);
	gm_window_exit(&sb->win);
	gb_shm_put();
	gb_shm_put();
	kfree(sb);
}

module_init(sennic_board_init);
module_exit(sennic_board_exit);
MODULE_DESCRIPTION("sennic test board: IPI mailbox controller and R5_1 memory in guest shared memory");
MODULE_LICENSE("GPL");
