// SPDX-License-Identifier: GPL-2.0
/* varnisk_v4l2.c - V4L2 capture device of the scan-converted ultrasound image */
#include <linux/dma-mapping.h>
#include <linux/hrtimer.h>
#include <linux/io.h>
#include <linux/ktime.h>
#include <linux/platform_device.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/v4l2-dv-timings.h>
#include <linux/videodev2.h>
#include <media/v4l2-event.h>
#include <media/v4l2-ioctl.h>
#include <media/videobuf2-dma-contig.h>

#include "varnisk.h"
#include "varnisk_v4l2.h"
#include "scan_converter_lut.h"

// Runs a capture queue whose frames come from the scan converter's DMA or, in simulation, from a
// software conversion paced by a timer. Queued buffers wait on buf_list; a frame start moves one
// to current_buffer and gives its address to the hardware, and a frame end stamps it and returns
// it to user space. Both steps run in work items, with qlock guarding the list and current_buffer.
// The ioctl handlers keep input, standard, timings and pixel format in agreement and refuse real
// changes while buffers are allocated. Work items and timer must be set up before they are
// scheduled or cancelled.
#define SKEL_TVNORMS		V4L2_STD_ALL
#define SKEL_MIN_BUFFERS	16	/* queued before the stream starts */

/*
 * Input 1 accepts exactly the display's own timing (progressive: without
 * that capability the timing helpers refuse every progressive timing).
 */
static const struct v4l2_dv_timings_cap skel_timings_cap = {
	.type = V4L2_DV_BT_656_1120,
	.reserved = { 0 },
	V4L2_INIT_BT_TIMINGS(1024, 1024, 768, 768, 65000000, 65000000,
			     V4L2_DV_BT_STD_DMT, V4L2_DV_BT_CAP_PROGRESSIVE)
};

// Has to lie inside skel_timings_cap, or the timing reported by default could not be set again by
// the application.
static const struct v4l2_dv_timings skel_default_timings = V4L2_DV_BT_DMT_1024X768P60;

/*
 * The simulated frame period. Below 1 ms (including 0 and negative values
 * of irq_time) the timer would re-arm itself without pause and starve the
 * CPU, so the period is never shorter than that.
 */
static ktime_t skel_frame_period(void)
{
	// Read afresh on each call, so a changed irq_time takes effect when the timer next re-arms. A
	// value of 500000 gives 1000000 ns, while 20000000 passes through as 20 ms.
	int ns = varnisk_irq_time;

	return ns_to_ktime(ns < 1000000 ? 1000000 : ns);
}

// Derives the whole format from the selected input, so callers must run it again after changing
// input or timings. For the 1024x768 timing of input 1, a line is 1024 * 4 = 4096 bytes and the
// image 4096 * 768 = 3145728 bytes.
static void skeleton_fill_pix_format(struct skeleton *skel, struct v4l2_pix_format *pix)
{
	pix->pixelformat = V4L2_PIX_FMT_XBGR32;
	if (skel->input == 0) {
		pix->width = SCL_DISP_W;
		pix->height = SCL_DISP_H;
		pix->field = V4L2_FIELD_NONE;
		pix->colorspace = V4L2_COLORSPACE_SRGB;
	} else {
		pix->width = skel->timings.bt.width;
		pix->height = skel->timings.bt.height;
		if (skel->timings.bt.interlaced) {
			pix->field = V4L2_FIELD_ALTERNATE;
			// With alternating fields a buffer holds one field, which is half the lines of a
			// frame.
			pix->height /= 2;
		} else {
			pix->field = V4L2_FIELD_NONE;
		}
		pix->colorspace = V4L2_COLORSPACE_REC709;
	}
	pix->bytesperline = pix->width * 4;
	pix->sizeimage = pix->bytesperline * pix->height;
	pix->priv = 0;
}

// Valid only because queue setup tells vb2 to allocate struct skel_buffer for each buffer.
static struct skel_buffer *to_skel_buffer(struct vb2_buffer *vb)
{
	return container_of(to_vb2_v4l2_buffer(vb), struct skel_buffer, vb);
}

/* ---- buffer queue ---- */

