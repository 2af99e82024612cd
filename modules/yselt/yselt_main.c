// SPDX-License-Identifier: GPL-2.0
/* yselt_main.c - frame-buffer compositor: programs its memory regions and maps its registers for user space */
#include <linux/cdev.h>
#include <linux/device.h>
#include <linux/fs.h>
#include <linux/io.h>
#include <linux/mm.h>
#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/slab.h>
#include <linux/uaccess.h>

#include "qm_compat.h"
#include "qm_node.h"
#include "yselt_core.h"
#include "yselt_uapi.h"

// Programs the compositor's cine-loop and NV12 regions once at probe, then lets user space map the
// registers and query region sizes through a character device. Probe stores the sizes in the
// record that open attaches to each file, and mmap and ioctl read them from there. Both enter the
// record's life before using it and leave it on the way out, since an open file can outlast the
// device. Probe's error labels and remove take things down in the same order.
#define DRIVER_NAME "yselt"

struct yselt_local {
	struct qm_life life;		/* the record lives until its node's last close */
	resource_size_t mem_start;
	resource_size_t mem_end;
	void __iomem *base_addr;
	// The three sizes are what the ioctls report; they are filled in during probe.
	u32 sconv_mem_size;
	u32 nv12_mem_size;
	u32 ip_mem_size;
	struct device *dev;
	dev_t yselt_dev;
	struct class *class;
	struct qm_node node;
};

static void yselt_free(struct qm_life *life)
{
	// The life is embedded in the record, so the last put frees the whole structure. Nothing may
	// call kfree on the record directly once the life is initialised.
	kfree(container_of(life, struct yselt_local, life));
}

static void yselt_write(struct yselt_local *lp, u32 off, u32 val)
{
	writel(val, lp->base_addr + off);
}

static u32 yselt_read(struct yselt_local *lp, u32 off)
{
	return readl(lp->base_addr + off);
}

static int yselt_open(struct inode *inode, struct file *file)
{
	// The node leads to the life and the life to its enclosing record, so the file operations need
	// no global pointer.
	file->private_data = container_of(qm_node_of(inode)->life, struct yselt_local, life);
	return 0;
}

// Maps part of the register block, with the file offset counted from the start of the block. After
// qm_life_enter succeeds, each exit has to pass through out, or the matching leave would be
// missed.
static int yselt_mmap(struct file *file, struct vm_area_struct *vma)
{
	struct yselt_local *lp = file->private_data;
	unsigned long size = vma->vm_end - vma->vm_start;
	u64 offset;
	int rc;

	rc = qm_life_enter(&lp->life);
	if (rc)
		return rc;
	switch (yselt_check_map(vma->vm_pgoff, PAGE_SHIFT, size, lp->ip_mem_size,
				lp->mem_start, lp->mem_end, &offset)) {
	case YSELT_MAP_OUT_OF_RANGE:
		dev_err(lp->dev,
			"Mapping outside of range: Offset 0x%08llX, size %ld => 0x%08llX > 0x%08lX\n",
			offset, (long)size, offset + size, (unsigned long)lp->ip_mem_size);
		rc = -EFAULT;
		goto out;
	case YSELT_MAP_OUT_OF_MEMORY:
		dev_err(lp->dev, "Mapping outside of memory\n");
		rc = -EFAULT;
		goto out;
	case YSELT_MAP_OK:
		break;
	}

	/* Registers: uncached device memory, never executable. */
	qm_vm_flags_clear(vma, VM_EXEC | VM_MAYEXEC);
	// The flags are settled before vm_page_prot is computed, because the protection is derived
	// from them.
	qm_vm_flags_set(vma, VM_IO | VM_DONTEXPAND | VM_DONTDUMP);
	vma->vm_page_prot = pgprot_device(vm_get_page_prot(vma->vm_flags));
	// The page offset is relative to the block, so the block's first page number is added. With 4
	// KiB pages and a block at 0xA0000000, offset page 2 maps page 0xA0002.
	if (io_remap_pfn_range(vma, vma->vm_start,
			       (lp->mem_start >> PAGE_SHIFT) + vma->vm_pgoff, size,
			       vma->vm_page_prot)) {
		dev_err(lp->dev, "Failed to iomap memory\n");
		rc = -EAGAIN;
	}
out:
	qm_life_leave(&lp->life);
	return rc;
}

