/* SPDX-License-Identifier: GPL-2.0 */
/* varnisk_v4l2.h - capture device and scan-conversion state of the ultrasound IP driver */
#ifndef VARNISK_V4L2_H
#define VARNISK_V4L2_H

#include <linux/ioport.h>
#include <linux/list.h>
#include <linux/mutex.h>
#include <linux/platform_device.h>
#include <linux/spinlock.h>
#include <media/v4l2-ctrls.h>
#include <media/v4l2-device.h>
#include <media/v4l2-dv-timings.h>
#include <media/videobuf2-v4l2.h>

#include "varnisk_uapi.h"

struct varnisk_local;

struct skeleton {
	resource_size_t sl_mem_start, sl_mem_end;
	struct resource *sl_mem_res;
	u8 *sl_mem_virt, *sl_mem_virt_end;	/* end: the last byte */

	struct platform_device *pdev;
	struct v4l2_device v4l2_dev;
	struct video_device vdev;
	struct v4l2_ctrl_handler ctrl_handler;
	struct mutex lock;		/* ioctls and the queue */
	v4l2_std_id std;
	struct v4l2_dv_timings timings;
	struct v4l2_pix_format format;
	unsigned int input;

	struct vb2_queue queue;
	spinlock_t qlock;		/* buf_list */
	spinlock_t sl_page_lock;
	u32 sl_mem_page;		/* page selector of the scan-line memory, stays 0 */
	struct list_head buf_list;
	unsigned int field;
	unsigned int sequence;

	const u8 **sl_mem_ptr_lut;
	u8 *sl_mem_frac_lut;
	u32 *contrast_gamma_ycbcr_lut;
	struct WinConfig *wcfg;		/* the mmap()able page */
	struct BoundingPoly *bounding;

	int simulation;
	struct varnisk_local *parent;
	int tx_max, tx_min, ty_max, ty_min;	/* carried, not used */
	struct skel_buffer *current_buffer;
};

struct skel_buffer {
	struct vb2_v4l2_buffer vb;
	struct list_head list;
};

#endif /* VARNISK_V4L2_H */
