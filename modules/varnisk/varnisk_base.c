// SPDX-License-Identifier: GPL-2.0
/* varnisk_base.c - ultrasound IP platform driver: register maps, task registration and interrupt signal */
#include <linux/device.h>
#include <linux/fs.h>
#include <linux/gfp.h>
#include <linux/interrupt.h>
#include <linux/io.h>
#include <linux/mm.h>
#include <linux/module.h>
#include <linux/mod_devicetable.h>
#include <linux/of.h>
#include <linux/platform_device.h>
#include <linux/sched.h>
#include <linux/sched/signal.h>
#include <linux/signal.h>
#include <linux/slab.h>
#include <linux/uaccess.h>
#include <linux/vmalloc.h>
#include <linux/workqueue.h>

#include "qm_compat.h"
#include "varnisk.h"
#include "varnisk_v4l2.h"
#include "scan_converter_lut.h"

/*
 * simulation: while the capture device streams, a timer of period irq_time
 * completes the buffers instead of the IP's frame interrupts (the scanner's
 * bitstreams so far have no frame interrupts wired up).
 */
static int simulation = 1;
module_param(simulation, int, 0444);
MODULE_PARM_DESC(simulation, "Capture frames from a timer instead of the IP's frame interrupts (default 1)");

/* Period of the simulated frame timer: 33 ms, about 30 frames per second. */
int varnisk_irq_time = 33000000;
module_param_named(irq_time, varnisk_irq_time, int, 0444);
MODULE_PARM_DESC(irq_time, "Simulated frame period in ns (default 33000000)");

/* Kept for the scanner's start-up scripts, which pass it; not read. */
static int ibs = 5888;
module_param(ibs, int, 0444);
MODULE_PARM_DESC(ibs, "Accepted for compatibility, unused (default 5888)");

/*
 * Sends sig with an integer value to the registered task, if any.
 * Caller holds irq_lock. The registration keeps a counted struct pid; a
 * task that has exited no longer resolves and is not signalled.
 */
static int varnisk_signal_locked(struct varnisk_local *lp, int sig, int value)
{
	struct kernel_siginfo info;
	struct task_struct *task;
	int ret = -ESRCH;

	if (!lp->registered_pid)
		return -ESRCH;

	clear_siginfo(&info);
	info.si_signo = sig;
	info.si_errno = 0;
	info.si_code = SI_QUEUE;
	info.si_pid = 0;
	info.si_uid = 0;
	info.si_int = value;

	rcu_read_lock();
	task = pid_task(lp->registered_pid, PIDTYPE_PID);
	if (task)
		ret = send_sig_info(sig, &info, task);
	rcu_read_unlock();
	return ret;
}

int varnisk_signal_task(struct varnisk_local *lp, int sig, int value)
{
	unsigned long flags;
	int ret;

	spin_lock_irqsave(&lp->irq_lock, flags);
	ret = lp->registered_pid ? varnisk_signal_locked(lp, sig, value) : 0;
	spin_unlock_irqrestore(&lp->irq_lock, flags);
	return ret;
}

/* ---- scan-conversion glue ---- */

static void varnisk_scl_tables(struct skeleton *skel, struct scl_tables *t)
{
	t->ptr_lut = skel->sl_mem_ptr_lut;
	t->frac_lut = skel->sl_mem_frac_lut;
	t->colour_lut = skel->contrast_gamma_ycbcr_lut;
	t->bounding = skel->bounding;
	t->sl_mem = skel->sl_mem_virt;
	t->sl_size = skel->sl_mem_virt_end - skel->sl_mem_virt + 1;
}

void build_contrast_gamma_ycbcr_lut(struct skeleton *skel)
{
	struct WinConfig w0;

	/* one snapshot of the user-writable record */
	memcpy(&w0, &skel->wcfg[0], sizeof(w0));
	scan_converter_build_colour_lut(&w0, skel->contrast_gamma_ycbcr_lut);
}

