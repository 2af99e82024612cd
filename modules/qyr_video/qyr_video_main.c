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
#include "qyr_video_core.h"
#include "qyr_video_uapi.h"

#define DRIVER_NAME "qyr-video"
#define CHRDEV_NAME "qyr_video"

struct qyr_video_local {
	int irq;			/* in the binding; the module does not use it */
	resource_size_t mem_start;
	resource_size_t mem_end;
	void __iomem *base_addr;
	u32 ip_mem_size;
	struct device *dev;
	dev_t qyr_video_dev;
	struct class *class;
	struct cdev qyr_video_cdev;
	struct mutex reg_lock;		/* read-modify-write of register 0x100 */
};

static int qyr_video_open(struct inode *inode, struct file *file)
{
	file->private_data = container_of(inode->i_cdev, struct qyr_video_local,
					  qyr_video_cdev);
	return 0;
}

static int qyr_video_mmap(struct file *file, struct vm_area_struct *vma)
{
	struct qyr_video_local *lp = file->private_data;
	unsigned long size = vma->vm_end - vma->vm_start;
	u64 offset;

	switch (qyr_video_check_map(vma->vm_pgoff, size, lp->ip_mem_size, lp->mem_start,
				    lp->mem_end, &offset)) {
	case QYR_VIDEO_MAP_OUT_OF_RANGE:
		dev_err(lp->dev, "Mapping outside of range: Offset 0x%08X, size %d => 0x%08X > 0x%08X\n",
			(u32)offset, (int)size, (u32)(offset + size), lp->ip_mem_size);
		return -EFAULT;
	case QYR_VIDEO_MAP_OUT_OF_MEMORY:
		dev_err(lp->dev, "Mapping outside of memory: Offset 0x%08X, size %d => 0x%08X > 0x%08X\n",
			(u32)offset, (int)size, (u32)(lp->mem_start + offset + size - 1),
			(u32)lp->mem_end);
		return -EFAULT;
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
		return -EAGAIN;
	}
	return 0;
}

static long qyr_video_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	struct qyr_video_local *lp = file->private_data;

	if (cmd != IP_MEM_SIZE_IOCTL) {
		dev_warn(lp->dev, "Invalid IOCTL\n");
		return -EPERM;
	}
	if (copy_to_user((void __user *)arg, &lp->ip_mem_size, sizeof(lp->ip_mem_size))) {
		dev_err(lp->dev, "Failed to copy NV12 buffer size to userspace\n");
		return -EPERM;
	}
	return 0;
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

	rmb();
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
	rmb();
	if (qyr_video_backlight_set(reg, level, &val)) {
		mutex_unlock(&lp->reg_lock);
		dev_err(dev, "invalid brightness: %d, out of range 0..256\n", level);
		return -EINVAL;
	}
	wmb();
	writel(val, lp->base_addr + QYR_VIDEO_REG_BACKLIGHT);
	mutex_unlock(&lp->reg_lock);
	return count;
}

/* 0644: the backlight is set by the application running as root. */
static DEVICE_ATTR_RW(lcd_brightness);

static int qyr_video_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	struct qyr_video_local *lp;
	struct resource *res;
	struct device *node;
	int rc;

	dev_info(dev, "Device Tree Probing\n");
	res = platform_get_resource(pdev, IORESOURCE_MEM, 0);
	if (!res) {
		dev_err(dev, "invalid address\n");
		return -ENODEV;
	}
	lp = devm_kzalloc(dev, sizeof(*lp), GFP_KERNEL);
	if (!lp) {
		dev_err(dev, "Cound not allocate qyr-video device\n");
		return -ENOMEM;
	}
	lp->dev = dev;
	lp->irq = -1;
	lp->mem_start = res->start;
	lp->mem_end = res->end;
	lp->ip_mem_size = resource_size(res);
	mutex_init(&lp->reg_lock);
	platform_set_drvdata(pdev, lp);

	if (!devm_request_mem_region(dev, res->start, resource_size(res), DRIVER_NAME)) {
		dev_err(dev, "Couldn't lock memory region at %pa\n", &res->start);
		return -EBUSY;
	}
	lp->base_addr = devm_ioremap(dev, res->start, resource_size(res));
	if (!lp->base_addr) {
		dev_err(dev, "qyr-video: Could not allocate iomem\n");
		return -EIO;
	}

	rc = device_create_file(dev, &dev_attr_lcd_brightness);
	if (rc) {
		dev_err(dev, "failed to create lcd_brightness sysfs file\n");
		return rc;
	}
	lp->class = qm_class_create(CHRDEV_NAME);
	if (IS_ERR(lp->class)) {
		dev_err(dev, "failed to create qyr_video class\n");
		rc = PTR_ERR(lp->class);
		goto err_attr;
	}
	rc = alloc_chrdev_region(&lp->qyr_video_dev, 0, 1, CHRDEV_NAME);
	if (rc) {
		dev_err(dev, "failed to allocate major/minor number\n");
		goto err_class;
	}
	cdev_init(&lp->qyr_video_cdev, &qyr_video_fops);
	lp->qyr_video_cdev.owner = THIS_MODULE;
	rc = cdev_add(&lp->qyr_video_cdev, lp->qyr_video_dev, 1);
	if (rc)
		goto err_region;
	node = device_create(lp->class, dev, lp->qyr_video_dev, lp, CHRDEV_NAME);
	if (IS_ERR(node)) {
		dev_err(dev, "failed to create device node\n");
		rc = PTR_ERR(node);
		goto err_cdev;
	}
	dev_info(dev, "probed successfully\n");
	return 0;

err_cdev:
	cdev_del(&lp->qyr_video_cdev);
err_region:
	unregister_chrdev_region(lp->qyr_video_dev, 1);
err_class:
	class_destroy(lp->class);
err_attr:
	device_remove_file(dev, &dev_attr_lcd_brightness);
	return rc;
}

static int qyr_video_remove(struct platform_device *pdev)
{
	struct qyr_video_local *lp = platform_get_drvdata(pdev);

	device_destroy(lp->class, lp->qyr_video_dev);
	cdev_del(&lp->qyr_video_cdev);
	unregister_chrdev_region(lp->qyr_video_dev, 1);
	class_destroy(lp->class);
	device_remove_file(&pdev->dev, &dev_attr_lcd_brightness);
	/* Mapping, region and record are devres. */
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
	},
	.id_table = qyr_video_id_table,
	.probe = qyr_video_probe,
	.remove = qyr_video_remove,
};
module_platform_driver(qyr_video_driver);

MODULE_DESCRIPTION("qyr-video - module to control the QYR Video IP");
MODULE_LICENSE("GPL");
