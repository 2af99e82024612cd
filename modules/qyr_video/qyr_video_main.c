// SPDX-License-Identifier: GPL-2.0
/* qyr_video_main.c - video output: maps its registers for user space and offers the LCD backlight level */
#include <linux/cdev.h>
#include <linux/device.h>
#include <linux/fs.h>
#include <linux/io.h>
#include <linux/kernel.h>
#include <linux/mm.h>
#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/platform_device.h>
#include <linux/slab.h>
#include <linux/uaccess.h>

#include "qm_compat.h"
#include "qm_node.h"
#include "qyr_video_core.h"
#include "qyr_video_uapi.h"

#define DRIVER_NAME "qyr-video"
#define CHRDEV_NAME "qyr_video"

struct qyr_video_local {
	struct qm_life life;		/* the record lives until its node's last close */
	int irq;			/* in the binding; the module does not use it */
	resource_size_t mem_start;
	resource_size_t mem_end;
	void __iomem *base_addr;
	u32 ip_mem_size;
	struct device *dev;
	dev_t qyr_video_dev;
	struct class *class;
	struct qm_node node;
	struct mutex reg_lock;		/* read-modify-write of register 0x100 */
};

static void qyr_video_free(struct qm_life *life)
{
	kfree(container_of(life, struct qyr_video_local, life));
}

static int qyr_video_open(struct inode *inode, struct file *file)
{
	file->private_data = container_of(qm_node_of(inode)->life, struct qyr_video_local,
					  life);
	return 0;
}

static int qyr_video_mmap(struct file *file, struct vm_area_struct *vma)
{
	struct qyr_video_local *lp = file->private_data;
	unsigned long size = vma->vm_end - vma->vm_start;
	u64 offset;
	int rc;

	rc = qm_life_enter(&lp->life);
	if (rc)
		return rc;
	switch (qyr_video_check_map(vma->vm_pgoff, PAGE_SHIFT, size, lp->ip_mem_size,
				    lp->mem_start, lp->mem_end, &offset)) {
	case QYR_VIDEO_MAP_OUT_OF_RANGE:
		dev_err(lp->dev, "Mapping outside of range: Offset 0x%08X, size %d => 0x%08X > 0x%08X\n",
			(u32)offset, (int)size, (u32)(offset + size), lp->ip_mem_size);
		rc = -EFAULT;
		goto out;
	case QYR_VIDEO_MAP_OUT_OF_MEMORY:
		dev_err(lp->dev, "Mapping outside of memory: Offset 0x%08X, size %d => 0x%08X > 0x%08X\n",
			(u32)offset, (int)size, (u32)(lp->mem_start + offset + size - 1),
			(u32)lp->mem_end);
		rc = -EFAULT;
		goto out;
	case QYR_VIDEO_MAP_OK:
		break;
	}

	/* Registers: uncached device memory, never executable. */
	qm_vm_flags_clear(vma, VM_EXEC | VM_MAYEXEC);
	qm_vm_flags_set(vma, VM_IO | VM_DONTEXPAND | VM_DONTDUMP);
	vma->vm_page_prot = pgprot_device(vm_get_page_prot(vma->vm_flags));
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

static long qyr_video_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	struct qyr_video_local *lp = file->private_data;
	int rc;

	rc = qm_life_enter(&lp->life);
	if (rc)
		return rc;
	if (cmd != IP_MEM_SIZE_IOCTL) {
		dev_warn(lp->dev, "Invalid IOCTL\n");
		rc = -EPERM;
	} else if (copy_to_user((void __user *)arg, &lp->ip_mem_size,
				sizeof(lp->ip_mem_size))) {
		dev_err(lp->dev, "Failed to copy NV12 buffer size to userspace\n");
		rc = -EPERM;
	}
	qm_life_leave(&lp->life);
	return rc;
}

static const struct file_operations qyr_video_fops = {
	.owner = THIS_MODULE,
	.open = qyr_video_open,
	.mmap = qyr_video_mmap,
	.unlocked_ioctl = qyr_video_ioctl,
};

static ssize_t lcd_brightness_show(struct device *dev, struct device_attribute *attr,
				   char *buf)
{
	struct qyr_video_local *lp = dev_get_drvdata(dev);
	u32 reg = readl(lp->base_addr + QYR_VIDEO_REG_BACKLIGHT);

	return sysfs_emit(buf, "%d\n", qyr_video_backlight_get(reg));
}

static ssize_t lcd_brightness_store(struct device *dev, struct device_attribute *attr,
				    const char *buf, size_t count)
{
	struct qyr_video_local *lp = dev_get_drvdata(dev);
	u32 reg, val;
	u16 level;
	int rc;

	/* Any base: decimal, 0x hexadecimal, 0 octal. */
	rc = kstrtou16(buf, 0, &level);
	if (rc) {
		dev_err(dev, "invalid brightness, must be number 0..256\n");
		return rc;
	}
	mutex_lock(&lp->reg_lock);
	reg = readl(lp->base_addr + QYR_VIDEO_REG_BACKLIGHT);
	if (qyr_video_backlight_set(reg, level, &val)) {
		mutex_unlock(&lp->reg_lock);
		dev_err(dev, "invalid brightness: %d, out of range 0..256\n", level);
		return -EINVAL;
	}
	writel(val, lp->base_addr + QYR_VIDEO_REG_BACKLIGHT);
	mutex_unlock(&lp->reg_lock);
	return count;
}