void build_sl_mem_ptr_lut(struct skeleton *skel)
{
	/*
	 * User space may write the mapped page at any time: work on a copy
	 * (368 bytes) so that one rebuild sees one configuration.
	 */
	struct WinConfig cfg[VARNISK_NUM_WINDOWS];
	struct scl_tables t;

	memcpy(cfg, skel->wcfg, sizeof(cfg));
	varnisk_scl_tables(skel, &t);
	scan_converter_build_lut(cfg, &t);
	scan_converter_build_colour_lut(&cfg[0], skel->contrast_gamma_ycbcr_lut);

	if (varnisk_signal_task(skel->parent, SIGUSR2, 1))
		dev_err(skel->parent->dev, "Failed to send signal to task!\n");
}

/*
 * One frame is converted in bands of rows, one per CPU up to
 * VARNISK_BANDS: the caller's band here, the others on the unbound
 * workqueue. A whole frame on one CPU takes longer than the 33 ms frame
 * period of the simulated path.
 */
#define VARNISK_BANDS 4

struct varnisk_band {
	struct work_struct work;
	const struct WinConfig *w0;
	const struct scl_tables *t;
	u32 *fb;
	unsigned int first_row, rows;
};

static void varnisk_band_worker(struct work_struct *work)
{
	struct varnisk_band *b = container_of(work, struct varnisk_band, work);

	scan_converter_convert_rows(b->w0, b->t, b->fb, b->first_row, b->rows);
}

void convert_scanlines_lut(struct skeleton *skel, u32 *fb_mem)
{
	struct varnisk_band bands[VARNISK_BANDS];
	struct WinConfig w0;
	struct scl_tables t;
	unsigned int n = clamp_t(unsigned int, num_online_cpus(), 1, VARNISK_BANDS);
	unsigned int rows = DIV_ROUND_UP(SCL_DISP_H, n);
	unsigned int i;

	memcpy(&w0, &skel->wcfg[0], sizeof(w0));
	varnisk_scl_tables(skel, &t);
	for (i = 0; i < n; i++) {
		bands[i].w0 = &w0;
		bands[i].t = &t;
		bands[i].fb = fb_mem;
		bands[i].first_row = i * rows;
		bands[i].rows = rows;
	}
	for (i = 1; i < n; i++) {
		INIT_WORK_ONSTACK(&bands[i].work, varnisk_band_worker);
		queue_work(system_unbound_wq, &bands[i].work);
	}
	scan_converter_convert_rows(&w0, &t, fb_mem, bands[0].first_row, bands[0].rows);
	for (i = 1; i < n; i++) {
		flush_work(&bands[i].work);
		destroy_work_on_stack(&bands[i].work);
	}
}

/* ---- interrupt ---- */

static irqreturn_t varnisk_irq(int irq, void *data)
{
	struct varnisk_local *lp = data;
	unsigned long flags;
	u32 pending;

	spin_lock_irqsave(&lp->irq_lock, flags);
	pending = ioread32(lp->host_base_addr + VARNISK_HOST_IRQ_PENDING);
	/*
	 * An unsent word is replaced, and a second SIGUSR1 raised before the
	 * task took the first is dropped by the kernel: keep the OR of every
	 * word meant for the task so IRQ_ACCUMULATED_IOCTL can return it.
	 */
	lp->irq_pending = pending;
	if (lp->registered_pid)
		lp->irq_accumulated |= pending;
	iowrite32(pending, lp->host_base_addr + VARNISK_HOST_IRQ_ACK);
	schedule_work(&lp->irq_work);
	spin_unlock_irqrestore(&lp->irq_lock, flags);

	varnisk_v4l2_irq(lp, pending);
	return IRQ_HANDLED;
}