static int queue_setup(struct vb2_queue *vq, unsigned int *nbuffers, unsigned int *nplanes,
		       unsigned int sizes[], struct device *alloc_devs[])
{
	struct skeleton *skel = vb2_get_drv_priv(vq);
	unsigned int size = skel->format.sizeimage;

	dev_dbg(&skel->pdev->dev, "User requests %d buffers, queue has %d buffers\n",
		*nbuffers, vq->num_buffers);
	// The field stored here is copied into each completed buffer, which may not carry ALTERNATE: a
	// single buffer has to name the field it holds.
	skel->field = skel->format.field;
	if (skel->field == V4L2_FIELD_ALTERNATE) {
		/* read() cannot tell the two fields apart */
		if (vb2_fileio_is_active(vq))
			return -EINVAL;
		skel->field = V4L2_FIELD_TOP;
	}
	// A non-zero plane count means the caller proposes its own size (VIDIOC_CREATE_BUFS), which is
	// only checked; larger is fine, smaller is refused. With zero planes (VIDIOC_REQBUFS) the
	// driver fills in the count and size itself.
	if (*nplanes)
		return sizes[0] < size ? -EINVAL : 0;
	*nplanes = 1;
	sizes[0] = size;
	return 0;
}

// Checks at each queueing that the plane holds a full image, as an imported buffer may be smaller
// than the format needs, and records the image size as the payload.
static int buffer_prepare(struct vb2_buffer *vb)
{
	struct skeleton *skel = vb2_get_drv_priv(vb->vb2_queue);
	unsigned long size = skel->format.sizeimage;

	if (vb2_plane_size(vb, 0) < size) {
		dev_err(&skel->pdev->dev, "buffer too small (%lu < %lu)\n",
			vb2_plane_size(vb, 0), size);
		return -EINVAL;
	}
	vb2_set_plane_payload(vb, 0, size);
	return 0;
}

// From here until vb2_buffer_done the driver owns the buffer. Buffers are appended at the tail and
// taken from the head, so they are filled in the order they were queued.
static void buffer_queue(struct vb2_buffer *vb)
{
	struct skeleton *skel = vb2_get_drv_priv(vb->vb2_queue);
	struct skel_buffer *buf = to_skel_buffer(vb);
	unsigned long flags;

	spin_lock_irqsave(&skel->qlock, flags);
	list_add_tail(&buf->list, &skel->buf_list);
	spin_unlock_irqrestore(&skel->qlock, flags);
}

// Gives back every buffer the driver holds: the one being filled, which is no longer on the list,
// and then the waiting ones. The callers' work items must be finished first, since a worker that
// has already taken a buffer would complete it a second time.
static void skel_return_all_buffers(struct skeleton *skel, enum vb2_buffer_state state)
{
	struct skel_buffer *buf, *node;
	unsigned long flags;

	spin_lock_irqsave(&skel->qlock, flags);
	if (skel->current_buffer) {
		vb2_buffer_done(&skel->current_buffer->vb.vb2_buf, state);
		skel->current_buffer = NULL;
	}
	list_for_each_entry_safe(buf, node, &skel->buf_list, list) {
		vb2_buffer_done(&buf->vb.vb2_buf, state);
		list_del(&buf->list);
	}
	spin_unlock_irqrestore(&skel->qlock, flags);
}

// vb2 calls this only once SKEL_MIN_BUFFERS are queued. No step can fail, so nothing is handed
// back here; a new error path would have to return all buffers in state VB2_BUF_STATE_QUEUED
// before returning its error.
static int start_streaming(struct vb2_queue *vq, unsigned int count)
{
	struct skeleton *skel = vb2_get_drv_priv(vq);
	struct varnisk_local *lp = skel->parent;
	u32 v;

	skel->sequence = 0;
	if (skel->simulation) {
		hrtimer_start(&lp->irq_timer, skel_frame_period(), HRTIMER_MODE_REL);
	} else {
		// Read, modify and write back, because the enable register also holds bits other than the
		// frame interrupts.
		v = ioread32(lp->host_base_addr + VARNISK_HOST_IRQ_ENABLE);
		iowrite32(v | VARNISK_IRQ_FRAME_MASK, lp->host_base_addr + VARNISK_HOST_IRQ_ENABLE);
	}
	iowrite32(VARNISK_SCONV_RUN, lp->sconv_base_addr + VARNISK_SCONV_CTRL);
	return 0;
}