/* 0644: the backlight is set by the application running as root. */
static DEVICE_ATTR_RW(lcd_brightness);

static struct attribute *qyr_video_attrs[] = {
	&dev_attr_lcd_brightness.attr,
	NULL
};
ATTRIBUTE_GROUPS(qyr_video);

static int qyr_video_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	struct qyr_video_local *lp;
	struct resource *res;
	int rc;

	dev_info(dev, "Device Tree Probing\n");
	res = platform_get_resource(pdev, IORESOURCE_MEM, 0);
	if (!res) {
		dev_err(dev, "invalid address\n");
		return -ENODEV;
	}
	/* Every register the driver touches lies in the block. */
	if (resource_size(res) < QYR_VIDEO_REG_BACKLIGHT + sizeof(u32)) {
		dev_err(dev, "register block too small (%llu bytes)\n",
			(unsigned long long)resource_size(res));
		return -EINVAL;
	}
	lp = kzalloc(sizeof(*lp), GFP_KERNEL);
	if (!lp) {
		dev_err(dev, "Cound not allocate qyr-video device\n");
		return -ENOMEM;
	}
	qm_life_init(&lp->life, qyr_video_free);
	lp->dev = dev;
	lp->irq = -1;
	lp->mem_start = res->start;
	lp->mem_end = res->end;
	lp->ip_mem_size = resource_size(res);
	mutex_init(&lp->reg_lock);
	platform_set_drvdata(pdev, lp);

	if (!devm_request_mem_region(dev, res->start, resource_size(res), DRIVER_NAME)) {
		dev_err(dev, "Couldn't lock memory region at %pa\n", &res->start);
		rc = -EBUSY;
		goto err_put;
	}
	lp->base_addr = devm_ioremap(dev, res->start, resource_size(res));
	if (!lp->base_addr) {
		dev_err(dev, "qyr-video: Could not allocate iomem\n");
		rc = -EIO;
		goto err_put;
	}

	/* lcd_brightness comes from the driver's dev_groups once the probe returns. */
	lp->class = qm_class_create(CHRDEV_NAME);
	if (IS_ERR(lp->class)) {
		dev_err(dev, "failed to create qyr_video class\n");
		rc = PTR_ERR(lp->class);
		goto err_put;
	}
	rc = alloc_chrdev_region(&lp->qyr_video_dev, 0, 1, CHRDEV_NAME);
	if (rc) {
		dev_err(dev, "failed to allocate major/minor number\n");
		goto err_class;
	}
	rc = qm_node_add(&lp->node, &lp->life, lp->class, dev, lp->qyr_video_dev,
			 &qyr_video_fops, CHRDEV_NAME, lp);
	if (rc) {
		dev_err(dev, "failed to create device node\n");
		goto err_region;
	}
	dev_info(dev, "probed successfully\n");
	return 0;

err_region:
	unregister_chrdev_region(lp->qyr_video_dev, 1);
err_class:
	class_destroy(lp->class);
err_put:
	qm_life_put(&lp->life);
	return rc;
}

static int qyr_video_remove(struct platform_device *pdev)
{
	struct qyr_video_local *lp = platform_get_drvdata(pdev);

	/* lcd_brightness is already gone: the core removes dev_groups first. */
	qm_life_end(&lp->life);
	qm_node_del(&lp->node);
	unregister_chrdev_region(lp->qyr_video_dev, 1);
	class_destroy(lp->class);
	/* Mapping and region are devres; the record goes with its last open file. */
	qm_life_put(&lp->life);
	return 0;
}

static const struct of_device_id qyr_video_of_match[] = {
	{ .compatible = "vendor,qyr-video" },
	{ }
};
MODULE_DEVICE_TABLE(of, qyr_video_of_match);

/* Name match for machines without device tree. */
static const struct platform_device_id qyr_video_id_table[] = {
	{ .name = DRIVER_NAME },
	{ }
};
MODULE_DEVICE_TABLE(platform, qyr_video_id_table);

static struct platform_driver qyr_video_driver = {
	.driver = {
		.name = DRIVER_NAME,
		.of_match_table = qyr_video_of_match,
		.dev_groups = qyr_video_groups,
	},
	.id_table = qyr_video_id_table,
	.probe = qyr_video_probe,
	.remove = qyr_video_remove,
};
module_platform_driver(qyr_video_driver);

MODULE_DESCRIPTION("qyr-video - module to control the QYR Video IP");
MODULE_LICENSE("GPL");