static void irq_worker(struct work_struct *work)
{
	struct varnisk_local *lp = container_of(work, struct varnisk_local, irq_work);
	unsigned long flags;

	spin_lock_irqsave(&lp->irq_lock, flags);
	dev_info(lp->dev, "IRQ: 0x%08X\n", lp->irq_pending);
	if (lp->registered_pid) {
		dev_dbg(lp->dev, "Signaling task, IRQ: 0x%08X\n", lp->irq_pending);
		if (varnisk_signal_locked(lp, SIGUSR1, lp->irq_pending))
			dev_err(lp->dev, "Failed to send signal to task!\n");
	} else {
		dev_dbg(lp->dev, "IRQ received but no registered task\n");
	}
	lp->irq_pending = 0;
	spin_unlock_irqrestore(&lp->irq_lock, flags);
}

/* ---- register windows ---- */

/*
 * Maps [win_off + offset, + size) of the register space uncached, refusing
 * anything outside the window (limit bytes) or outside the resource.
 */
static int varnisk_map_window(struct varnisk_local *lp, struct vm_area_struct *vma,
			      const char *name, unsigned long win_off, unsigned long limit)
{
	u64 offset = (u64)vma->vm_pgoff * PAGE_SIZE;
	u64 size = vma->vm_end - vma->vm_start;

	/* written so that no sum can wrap: offset + size > limit */
	if (offset > limit || size > limit - offset) {
		dev_err(lp->dev,
			"Mapping outside of module %s range: Offset 0x%08X, size %d => 0x%08X > 0x%08X\n",
			name, (unsigned int)offset, (int)size, (unsigned int)(offset + size),
			(unsigned int)limit);
		return -EFAULT;
	}
	if ((u64)lp->mem_start + win_off + offset + size - 1 > lp->mem_end) {
		dev_err(lp->dev, "Mapping %s outside of memory\n", name);
		return -EFAULT;
	}

	/* registers are never code */
	qm_vm_flags_clear(vma, VM_EXEC | VM_MAYEXEC);
	vma->vm_page_prot = pgprot_device(vm_get_page_prot(vma->vm_flags));
	if (io_remap_pfn_range(vma, vma->vm_start,
			       ((lp->mem_start + win_off) >> PAGE_SHIFT) + vma->vm_pgoff,
			       size, vma->vm_page_prot)) {
		dev_err(lp->dev, "Failed to iomap %s memory\n", name);
		return -EAGAIN;
	}
	return 0;
}

static int varnisk_open(struct inode *inode, struct file *file)
{
	file->private_data = container_of(qm_node_of(inode)->life, struct varnisk_local, life);
	return 0;
}

static int varnisk_pl_mmap(struct file *file, struct vm_area_struct *vma)
{
	struct varnisk_local *lp = file->private_data;
	int ret;

	ret = qm_life_enter(&lp->life);
	if (ret)
		return ret;
	ret = varnisk_map_window(lp, vma, "pl", 0, VARNISK_IP_MEM_SIZE);
	qm_life_leave(&lp->life);
	return ret;
}

static long varnisk_pl_ioctl_dev(struct varnisk_local *lp, struct file *file,
				 unsigned int cmd, unsigned long arg)
{
	struct pid *pid, *old;
	unsigned long flags;
	u32 word;

	switch (cmd) {
	case REGISTER_TASK_IOCTL:
		pid = get_task_pid(current, PIDTYPE_PID);
		spin_lock_irqsave(&lp->irq_lock, flags);
		old = lp->registered_pid;
		lp->registered_pid = pid;
		lp->varnisk_pl_file = file;
		spin_unlock_irqrestore(&lp->irq_lock, flags);
		put_pid(old);
		dev_info(lp->dev, "Task registerd with PL interrupt for file %p\n", file);
		return 0;
	case IP_MEM_SIZE_IOCTL:
		if (put_user(lp->ip_mem_size, (u32 __user *)arg)) {
			dev_err(lp->dev, "Failed to copy NV12 buffer size to userspace\n");
			return -EPERM;
		}
		return 0;
	case IRQ_ACCUMULATED_IOCTL:
		/* take and clear under the lock, copy outside it (may fault) */
		spin_lock_irqsave(&lp->irq_lock, flags);
		word = lp->irq_accumulated;
		lp->irq_accumulated = 0;
		spin_unlock_irqrestore(&lp->irq_lock, flags);
		if (copy_to_user((void __user *)arg, &word, sizeof(word))) {
			/* a bad pointer must not lose the bits: put them back */
			spin_lock_irqsave(&lp->irq_lock, flags);
			lp->irq_accumulated |= word;
			spin_unlock_irqrestore(&lp->irq_lock, flags);
			dev_err(lp->dev, "Failed to copy accumulated IRQ word to userspace\n");
			return -EPERM;
		}
		return 0;
	default:
		dev_warn(lp->dev, "Invalid IOCTL\n");
		return -EPERM;
	}
}

