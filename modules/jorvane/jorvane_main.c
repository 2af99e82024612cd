// SPDX-License-Identifier: GPL-2.0
/* jorvane_main.c - character device that reads the programmable logic's build time stamp as text */
#include <linux/cdev.h>
#include <linux/device.h>
#include <linux/fs.h>
#include <linux/io.h>
#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/platform_device.h>
#include <linux/slab.h>
#include <linux/uaccess.h>

#include "qm_compat.h"
#include "jorvane_core.h"

#define DRIVER_NAME "jorvane"

struct jorvane_local {
	resource_size_t mem_start;
	resource_size_t mem_end;
	void __iomem *base_addr;
	struct device *dev;
	dev_t jorvane_dev;
	struct class *class;
	struct cdev jorvane_cdev;
	struct mutex lock;		/* date and date_str between opens and reads */
	u32 date;			/* register value read at the last open */
	char date_str[JORVANE_DATE_LEN];
};

static int jorvane_open(struct inode *inode, struct file *file)
{
	struct jorvane_local *lp = container_of(inode->i_cdev, struct jorvane_local,
						jorvane_cdev);

	file->private_data = lp;
	mutex_lock(&lp->lock);
	lp->date = readl(lp->base_addr);
	rmb();
	jorvane_format(lp->date, lp->date_str);
	mutex_unlock(&lp->lock);
	return 0;
}

static ssize_t jorvane_read(struct file *file, char __user *buf, size_t count,
			    loff_t *ppos)
{
	struct jorvane_local *lp = file->private_data;
	ssize_t rc;

	/* The text with its NUL; reads past byte 20 return 0. */
	mutex_lock(&lp->lock);
	rc = simple_read_from_buffer(buf, count, ppos, lp->date_str, JORVANE_DATE_LEN);
	mutex_unlock(&lp->lock);
	return rc;
}

static const struct file_operations jorvane_fops = {
	.owner = THIS_MODULE,
	.open = jorvane_open,
	.read = jorvane_read,
};

static int jorvane_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	struct jorvane_local *lp;
	struct resource *res;
	struct device *node;
	int rc;

	dev_dbg(dev, "jorvane probe\n");
	res = platform_get_resource(pdev, IORESOURCE_MEM, 0);
	if (!res) {
		dev_err(dev, "invalid address\n");
		return -ENODEV;
	}
	lp = devm_kzalloc(dev, sizeof(*lp), GFP_KERNEL);
	if (!lp) {
		dev_err(dev, "Cound not allocate jorvane device\n");
		return -ENOMEM;
	}
	lp->dev = dev;
	lp->mem_start = res->start;
	lp->mem_end = res->end;
	mutex_init(&lp->lock);
	platform_set_drvdata(pdev, lp);

	if (!devm_request_mem_region(dev, res->start, resource_size(res), DRIVER_NAME)) {
		dev_err(dev, "Couldn't lock memory region at %pa\n", &res->start);
		return -EBUSY;
	}
	lp->base_addr = devm_ioremap(dev, res->start, resource_size(res));
	if (!lp->base_addr) {
		dev_err(dev, "jorvane: Could not allocate iomem\n");
		return -EIO;
	}
	dev_info(dev, "jorvane at 0x%08x mapped to 0x%08x\n", (u32)lp->mem_start,
		 (u32)(uintptr_t)lp->base_addr);

	lp->class = qm_class_create(DRIVER_NAME);
	if (IS_ERR(lp->class)) {
		dev_err(dev, "Failed to create jorvane class\n");
		return PTR_ERR(lp->class);
	}
	rc = alloc_chrdev_region(&lp->jorvane_dev, 0, 1, DRIVER_NAME);
	if (rc) {
		dev_err(dev, "Failed to allocate major/minor number");
		goto err_class;
	}
	cdev_init(&lp->jorvane_cdev, &jorvane_fops);
	lp->jorvane_cdev.owner = THIS_MODULE;
	rc = cdev_add(&lp->jorvane_cdev, lp->jorvane_dev, 1);
	if (rc)
		goto err_region;
	node = device_create(lp->class, dev, lp->jorvane_dev, lp, DRIVER_NAME);
	if (IS_ERR(node)) {
		dev_err(dev, "Failed to create device node\n");
		rc = PTR_ERR(node);
		goto err_cdev;
	}
	dev_info(dev, "jorvane successfully probed\n");
	return 0;

err_cdev:
	cdev_del(&lp->jorvane_cdev);
err_region:
	unregister_chrdev_region(lp->jorvane_dev, 1);
err_class:
	class_destroy(lp->class);
	return rc;
}

static int jorvane_remove(struct platform_device *pdev)
{
	struct jorvane_local *lp = platform_get_drvdata(pdev);

	device_destroy(lp->class, lp->jorvane_dev);
	cdev_del(&lp->jorvane_cdev);
	unregister_chrdev_region(lp->jorvane_dev, 1);
	class_destroy(lp->class);
	/* Mapping, region and record are devres. */
	return 0;
}

static const struct of_device_id jorvane_of_match[] = {
	{ .compatible = "vendor,jorvane" },
	{ }
};
MODULE_DEVICE_TABLE(of, jorvane_of_match);

/* Name match for machines without device tree. */
static const struct platform_device_id jorvane_id_table[] = {
	{ .name = DRIVER_NAME },
	{ }
};
MODULE_DEVICE_TABLE(platform, jorvane_id_table);

static struct platform_driver jorvane_driver = {
	.driver = {
		.name = DRIVER_NAME,
		.of_match_table = jorvane_of_match,
	},
	.id_table = jorvane_id_table,
	.probe = jorvane_probe,
	.remove = jorvane_remove,
};
module_platform_driver(jorvane_driver);

MODULE_DESCRIPTION("jorvane - implements a character device to read the bitstream timestamp");
MODULE_LICENSE("GPL");