// The order matters: first the source of frame events is turned off, then the converter, then the
// work items are waited for, and only then are the buffers returned. vb2 expects to own every
// buffer again when this returns.
static void stop_streaming(struct vb2_queue *vq)
{
	struct skeleton *skel = vb2_get_drv_priv(vq);
	struct varnisk_local *lp = skel->parent;
	u32 v;

	if (skel->simulation) {
		// Waits for a running handler too, so the timer cannot re-arm itself or schedule work
		// afterwards.
		hrtimer_cancel(&lp->irq_timer);
	} else {
		v = ioread32(lp->host_base_addr + VARNISK_HOST_IRQ_ENABLE);
		iowrite32(v & ~VARNISK_IRQ_FRAME_MASK, lp->host_base_addr + VARNISK_HOST_IRQ_ENABLE);
	}
	v = ioread32(lp->sconv_base_addr + VARNISK_SCONV_CTRL);
	iowrite32(v & ~VARNISK_SCONV_RUN, lp->sconv_base_addr + VARNISK_SCONV_CTRL);
	/* the timer is gone, so nothing queues these again */
	cancel_work_sync(&lp->buffer_req_work);
	cancel_work_sync(&lp->buffer_done_work);
	skel_return_all_buffers(skel, VB2_BUF_STATE_ERROR);
}

// The wait_prepare and wait_finish helpers release and retake the queue lock around a sleeping
// dequeue, so other ioctls can proceed while one caller waits for a frame.
static const struct vb2_ops skel_qops = {
	.queue_setup = queue_setup,
	.buf_prepare = buffer_prepare,
	.buf_queue = buffer_queue,
	.start_streaming = start_streaming,
	.stop_streaming = stop_streaming,
	.wait_prepare = vb2_ops_wait_prepare,
	.wait_finish = vb2_ops_wait_finish,
};

/* ---- work items and timer ---- */

/* Hands the next queued buffer to the scan converter's DMA. */
static void buffer_req_worker(struct work_struct *work)
{
	struct varnisk_local *lp = container_of(work, struct varnisk_local, buffer_req_work);
	struct skeleton *skel = lp->skel;
	struct skel_buffer *buf;
	unsigned long flags;
	dma_addr_t addr = 0;

	spin_lock_irqsave(&skel->qlock, flags);
	// A frame start with no completion in between finds the previous buffer still set. The same
	// address is submitted again, so no second buffer leaves the list.
	if (skel->current_buffer) {
		dev_dbg(lp->dev, "Already processing buffer, re-submitting current buffer\n");
	} else {
		skel->current_buffer = list_first_entry_or_null(&skel->buf_list,
								struct skel_buffer, list);
		if (skel->current_buffer)
			list_del(&skel->current_buffer->list);
	}
	// The address is fetched under qlock, while the completion worker cannot take the buffer away
	// from current_buffer.
	buf = skel->current_buffer;
	if (buf)
		addr = vb2_dma_contig_plane_dma_addr(&buf->vb.vb2_buf, 0);
	spin_unlock_irqrestore(&skel->qlock, flags);

	if (!buf) {
		dev_dbg(lp->dev, "No buffer queued\n");
		return;
	}
	// Only the low half is written; the 32-bit DMA mask set at registration is what keeps the
	// upper half zero. The valid flag shares this word with the address.
	iowrite32(lower_32_bits(addr) | VARNISK_SCONV_BUF_VALID,
		  lp->sconv_base_addr + VARNISK_SCONV_BUF_ADDR);
}

/*
 * Completes the buffer being filled (or the next queued one). With the
 * simulated timer no IP writes the buffer, so the frame is converted from
 * the scan-line memory in software here.
 */