static long varnisk_pl_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	struct varnisk_local *lp = file->private_data;
	long ret;

	ret = qm_life_enter(&lp->life);
	if (ret)
		return ret;
	ret = varnisk_pl_ioctl_dev(lp, file, cmd, arg);
	qm_life_leave(&lp->life);
	return ret;
}

static int varnisk_pl_release(struct inode *inode, struct file *file)
{
	struct varnisk_local *lp = file->private_data;
	struct pid *old = NULL;
	unsigned long flags;
	bool cleared = false;

	/* remove has already dropped the registration */
	spin_lock_irqsave(&lp->irq_lock, flags);
	if (lp->varnisk_pl_file == file) {
		old = lp->registered_pid;
		lp->registered_pid = NULL;
		lp->varnisk_pl_file = NULL;
		cleared = true;
	}
	spin_unlock_irqrestore(&lp->irq_lock, flags);

	if (cleared) {
		put_pid(old);
		dev_info(lp->dev, "Task de-registered from PL interrupt for file %p\n", file);
	}
	return 0;
}

static const struct file_operations varnisk_pl_fops = {
	.owner = THIS_MODULE,
	.open = varnisk_open,
	.mmap = varnisk_pl_mmap,
	.unlocked_ioctl = varnisk_pl_ioctl,
	.release = varnisk_pl_release,
};

static int varnisk_zbt_mmap(struct file *file, struct vm_area_struct *vma)
{
	struct varnisk_local *lp = file->private_data;
	int ret;

	ret = qm_life_enter(&lp->life);
	if (ret)
		return ret;
	ret = varnisk_map_window(lp, vma, "zbt", VARNISK_ZBT_OFFSET, VARNISK_ZBT_SIZE);
	qm_life_leave(&lp->life);
	return ret;
}

static const struct file_operations varnisk_zbt_fops = {
	.owner = THIS_MODULE,
	.open = varnisk_open,
	.mmap = varnisk_zbt_mmap,
};

#define WCFG_RECORD_SIZE ((u64)sizeof(struct WinConfig))			/* 92 */
#define WCFG_LAST_OFFSET (WCFG_RECORD_SIZE * VARNISK_NUM_WINDOWS - 2)	/* 366 */

static int varnisk_wcfg_mmap_dev(struct varnisk_local *lp, struct vm_area_struct *vma)
{
	struct skeleton *skel = lp->skel;
	u64 offset = (u64)vma->vm_pgoff * PAGE_SIZE;
	u64 size = vma->vm_end - vma->vm_start;
	phys_addr_t phys = virt_to_phys(skel->wcfg);

	if (offset % WCFG_RECORD_SIZE) {
		dev_err(lp->dev, "Mapping outside of WinConfig page boundaries\n");
		return -EFAULT;
	}
	if (offset > WCFG_LAST_OFFSET) {
		dev_err(lp->dev, "Mapping WinConfig[%d] outside of range 0..%d\n",
			(int)div64_u64(offset, WCFG_RECORD_SIZE), VARNISK_NUM_WINDOWS);
		return -EINVAL;
	}
	if (offset + size > PAGE_SIZE) {
		dev_err(lp->dev, "Mapping WinConfig outside of available memory\n");
		return -EINVAL;
	}
	qm_vm_flags_clear(vma, VM_EXEC | VM_MAYEXEC);
	vma->vm_page_prot = vm_get_page_prot(vma->vm_flags);
	if (remap_pfn_range(vma, vma->vm_start, phys >> PAGE_SHIFT, size, vma->vm_page_prot)) {
		dev_err(lp->dev, "Failed to map wcfg memory\n");
		return -EAGAIN;
	}
	dev_dbg(lp->dev, "Mapped wcfg mem phys (%08X)\n", (unsigned int)phys);
	return 0;
}