// Each command only selects a value and an error text; the single copy after the switch serves
// them all and writes 4 bytes to the address in arg.
static long yselt_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	struct yselt_local *lp = file->private_data;
	const char *msg;
	u32 val;
	int rc;

	rc = qm_life_enter(&lp->life);
	if (rc)
		return rc;
	switch (cmd) {
	case IP_MEM_SIZE_IOCTL:
		val = lp->ip_mem_size;
		msg = "Failed to copy NV12 buffer size to userspace\n";
		break;
	case NV12_BUFFER_SIZE_IOCTL:
		val = lp->nv12_mem_size;
		msg = "Failed to copy NV12 buffer size to userspace\n";
		break;
	case SCONV_BUFFER_SIZE_IOCTL:
		val = lp->sconv_mem_size;
		msg = "Failed to copy SCONV buffer size to userspace\n";
		break;
	default:
		dev_warn(lp->dev, "Invalid IOCTL\n");
		rc = -EPERM;
		goto out;
	}
	if (copy_to_user((void __user *)arg, &val, sizeof(val))) {
		dev_err(lp->dev, "%s", msg);
		rc = -EPERM;
	}
out:
	qm_life_leave(&lp->life);
	return rc;
}

static const struct file_operations yselt_fops = {
	.owner = THIS_MODULE,
	.open = yselt_open,
	.mmap = yselt_mmap,
	.unlocked_ioctl = yselt_ioctl,
};

static void yselt_program_cine(struct yselt_local *lp, const struct resource *r)
{
	struct yselt_reg_write w[YSELT_CINE_WRITES];
	int i;

	dev_info(lp->dev,
		 "Set Cine-loop region 0x%012llX..0x%012llX, size 0x%08X, stride to 0x%08X\n",
		 (unsigned long long)r->start, (unsigned long long)r->end,
		 YSELT_CINE_FRAME_SIZE, YSELT_CINE_STRIDE);
	// The plan holds offset and value pairs and is written in array order: start, end, frame size,
	// then stride.
	yselt_cine_plan(r->start, r->end, w);
	for (i = 0; i < YSELT_CINE_WRITES; i++)
		yselt_write(lp, w[i].off, w[i].val);
	lp->sconv_mem_size = yselt_region_size(r->start, r->end);
}

// Without an NV12 region the single built-in frame is assumed: 1024 * 768 * 3 / 2 = 1179648 bytes,
// which is 0x120000. With one, several buffers are enabled only if the region begins at the
// address the IP reports.
static void yselt_program_nv12(struct yselt_local *lp, const struct resource *r)
{
	u64 ip_start;

	if (!r) {
		dev_warn(lp->dev, "Only 1 NV12 used\n");
		lp->nv12_mem_size = YSELT_NV12_ONE_FRAME;
		return;
	}
	ip_start = yselt_nv12_ip_start(yselt_read(lp, YSELT_REG_NV12_START_HI),
				       yselt_read(lp, YSELT_REG_NV12_START_LO));
	if (ip_start == r->start) {
		dev_info(lp->dev, "Enable multiple NV12 buffers: 0x%012llX..0x%012llX\n",
			 (unsigned long long)r->start, (unsigned long long)r->end);
		// The end address is in place before the control bit switches to several buffers, so the
		// mode never starts with the old end.
		yselt_write(lp, YSELT_REG_NV12_END_LO, (u32)r->end);
		yselt_write(lp, YSELT_REG_NV12_END_HI, (u32)((u64)r->end >> 32) & 0xFFFF);
		// Read back first so that the other control bits keep their values.
		yselt_write(lp, YSELT_REG_CONTROL,
			    yselt_read(lp, YSELT_REG_CONTROL) | YSELT_CONTROL_MULTI_NV12);
	} else {
		dev_warn(lp->dev, "NV12 start of memory region is 0x012%llX, expected 0x012%llX\n",
			 ip_start, (unsigned long long)r->start);
	}
	lp->nv12_mem_size = yselt_region_size(r->start, r->end);
}