static void buffer_done_worker(struct work_struct *work)
{
	struct varnisk_local *lp = container_of(work, struct varnisk_local, buffer_done_work);
	/* taken before the conversion, which may last until the next frame's end */
	u64 frame_done_ns = READ_ONCE(lp->frame_done_ns);
	struct skeleton *skel = lp->skel;
	struct skel_buffer *buf;
	unsigned long flags;

	// Detaching the buffer under the lock makes this worker its sole owner, so the long conversion
	// below can run unlocked and with interrupts enabled.
	spin_lock_irqsave(&skel->qlock, flags);
	buf = skel->current_buffer;
	skel->current_buffer = NULL;
	// The simulation timer schedules this worker alone and not the request worker, so in that mode
	// the buffer is normally taken straight from the list.
	if (!buf) {
		dev_dbg(lp->dev, "No active buffer, getting empty buffer from queue\n");
		buf = list_first_entry_or_null(&skel->buf_list, struct skel_buffer, list);
		if (buf)
			list_del(&buf->list);
	}
	spin_unlock_irqrestore(&skel->qlock, flags);

	if (!buf) {
		dev_dbg(lp->dev, "No buffer queued\n");
		return;
	}
	if (skel->simulation) {
		u32 *fb = vb2_plane_vaddr(&buf->vb.vb2_buf, 0);

		// An imported buffer may have no kernel mapping, in which case the address is NULL and the
		// conversion is skipped. Only input 0 shows scan lines. The buffer is completed in either
		// case.
		if (fb && skel->input == 0)
			convert_scanlines_lut(skel, fb);
	}
	// Timestamp, sequence and field must be set before vb2_buffer_done, which passes the buffer to
	// user space.
	buf->vb.vb2_buf.timestamp = frame_done_ns;
	buf->vb.sequence = skel->sequence++;
	buf->vb.field = skel->field;
	vb2_buffer_done(&buf->vb.vb2_buf, VB2_BUF_STATE_DONE);
}

// Runs in timer context, where a whole frame conversion would take too long, so it only notes the
// time and schedules the worker. If that work is still pending, schedule_work adds nothing and the
// two ticks share one completion.
static enum hrtimer_restart irq_timer_handler(struct hrtimer *timer)
{
	struct varnisk_local *lp = container_of(timer, struct varnisk_local, irq_timer);

	if (!lp->skel) {
		pr_err("faile to get skel pointer\n");
		return HRTIMER_NORESTART;
	}
	WRITE_ONCE(lp->frame_done_ns, ktime_get_ns());
	schedule_work(&lp->buffer_done_work);
	// Moves the expiry by whole periods until it lies in the future, so a late tick does not cause
	// a burst. With a 16 ms period and a callback 40 ms late, the next expiry is 48 ms after the
	// old one.
	hrtimer_forward_now(timer, skel_frame_period());
	return HRTIMER_RESTART;
}

/*
 * Frame interrupts (only enabled while streaming without simulation):
 * frame start asks for a buffer, frame done completes it.
 */
void varnisk_v4l2_irq(struct varnisk_local *lp, u32 pending)
{
	struct skeleton *skel = lp->skel;

	// An interrupt can still arrive around the start or end of a stream, when there are no buffers
	// to work on.
	if (skel->simulation || !vb2_is_streaming(&skel->queue))
		return;
	// With both bits set, the completion is queued ahead of the request. A request that ran first
	// would find current_buffer still set and submit the finished buffer again.
	if (pending & VARNISK_IRQ_FRAME_DONE) {
		WRITE_ONCE(lp->frame_done_ns, ktime_get_ns());
		schedule_work(&lp->buffer_done_work);
	}
	if (pending & VARNISK_IRQ_FRAME_START)
		schedule_work(&lp->buffer_req_work);
}

// Needed before anything can schedule or cancel these objects; registration does not do it. The
// timer callback is assigned after hrtimer_init, which clears the structure.
void varnisk_v4l2_init_work(struct varnisk_local *lp)
{
	INIT_WORK(&lp->buffer_req_work, buffer_req_worker);
	INIT_WORK(&lp->buffer_done_work, buffer_done_worker);
	hrtimer_init(&lp->irq_timer, CLOCK_MONOTONIC, HRTIMER_MODE_REL);
	lp->irq_timer.function = irq_timer_handler;
}