static int varnisk_wcfg_mmap(struct file *file, struct vm_area_struct *vma)
{
	struct varnisk_local *lp = file->private_data;
	int ret;

	ret = qm_life_enter(&lp->life);
	if (ret)
		return ret;
	ret = varnisk_wcfg_mmap_dev(lp, vma);
	qm_life_leave(&lp->life);
	return ret;
}

static long varnisk_wcfg_ioctl_dev(struct varnisk_local *lp, unsigned int cmd,
				   unsigned long arg)
{
	struct skeleton *skel = lp->skel;

	switch (cmd) {
	case WCFG_UPDATE_IOCTL:
		build_sl_mem_ptr_lut(skel);
		dev_dbg(lp->dev, "Updated wcfg struct and recalculated LUTs\n");
		return 0;
	case WCFG_BOUNDING_IOCTL:
		if (copy_to_user((void __user *)arg, skel->bounding, sizeof(*skel->bounding))) {
			dev_err(lp->dev, "Failed to copy bounding polygon into user space\n");
			return -EPERM;
		}
		return 0;
	default:
		dev_warn(lp->dev, "Invalid IOCTL\n");
		return -EPERM;
	}
}

static long varnisk_wcfg_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	struct varnisk_local *lp = file->private_data;
	long ret;

	ret = qm_life_enter(&lp->life);
	if (ret)
		return ret;
	ret = varnisk_wcfg_ioctl_dev(lp, cmd, arg);
	qm_life_leave(&lp->life);
	return ret;
}

static const struct file_operations varnisk_wcfg_fops = {
	.owner = THIS_MODULE,
	.open = varnisk_open,
	.mmap = varnisk_wcfg_mmap,
	.unlocked_ioctl = varnisk_wcfg_ioctl,
};

/* ---- clear_sl_mem ---- */

static ssize_t clear_sl_mem_store(struct device *dev, struct device_attribute *attr,
				  const char *buf, size_t count)
{
	struct varnisk_local *lp = dev_get_drvdata(dev);
	struct skeleton *skel = lp->skel;

	if (count < 1 || buf[0] != '1')
		return -EPERM;
	memset(skel->sl_mem_virt, 0, resource_size(skel->sl_mem_res));
	return min_t(size_t, count, 2);
}
static DEVICE_ATTR_WO(clear_sl_mem);

/* Created by the driver core after the probe and removed before remove. */
static struct attribute *varnisk_attrs[] = {
	&dev_attr_clear_sl_mem.attr,
	NULL
};
ATTRIBUTE_GROUPS(varnisk);

/* ---- probe and remove ---- */

static int varnisk_add_cdev(struct varnisk_local *lp, struct qm_node *node, dev_t *devt,
			    const struct file_operations *fops, const char *name)
{
	int ret;

	ret = alloc_chrdev_region(devt, 0, 1, name);
	if (ret) {
		dev_err(lp->dev, "Failed to alloc chrdev region");
		return ret;
	}
	ret = qm_node_add(node, &lp->life, lp->class, lp->dev, *devt, fops, name, lp);
	if (ret) {
		dev_err(lp->dev, "Failed to create %s device\n", name);
		unregister_chrdev_region(*devt, 1);
	}
	return ret;
}

static void varnisk_del_cdev(struct varnisk_local *lp, struct qm_node *node, dev_t devt)
{
	/* a file opened meanwhile (a probe that fails late) gets ENODEV from now on */
	qm_life_end(&lp->life);
	qm_node_del(node);
	unregister_chrdev_region(devt, 1);
}

