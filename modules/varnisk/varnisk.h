/* SPDX-License-Identifier: GPL-2.0 */
/* varnisk.h - per-device state of the ultrasound IP driver */
#ifndef VARNISK_H
#define VARNISK_H

#include <linux/cdev.h>
#include <linux/hrtimer.h>
#include <linux/pid.h>
#include <linux/spinlock.h>
#include <linux/workqueue.h>

#include "qm_node.h"
#include "varnisk_uapi.h"

struct skeleton;

/* Register map of the IP as far as this driver touches it (byte offsets). */
#define VARNISK_HOST_OFFSET		0x000000
#define VARNISK_SCONV_OFFSET		0x400000
#define VARNISK_HOST_IRQ_ENABLE		0x30	/* host word 12 */
#define VARNISK_HOST_IRQ_PENDING	0x38	/* host word 14 */
#define VARNISK_HOST_IRQ_ACK		0x3C	/* host word 15: write back what was read */
#define VARNISK_SCONV_CTRL		0x00	/* scan-converter word 0 */
#define VARNISK_SCONV_BUF_ADDR		0x10	/* scan-converter word 4 */

/* Frame interrupts the capture device enables while streaming. */
#define VARNISK_IRQ_FRAME_START		0x80	/* scan converter wants a buffer */
#define VARNISK_IRQ_FRAME_DONE		0x800	/* scan converter filled the buffer */
#define VARNISK_IRQ_FRAME_MASK		(VARNISK_IRQ_FRAME_START | VARNISK_IRQ_FRAME_DONE)
#define VARNISK_SCONV_RUN		0x3	/* control bits 0 and 1 */
#define VARNISK_SCONV_BUF_VALID		BIT(31)

struct varnisk_local {
	/*
	 * The record (with skel and its tables) lives until the last of its
	 * users lets go: the probe, each node with its open files, and the
	 * V4L2 device with the capture node's open files.
	 */
	struct qm_life life;
	struct device *dev;
	struct class *class;
	struct qm_node wcfg_cdev, zbt_cdev, pl_cdev;
	dev_t varnisk_wcfg_dev, varnisk_zbt_dev, varnisk_pl_dev;
	u32 ip_mem_size;

	/*
	 * irq_lock guards irq_pending, irq_accumulated and the registration
	 * (registered_pid, varnisk_pl_file). The registration holds a counted
	 * reference on the task's struct pid, so a task that exits without
	 * closing the file is looked up, found gone and not signalled.
	 */
	spinlock_t irq_lock;
	int irq;
	u32 irq_pending;
	/*
	 * OR of the words handed to the worker for a registered task since
	 * the last IRQ_ACCUMULATED_IOCTL. irq_pending keeps only the latest
	 * word and SIGUSR1 is not queued twice, so this is the only record of
	 * a word overwritten or merged before the task took its signal.
	 */
	u32 irq_accumulated;
	struct file *varnisk_pl_file;
	struct pid *registered_pid;
	struct work_struct irq_work;

	struct work_struct buffer_req_work, buffer_done_work;
	struct hrtimer irq_timer;
	/*
	 * When the frame that buffer_done_work completes ended: the timer's
	 * expiry or the frame-done interrupt, not the (later, and varying)
	 * end of the work, so that the buffers' timestamps keep the frame rate.
	 */
	u64 frame_done_ns;

	unsigned long mem_start, mem_end;
	void __iomem *base_addr;
	void __iomem *host_base_addr;
	void __iomem *sconv_base_addr;

	struct skeleton *skel;
};

/* varnisk_base.c */
extern int varnisk_irq_time;	/* module parameter irq_time: simulated frame period, ns */
int varnisk_signal_task(struct varnisk_local *lp, int sig, int value);

/* glue between the device and the kernel-free table code */
void build_sl_mem_ptr_lut(struct skeleton *skel);
void build_contrast_gamma_ycbcr_lut(struct skeleton *skel);
void convert_scanlines_lut(struct skeleton *skel, u32 *fb_mem);

/* varnisk_v4l2.c */
int varnisk_v4l2_register(struct varnisk_local *lp);
void varnisk_v4l2_stop(struct varnisk_local *lp);
void varnisk_v4l2_unregister(struct varnisk_local *lp);
void varnisk_v4l2_init_work(struct varnisk_local *lp);
void varnisk_v4l2_irq(struct varnisk_local *lp, u32 pending);

#endif /* VARNISK_H */