/* ---- ioctls ---- */

static int skeleton_querycap(struct file *file, void *priv, struct v4l2_capability *cap)
{
	struct skeleton *skel = video_drvdata(file);

	strscpy(cap->driver, "varnisk", sizeof(cap->driver));
	strscpy(cap->card, "V4L2 PCI Skeleton", sizeof(cap->card));
	snprintf(cap->bus_info, sizeof(cap->bus_info), "PCI:%s", dev_name(&skel->pdev->dev));
	return 0;
}

// Only the pixel format can be refused. Size, field and line length are overwritten with those of
// the current input, so a request for 640x480 succeeds and reports the fixed size.
static int skeleton_try_fmt_vid_cap(struct file *file, void *priv, struct v4l2_format *f)
{
	struct skeleton *skel = video_drvdata(file);

	if (f->fmt.pix.pixelformat != V4L2_PIX_FMT_XBGR32)
		return -EINVAL;
	skeleton_fill_pix_format(skel, &f->fmt.pix);
	return 0;
}

static int skeleton_s_fmt_vid_cap(struct file *file, void *priv, struct v4l2_format *f)
{
	struct skeleton *skel = video_drvdata(file);
	int ret;

	ret = skeleton_try_fmt_vid_cap(file, priv, f);
	if (ret)
		return ret;
	// Allocated buffers were sized for the old format, so it stays fixed until they are freed.
	if (vb2_is_busy(&skel->queue))
		return -EBUSY;
	skel->format = f->fmt.pix;
	return 0;
}

static int skeleton_g_fmt_vid_cap(struct file *file, void *priv, struct v4l2_format *f)
{
	struct skeleton *skel = video_drvdata(file);

	f->fmt.pix = skel->format;
	return 0;
}

static int skeleton_enum_fmt_vid_cap(struct file *file, void *priv, struct v4l2_fmtdesc *f)
{
	if (f->index != 0)
		return -EINVAL;
	f->pixelformat = V4L2_PIX_FMT_XBGR32;
	return 0;
}

static int skeleton_s_std(struct file *file, void *priv, v4l2_std_id std)
{
	struct skeleton *skel = video_drvdata(file);

	if (skel->input)
		return -ENODATA;
	// Setting the current standard again succeeds even with buffers allocated; only a real change
	// is refused as busy.
	if (std == skel->std)
		return 0;
	if (vb2_is_busy(&skel->queue))
		return -EBUSY;
	skel->std = std;
	skeleton_fill_pix_format(skel, &skel->format);
	return 0;
}

static int skeleton_g_std(struct file *file, void *priv, v4l2_std_id *std)
{
	struct skeleton *skel = video_drvdata(file);

	if (skel->input)
		return -ENODATA;
	*std = skel->std;
	return 0;
}

static int skeleton_querystd(struct file *file, void *priv, v4l2_std_id *std)
{
	struct skeleton *skel = video_drvdata(file);

	/* no standard detection on the scan converter */
	if (skel->input)
		return -ENODATA;
	return 0;
}

static int skeleton_s_dv_timings(struct file *file, void *priv, struct v4l2_dv_timings *timings)
{
	struct skeleton *skel = video_drvdata(file);

	if (skel->input == 0)
		return -ENODATA;
	if (!v4l2_valid_dv_timings(timings, &skel_timings_cap, NULL, NULL))
		return -EINVAL;
	// Compared with a pixel clock tolerance of 0. As with standards, repeating the current timing
	// is accepted while the queue is busy.
	if (v4l2_match_dv_timings(timings, &skel->timings, 0, false))
		return 0;
	if (vb2_is_busy(&skel->queue))
		return -EBUSY;
	skel->timings = *timings;
	skeleton_fill_pix_format(skel, &skel->format);
	return 0;
}

static int skeleton_g_dv_timings(struct file *file, void *priv, struct v4l2_dv_timings *timings)
{
	struct skeleton *skel = video_drvdata(file);

	if (skel->input == 0)
		return -ENODATA;
	*timings = skel->timings;
	return 0;
}