static void varnisk_free_tables(struct skeleton *skel)
{
	free_page((unsigned long)skel->wcfg);
	kfree(skel->bounding);
	vfree(skel->sl_mem_ptr_lut);
	vfree(skel->sl_mem_frac_lut);
	kfree(skel->contrast_gamma_ycbcr_lut);
	skel->wcfg = NULL;
	skel->bounding = NULL;
	skel->sl_mem_ptr_lut = NULL;
	skel->sl_mem_frac_lut = NULL;
	skel->contrast_gamma_ycbcr_lut = NULL;
}

/* The last user is gone: no file, work item or timer can reach the record. */
static void varnisk_free(struct qm_life *life)
{
	struct varnisk_local *lp = container_of(life, struct varnisk_local, life);

	varnisk_free_tables(lp->skel);
	kfree(lp->skel);
	kfree(lp);
}

static int varnisk_alloc_tables(struct varnisk_local *lp, struct skeleton *skel)
{
	skel->wcfg = (struct WinConfig *)get_zeroed_page(GFP_KERNEL);
	if (!skel->wcfg) {
		dev_err(lp->dev, "Failed to allocate memory for WinConfig\n");
		return -ENOMEM;
	}
	scan_converter_default_window(&skel->wcfg[0]);
	skel->current_buffer = NULL;

	dev_dbg(lp->dev, "alloc bounding: %d bytes\n", (int)sizeof(*skel->bounding));
	skel->bounding = kzalloc(sizeof(*skel->bounding), GFP_KERNEL);
	if (!skel->bounding) {
		dev_err(lp->dev, "Failed to allocate memory for bounding\n");
		goto err;
	}
	dev_dbg(lp->dev, "alloc sl_mem_ptr_lut: %d bytes\n", (int)(SCL_PIXELS * sizeof(u8 *)));
	skel->sl_mem_ptr_lut = vzalloc(SCL_PIXELS * sizeof(u8 *));
	if (!skel->sl_mem_ptr_lut) {
		dev_err(lp->dev, "Failed to allocate memory for sl_mem_ptr_lut\n");
		goto err;
	}
	dev_dbg(lp->dev, "alloc sl_mem_frac_lut\n");
	skel->sl_mem_frac_lut = vzalloc(SCL_PIXELS);
	if (!skel->sl_mem_frac_lut) {
		dev_err(lp->dev, "Failed to allocate memory for sl_mem_frac_lut\n");
		goto err;
	}
	dev_dbg(lp->dev, "alloc contrast_gamma_ycbcr_lut\n");
	skel->contrast_gamma_ycbcr_lut = kcalloc(256, sizeof(u32), GFP_KERNEL);
	if (!skel->contrast_gamma_ycbcr_lut) {
		dev_err(lp->dev, "Failed to allocate memory for contrast_gamma_ycbcr_lut\n");
		goto err;
	}
	return 0;

err:
	varnisk_free_tables(skel);
	return -ENOMEM;
}