static int yselt_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	struct resource *res, *cine;
	struct yselt_local *lp;
	int rc;

	dev_info(dev, "Device Tree Probing\n");
	res = platform_get_resource(pdev, IORESOURCE_MEM, 0);
	if (!res) {
		dev_err(dev, "invalid address\n");
		return -ENODEV;
	}
	lp = kzalloc(sizeof(*lp), GFP_KERNEL);
	if (!lp) {
		dev_err(dev, "Cound not allocate yselt device\n");
		return -ENOMEM;
	}
	// From here the record belongs to its reference count, so every later failure ends in err_put.
	// The region and the mapping are managed by the device and need no label of their own.
	qm_life_init(&lp->life, yselt_free);
	lp->dev = dev;
	lp->mem_start = res->start;
	lp->mem_end = res->end;
	lp->ip_mem_size = resource_size(res);
	platform_set_drvdata(pdev, lp);

	if (!devm_request_mem_region(dev, res->start, resource_size(res), DRIVER_NAME)) {
		dev_err(dev, "Couldn't lock memory region at %pa\n", &res->start);
		rc = -EBUSY;
		goto err_put;
	}
	lp->base_addr = devm_ioremap(dev, res->start, resource_size(res));
	if (!lp->base_addr) {
		dev_err(dev, "yselt: Could not allocate iomem\n");
		rc = -EIO;
		goto err_put;
	}
	dev_info(dev, "yselt at 0x%lx mapped\n", (unsigned long)lp->mem_start);

	lp->class = qm_class_create(DRIVER_NAME);
	if (IS_ERR(lp->class)) {
		dev_err(dev, "Failed to create yselt class\n");
		rc = PTR_ERR(lp->class);
		goto err_put;
	}
	rc = alloc_chrdev_region(&lp->yselt_dev, 0, 1, DRIVER_NAME);
	if (rc) {
		dev_err(dev, "Failed to allocate major/minor number");
		goto err_class;
	}
	rc = qm_node_add(&lp->node, &lp->life, lp->class, dev, lp->yselt_dev, &yselt_fops,
			 DRIVER_NAME, lp);
	if (rc) {
		dev_err(dev, "Failed to create device node\n");
		goto err_region;
	}

	// The cine-loop region is required and its absence fails the probe, while the NV12 region at
	// index 2 may be missing; yselt_program_nv12 accepts NULL.
	cine = platform_get_resource(pdev, IORESOURCE_MEM, 1);
	if (!cine) {
		dev_err(dev, "Failed to get scan-converter memory region\n");
		rc = -ENODEV;
		goto err_node;
	}
	yselt_program_cine(lp, cine);
	yselt_program_nv12(lp, platform_get_resource(pdev, IORESOURCE_MEM, 2));

	dev_info(dev, "yselt successfully probed\n");
	return 0;

// The labels undo the steps in reverse and fall through, so a new step needs its label at the
// matching place.
err_node:
	qm_life_end(&lp->life);
	qm_node_del(&lp->node);
err_region:
	unregister_chrdev_region(lp->yselt_dev, 1);
err_class:
	class_destroy(lp->class);
err_put:
	qm_life_put(&lp->life);
	return rc;
}

// Files may still be open here, and the register mapping goes away once this returns. The life is
// therefore ended before the node is deleted, and only the driver's own reference is dropped at
// the end.
static int yselt_remove(struct platform_device *pdev)
{
	struct yselt_local *lp = platform_get_drvdata(pdev);

	qm_life_end(&lp->life);
	qm_node_del(&lp->node);
	unregister_chrdev_region(lp->yselt_dev, 1);
	class_destroy(lp->class);
	/* Mapping and region are devres; the record goes with its last open file. */
	qm_life_put(&lp->life);
	return 0;
}

static const struct of_device_id yselt_of_match[] = {
	{ .compatible = "vendor,yselt" },
	{ }
};
MODULE_DEVICE_TABLE(of, yselt_of_match);

/* Name match for machines without device tree. */
static const struct platform_device_id yselt_id_table[] = {
	{ .name = DRIVER_NAME },
	{ }
};
MODULE_DEVICE_TABLE(platform, yselt_id_table);

static struct platform_driver yselt_driver = {
	.driver = {
		.name = DRIVER_NAME,
		.of_match_table = yselt_of_match,
	},
	.id_table = yselt_id_table,
	.probe = yselt_probe,
	.remove = yselt_remove,
};
module_platform_driver(yselt_driver);

MODULE_DESCRIPTION("yselt - module to control the Frame Buffer Composite IP");
MODULE_LICENSE("GPL");