static int skeleton_enum_dv_timings(struct file *file, void *priv, struct v4l2_enum_dv_timings *timings)
{
	struct skeleton *skel = video_drvdata(file);

	if (skel->input == 0)
		return -ENODATA;
	return v4l2_enum_dv_timings_cap(timings, &skel_timings_cap, NULL, NULL);
}

static int skeleton_query_dv_timings(struct file *file, void *priv, struct v4l2_dv_timings *timings)
{
	struct skeleton *skel = video_drvdata(file);

	/* no timing detection either */
	if (skel->input == 0)
		return -ENODATA;
	return 0;
}

static int skeleton_dv_timings_cap(struct file *file, void *fh, struct v4l2_dv_timings_cap *cap)
{
	struct skeleton *skel = video_drvdata(file);

	if (skel->input == 0)
		return -ENODATA;
	*cap = skel_timings_cap;
	return 0;
}

// Input 0 offers standards and input 1 offers timings. The capability flags announce this, and the
// standard and timing handlers enforce it with -ENODATA on the wrong input.
static int skeleton_enum_input(struct file *file, void *priv, struct v4l2_input *i)
{
	if (i->index > 1)
		return -EINVAL;
	i->type = V4L2_INPUT_TYPE_CAMERA;
	if (i->index == 0) {
		i->std = SKEL_TVNORMS;
		strscpy(i->name, "Scanline Converter", sizeof(i->name));
		i->capabilities = V4L2_IN_CAP_STD;
	} else {
		i->std = 0;
		strscpy(i->name, "HDMI", sizeof(i->name));
		i->capabilities = V4L2_IN_CAP_DV_TIMINGS;
	}
	return 0;
}

static int skeleton_s_input(struct file *file, void *priv, unsigned int i)
{
	struct skeleton *skel = video_drvdata(file);

	if (i > 1)
		return -EINVAL;
	// The input decides the image size, so it cannot change under allocated buffers. This also
	// refuses selecting the current input again.
	if (vb2_is_busy(&skel->queue))
		return -EBUSY;
	skel->input = i;
	/* standards only on the scan converter, timings only on HDMI */
	skel->vdev.tvnorms = i ? 0 : SKEL_TVNORMS;
	skeleton_fill_pix_format(skel, &skel->format);
	return 0;
}

static int skeleton_g_input(struct file *file, void *priv, unsigned int *i)
{
	struct skeleton *skel = video_drvdata(file);

	*i = skel->input;
	return 0;
}

// Called by the control framework with values already brought into the registered range and step.
static int skeleton_s_ctrl(struct v4l2_ctrl *ctrl)
{
	struct skeleton *skel = container_of(ctrl->handler, struct skeleton, ctrl_handler);

	switch (ctrl->id) {
	case V4L2_CID_CONTRAST:
		// Stored before the rebuild, because the table builder receives only skel and has to find
		// the value there. The record lies in the page that user space can map, hence the single
		// marked write; only window 0 is changed.
		WRITE_ONCE(skel->wcfg[0].contrast, ctrl->val);
		build_contrast_gamma_ycbcr_lut(skel);
		return 0;
	case V4L2_CID_GAMMA:
		WRITE_ONCE(skel->wcfg[0].gamma, ctrl->val);
		build_contrast_gamma_ycbcr_lut(skel);
		return 0;
	case V4L2_CID_BG_COLOR:
		// Fills the whole scan-line memory, overwriting the image data in it. Only the lowest byte
		// of the colour counts: 0x123456 fills it with 0x56.
		memset(skel->sl_mem_virt, ctrl->val & 0xFF, resource_size(skel->sl_mem_res));
		return 0;
	default:
		return -EINVAL;
	}
}

static const struct v4l2_ctrl_ops skel_ctrl_ops = {
	.s_ctrl = skeleton_s_ctrl,
};