static int varnisk_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	struct varnisk_local *lp;
	struct skeleton *skel;
	struct resource *res, *sl_res;
	int ret;

	dev_info(dev, "Device Tree Probing\n");
	lp = kzalloc(sizeof(*lp), GFP_KERNEL);
	if (!lp)
		return dev_err_probe(dev, -ENOMEM, "Cound not allocate varnisk device\n");
	skel = kzalloc(sizeof(*skel), GFP_KERNEL);
	if (!skel) {
		kfree(lp);
		return dev_err_probe(dev, -ENOMEM, "Failed to allocate memory for v4l2 structure\n");
	}
	qm_life_init(&lp->life, varnisk_free);
	lp->skel = skel;
	skel->parent = lp;
	skel->pdev = pdev;
	platform_set_drvdata(pdev, lp);

	res = platform_get_resource(pdev, IORESOURCE_MEM, 0);
	if (!res) {
		ret = dev_err_probe(dev, -ENODEV, "invalid address\n");
		goto err_put;
	}
	lp->dev = dev;
	lp->mem_start = res->start;
	lp->mem_end = res->end;
	lp->ip_mem_size = VARNISK_IP_MEM_SIZE;
	lp->registered_pid = NULL;
	lp->varnisk_pl_file = NULL;
	if (!devm_request_mem_region(dev, res->start, resource_size(res), "varnisk")) {
		ret = dev_err_probe(dev, -EBUSY, "Couldn't lock memory region at %p\n",
				    (void *)(uintptr_t)res->start);
		goto err_put;
	}
	lp->base_addr = devm_ioremap(dev, res->start, resource_size(res));
	if (!lp->base_addr) {
		ret = dev_err_probe(dev, -EIO, "varnisk: Could not allocate iomem\n");
		goto err_put;
	}
	/* the driver touches host and scan-converter registers */
	if (resource_size(res) < VARNISK_SCONV_OFFSET + VARNISK_SCONV_BUF_ADDR + 4) {
		ret = dev_err_probe(dev, -EINVAL, "invalid address\n");
		goto err_put;
	}

	sl_res = platform_get_resource(pdev, IORESOURCE_MEM, 1);
	if (!sl_res) {
		ret = dev_err_probe(dev, -ENODEV, "failed to get sl_mem resource\n");
		goto err_put;
	}
	skel->sl_mem_res = sl_res;
	skel->sl_mem_start = sl_res->start;
	skel->sl_mem_end = sl_res->end;
	if (!devm_request_mem_region(dev, sl_res->start, resource_size(sl_res), "varnisk")) {
		ret = dev_err_probe(dev, -EBUSY, "Failed to request sl_mem region\n");
		goto err_put;
	}
	skel->sl_mem_virt = devm_memremap(dev, sl_res->start, resource_size(sl_res), MEMREMAP_WB);
	if (IS_ERR(skel->sl_mem_virt)) {
		ret = dev_err_probe(dev, PTR_ERR(skel->sl_mem_virt), "Failed to remap sl_mem\n");
		goto err_put;
	}
	skel->sl_mem_virt_end = skel->sl_mem_virt + resource_size(sl_res) - 1;

	spin_lock_init(&lp->irq_lock);
	INIT_WORK(&lp->irq_work, irq_worker);
	lp->host_base_addr = lp->base_addr + VARNISK_HOST_OFFSET;
	lp->sconv_base_addr = lp->base_addr + VARNISK_SCONV_OFFSET;

	lp->irq = platform_get_irq(pdev, 0);
	if (lp->irq < 0) {
		ret = dev_err_probe(dev, lp->irq, "Failed to get irq resource\n");
		goto err_put;
	}
	ret = devm_request_irq(dev, lp->irq, varnisk_irq, 0, "varnisk", lp);
	if (ret) {
		ret = dev_err_probe(dev, ret, "testmodule: Could not allocate interrupt %d.\n", lp->irq);
		goto err_put;
	}

	/*
	 * The tables before the nodes: an open node's mmap() and
	 * WCFG_UPDATE_IOCTL use them at once. They are freed with the record.
	 */
	ret = varnisk_alloc_tables(lp, skel);
	if (ret)
		goto err_irq;

	lp->class = qm_class_create("varnisk");
	if (IS_ERR(lp->class)) {
		ret = PTR_ERR(lp->class);
		dev_err(dev, "Failed to create varnisk class\n");
		goto err_irq;
	}

	ret = varnisk_add_cdev(lp, &lp->wcfg_cdev, &lp->varnisk_wcfg_dev, &varnisk_wcfg_fops, "varnisk_wcfg");
	if (ret)
		goto err_class;
	ret = varnisk_add_cdev(lp, &lp->zbt_cdev, &lp->varnisk_zbt_dev, &varnisk_zbt_fops, "varnisk_zbt");
	if (ret)
		goto err_wcfg;
	ret = varnisk_add_cdev(lp, &lp->pl_cdev, &lp->varnisk_pl_dev, &varnisk_pl_fops, "varnisk_pl");
	if (ret)
		goto err_zbt;

	/* work items and timer first: the video node is usable once registered */
	skel->simulation = simulation;
	varnisk_v4l2_init_work(lp);
	ret = varnisk_v4l2_register(lp);
	if (ret)
		goto err_pl;

	/* clear_sl_mem is the driver's dev_groups: the core adds it after this */
	if (simulation)
		dev_warn(dev, "Simulation mode enabled\n");
	dev_info(dev, "Varnisk Driver Loaded\n");
	return 0;

