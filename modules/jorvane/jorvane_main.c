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
#include "qm_node.h"
#include "jorvane_core.h"

#define DRIVER_NAME "jorvane"

struct jorvane_local {
	struct qm_life life;		/* the record lives until its node's last close */
	resource_size_t mem_start;
	resource_size_t mem_end;
	void __iomem *base_addr;
	struct device *dev;
	dev_t jorvane_dev;
	struct class *class;
	struct qm_node node;
	struct mutex lock;		/* date and date_str between opens and reads */
	u32 date;			/* register value read at the last open */
	char date_str[JORVANE_DATE_LEN];
};

static void jorvane_free(struct qm_life *life)
{
	kfree(container_of(life, struct jorvane_local, life));
}

static int jorvane_open(struct inode *inode, struct file *file)
{
	struct jorvane_local *lp = container_of(qm_node_of(inode)->life, struct jorvane_local,
						life);
	int rc;

	file->private_data = lp;
	rc = qm_life_enter(&lp->life);
	if (rc)
		return rc;
	mutex_lock(&lp->lock);
	lp->date = readl(lp->base_addr);
	jorvane_format(lp->date, lp->date_str);
	mutex_unlock(&lp->lock);
	qm_life_leave(&lp->life);
	return 0;
}

static ssize_t jorvane_read(struct file *file, char __user *buf, size_t count,
			    loff_t *ppos)
{
	struct jorvane_local *lp = file->private_data;
	ssize_t rc;

	rc = qm_life_enter(&lp->life);
	if (rc)
		return rc;
	/* The text with its NUL; reads past byte 20 return 0. */
	mutex_lock(&lp->lock);
	rc = simple_read_from_buffer(buf, count, ppos, lp->date_str, JORVANE_DATE_LEN);
	mutex_unlock(&lp->lock);
	qm_life_leave(&lp->life);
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
	int rc;

	dev_dbg(dev, "jorvane probe\n");
	res = platform_get_resource(pdev, IORESOURCE_MEM, 0);
	if (!res) {
		dev_err(dev, "invalid address\n");
		return -ENODEV;
	}
	lp = kzalloc(sizeof(*lp), GFP_KERNEL);
	if (!lp) {
		dev_err(dev, "Cound not allocate jorvane device\n");
		return -ENOMEM;
	}
	qm_life_init(&lp->life, jorvane_free);
	lp->dev = dev;
	lp->mem_start = res->start;
	lp->mem_end = res->end;
	mutex_init(&lp->lock);
	platform_set_drvdata(pdev, lp);

	if (!devm_request_mem_region(dev, res->start, resource_size(res), DRIVER_NAME)) {
		dev_err(dev, "Couldn't lock memory region at %pa\n", &res->start);
		rc = -EBUSY;
		goto err_put;
	}
	lp->base_addr = devm_ioremap(dev, res->start, resource_size(res));
	if (!lp->base_addr) {
		dev_err(dev, "jorvane: Could not allocate iomem\n");
		rc = -EIO;
		goto err_put;
	}
	dev_info(dev, "jorvane at 0x%08x mapped\n", (u32)lp->mem_start);

	lp->class = qm_class_create(DRIVER_NAME);
	if (IS_ERR(lp->class)) {
		dev_err(dev, "Failed to create jorvane class\n");
		rc = PTR_ERR(lp->class);
		goto err_put;
	}
	rc = alloc_chrdev_region(&lp->jorvane_dev, 0, 1, DRIVER_NAME);
	if (rc) {
		dev_err(dev, "Failed to allocate major/minor number");
		goto err_class;
	}
	rc = qm_node_add(&lp->node, &lp->life, lp->class, dev, lp->jorvane_dev,
			 &jorvane_fops, DRIVER_NAME, lp);
	if (rc) {
		dev_err(dev, "Failed to create device node\n");
		goto err_region;
	}
	dev_info(dev, "jorvane successfully probed\n");
	return 0;

err_region:
	unregister_chrdev_region(lp->jorvane_dev, 1);
err_class:
	class_destroy(lp->class);
err_put:
	qm_life_put(&lp->life);
	return rc;
}

static int jorvane_remove(struct platform_device *pdev)
{
	struct jorvane_local *lp = platform_get_drvdata(pdev);

	qm_life_end(&lp->life);
	qm_node_del(&lp->node);
	unregister_chrdev_region(lp->jorvane_dev, 1);
	class_destroy(lp->class);
	/* Mapping and region are devres; the record goes with its last open file. */
	qm_life_put(&lp->life);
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