// The vb2_ioctl helpers work on the queue found through the video device and let only the file
// that owns the queue use it.
static const struct v4l2_ioctl_ops skel_ioctl_ops = {
	.vidioc_querycap = skeleton_querycap,
	.vidioc_try_fmt_vid_cap = skeleton_try_fmt_vid_cap,
	.vidioc_s_fmt_vid_cap = skeleton_s_fmt_vid_cap,
	.vidioc_g_fmt_vid_cap = skeleton_g_fmt_vid_cap,
	.vidioc_enum_fmt_vid_cap = skeleton_enum_fmt_vid_cap,

	.vidioc_g_std = skeleton_g_std,
	.vidioc_s_std = skeleton_s_std,
	.vidioc_querystd = skeleton_querystd,

	.vidioc_s_dv_timings = skeleton_s_dv_timings,
	.vidioc_g_dv_timings = skeleton_g_dv_timings,
	.vidioc_enum_dv_timings = skeleton_enum_dv_timings,
	.vidioc_query_dv_timings = skeleton_query_dv_timings,
	.vidioc_dv_timings_cap = skeleton_dv_timings_cap,

	.vidioc_enum_input = skeleton_enum_input,
	.vidioc_g_input = skeleton_g_input,
	.vidioc_s_input = skeleton_s_input,

	.vidioc_reqbufs = vb2_ioctl_reqbufs,
	.vidioc_create_bufs = vb2_ioctl_create_bufs,
	.vidioc_querybuf = vb2_ioctl_querybuf,
	.vidioc_qbuf = vb2_ioctl_qbuf,
	.vidioc_dqbuf = vb2_ioctl_dqbuf,
	.vidioc_expbuf = vb2_ioctl_expbuf,
	.vidioc_streamon = vb2_ioctl_streamon,
	.vidioc_streamoff = vb2_ioctl_streamoff,

	.vidioc_log_status = v4l2_ctrl_log_status,
	.vidioc_subscribe_event = v4l2_ctrl_subscribe_event,
	.vidioc_unsubscribe_event = v4l2_event_unsubscribe,
};

static const struct v4l2_file_operations skel_fops = {
	.owner = THIS_MODULE,
	.open = v4l2_fh_open,
	.release = vb2_fop_release,
	.unlocked_ioctl = video_ioctl2,
	.read = vb2_fop_read,
	.mmap = vb2_fop_mmap,
	.poll = vb2_fop_poll,
};

/*
 * The last reference to the V4L2 device is dropped when the capture node's
 * last open file is closed after remove: only then may the controls and the
 * record go.
 */
static void skel_v4l2_release(struct v4l2_device *v4l2_dev)
{
	struct skeleton *skel = container_of(v4l2_dev, struct skeleton, v4l2_dev);

	v4l2_ctrl_handler_free(&skel->ctrl_handler);
	// Dropped last, because it may free the record; it pairs with the reference taken in
	// varnisk_v4l2_register.
	qm_life_put(&skel->parent->life);
}