err_pl:
	varnisk_del_cdev(lp, &lp->pl_cdev, lp->varnisk_pl_dev);
err_zbt:
	varnisk_del_cdev(lp, &lp->zbt_cdev, lp->varnisk_zbt_dev);
err_wcfg:
	varnisk_del_cdev(lp, &lp->wcfg_cdev, lp->varnisk_wcfg_dev);
err_class:
	class_destroy(lp->class);
err_irq:
	devm_free_irq(dev, lp->irq, lp);
	cancel_work_sync(&lp->irq_work);
err_put:
	/* the tables, skel and lp go with the last reference */
	qm_life_put(&lp->life);
	return ret;
}

static int varnisk_remove(struct platform_device *pdev)
{
	struct varnisk_local *lp = platform_get_drvdata(pdev);
	unsigned long flags;
	struct pid *pid;

	/*
	 * clear_sl_mem is already gone (dev_groups). The character devices'
	 * operations in progress finish and later ones fail with ENODEV; the
	 * stream stops; the interrupt goes, so that nothing queues the work
	 * items again; then they are cancelled. The tables, skel and lp stay
	 * until the last open file is closed.
	 */
	qm_life_end(&lp->life);
	varnisk_v4l2_stop(lp);
	devm_free_irq(&pdev->dev, lp->irq, lp);
	cancel_work_sync(&lp->irq_work);
	varnisk_v4l2_unregister(lp);
	varnisk_del_cdev(lp, &lp->wcfg_cdev, lp->varnisk_wcfg_dev);
	varnisk_del_cdev(lp, &lp->zbt_cdev, lp->varnisk_zbt_dev);
	varnisk_del_cdev(lp, &lp->pl_cdev, lp->varnisk_pl_dev);
	class_destroy(lp->class);

	spin_lock_irqsave(&lp->irq_lock, flags);
	pid = lp->registered_pid;
	lp->registered_pid = NULL;
	lp->varnisk_pl_file = NULL;
	spin_unlock_irqrestore(&lp->irq_lock, flags);
	put_pid(pid);
	platform_set_drvdata(pdev, NULL);
	qm_life_put(&lp->life);
	return 0;
}

static const struct of_device_id varnisk_of_match[] = {
	{ .compatible = "vendor,varnisk" },
	{ }
};
MODULE_DEVICE_TABLE(of, varnisk_of_match);

/* Name match for boards without device tree (and the test board). */
static const struct platform_device_id varnisk_id_table[] = {
	{ .name = "varnisk" },
	{ }
};
MODULE_DEVICE_TABLE(platform, varnisk_id_table);

static struct platform_driver varnisk_driver = {
	.driver = {
		.name = "varnisk",
		.of_match_table = varnisk_of_match,
		.dev_groups = varnisk_groups,
	},
	.id_table = varnisk_id_table,
	.probe = varnisk_probe,
	.remove = varnisk_remove,
};

static int __init varnisk_init(void)
{
	pr_info("varnisk init\n");
	return platform_driver_register(&varnisk_driver);
}

static void __exit varnisk_exit(void)
{
	platform_driver_unregister(&varnisk_driver);
	pr_alert("varnisk exit\n");
}

module_init(varnisk_init);
module_exit(varnisk_exit);

MODULE_DESCRIPTION("varnisk portable ultrasound driver");
MODULE_LICENSE("GPL");