int varnisk_v4l2_register(struct varnisk_local *lp)
{
	struct skeleton *skel = lp->skel;
	struct device *dev = &skel->pdev->dev;
	struct v4l2_ctrl_handler *hdl = &skel->ctrl_handler;
	struct video_device *vdev = &skel->vdev;
	struct vb2_queue *q = &skel->queue;
	int ret;

	/* the capture buffers are DMA targets of the scan converter: 32-bit */
	ret = dma_coerce_mask_and_coherent(dev, DMA_BIT_MASK(32));
	if (ret)
		return ret;

	// All state, locks and the list are prepared before the node exists, since an application may
	// open it as soon as it is registered.
	skel->std = V4L2_STD_625_50;
	skel->timings = skel_default_timings;
	skel->input = 0;
	skeleton_fill_pix_format(skel, &skel->format);
	mutex_init(&skel->lock);
	spin_lock_init(&skel->qlock);
	spin_lock_init(&skel->sl_page_lock);
	skel->sl_mem_page = 0;
	INIT_LIST_HEAD(&skel->buf_list);

	ret = v4l2_device_register(dev, &skel->v4l2_dev);
	if (ret) {
		dev_err(dev, "Failed to register v4l2 device\n");
		return ret;
	}
	skel->v4l2_dev.release = skel_v4l2_release;
	// Taken only after the V4L2 device is registered, because skel_v4l2_release drops it. Later
	// failures must therefore go through err_hdl, while the earlier returns have nothing to undo.
	qm_life_get(&lp->life);

	dev_info(dev, "Adding v4l2 ctrls\n");
	// The 3 is a size hint for the handler's lookup table. A failing v4l2_ctrl_new_std records its
	// error in the handler and makes the following calls do nothing, so one check after the last
	// is enough.
	v4l2_ctrl_handler_init(hdl, 3);
	v4l2_ctrl_new_std(hdl, &skel_ctrl_ops, V4L2_CID_CONTRAST, -50, 50, 10, 0);
	// Values are rounded to the step, so a request for 62 becomes 60.
	v4l2_ctrl_new_std(hdl, &skel_ctrl_ops, V4L2_CID_GAMMA, 55, 90, 5, 90);
	v4l2_ctrl_new_std(hdl, &skel_ctrl_ops, V4L2_CID_BG_COLOR, 0, 0xFFFFFF, 1, 0);
	if (hdl->error) {
		ret = hdl->error;
		goto err_hdl;
	}
	skel->v4l2_dev.ctrl_handler = hdl;

	q->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
	q->io_modes = VB2_MMAP | VB2_DMABUF | VB2_READ;
	q->dev = dev;
	q->drv_priv = skel;
	// vb2 allocates this larger structure and treats its start as its own buffer, so vb has to
	// remain the first member of struct skel_buffer.
	q->buf_struct_size = sizeof(struct skel_buffer);
	q->ops = &skel_qops;
	q->mem_ops = &vb2_dma_contig_memops;
	q->gfp_flags = GFP_DMA32;
	q->timestamp_flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
	// Starting with fewer buffers is accepted, but start_streaming is delayed until this many are
	// queued.
	q->min_buffers_needed = SKEL_MIN_BUFFERS;
	q->lock = &skel->lock;
	ret = vb2_queue_init(q);
	if (ret) {
		dev_err(dev, "Failed to init vb2 queue\n");
		goto err_hdl;
	}

	strscpy(vdev->name, "varnisk", sizeof(vdev->name));
	// The video device is embedded in struct skeleton, so there is nothing to free on its own;
	// skel_v4l2_release handles the lifetime.
	vdev->release = video_device_release_empty;
	vdev->fops = &skel_fops;
	vdev->ioctl_ops = &skel_ioctl_ops;
	vdev->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE | V4L2_CAP_STREAMING;
	// The same mutex as the queue's, so format, input and buffer ioctls exclude each other and the
	// handlers take no lock themselves.
	vdev->lock = &skel->lock;
	vdev->queue = q;
	vdev->v4l2_dev = &skel->v4l2_dev;
	vdev->tvnorms = SKEL_TVNORMS;
	video_set_drvdata(vdev, skel);

	ret = video_register_device(vdev, VFL_TYPE_VIDEO, -1);
	if (ret) {
		dev_err(dev, "Failed to register video device\n");
		goto err_hdl;
	}
	return 0;

err_hdl:
	/* the controls are freed with the V4L2 device's last reference */
	v4l2_device_unregister(&skel->v4l2_dev);
	// Drops the reference held since registration. With no capture node it is the last one, so
	// skel_v4l2_release runs and also returns the life reference.
	v4l2_device_put(&skel->v4l2_dev);
	return ret;
}

/*
 * First step of remove: the capture node disappears and a running stream is
 * stopped (timer, frame interrupts and the scan converter off, buffers given
 * back), so an open file's later close has nothing left to stop.
 */
void varnisk_v4l2_stop(struct varnisk_local *lp)
{
	vb2_video_unregister_device(&lp->skel->vdev);
}

/* After the interrupt is freed: nothing queues the work items any more. */
void varnisk_v4l2_unregister(struct varnisk_local *lp)
{
	struct skeleton *skel = lp->skel;

	// The timer goes first because its handler schedules buffer_done_work. Cancelling is harmless
	// when the stream was already stopped.
	hrtimer_cancel(&lp->irq_timer);
	cancel_work_sync(&lp->buffer_req_work);
	cancel_work_sync(&lp->buffer_done_work);
	v4l2_device_unregister(&skel->v4l2_dev);
	v4l2_device_put(&skel->v4l2_dev);
}
