// SPDX-License-Identifier: GPL-2.0
/* dravik_main.c - character device that drains the R5 firmware's log ring and reports its status word */
#include <linux/cdev.h>
#include <linux/device.h>
#include <linux/fs.h>
#include <linux/io.h>
#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/slab.h>
#include <linux/uaccess.h>

#include "qm_compat.h"
#include "qm_node.h"
#include "dravik_core.h"
#include "dravik_uapi.h"

#define DRIVER_NAME "dravik"
/* Bytes moved per step: the read pointer advances only after they reached the caller. */
#define DRAVIK_CHUNK 256

struct dravik_local {
	struct qm_life life;		/* the record lives until its node's last close */
	resource_size_t mem_start;
	resource_size_t mem_end;
	void __iomem *base_addr;
	void __iomem *rb;		/* the header */
	void __iomem *rb_buffer;	/* region + 20: the ring bytes */
	u32 ring_room;			/* bytes mapped after the header */
	struct device *dev;
	dev_t dravik_dev;
	struct class *dravik_class;
	struct qm_node node;
};

static void dravik_free(struct qm_life *life)
{
	kfree(container_of(life, struct dravik_local, life));
}

static void dravik_read_hdr(struct dravik_local *lp, struct dravik_ring_hdr *h)
{
	h->read_pointer = readl(lp->rb + DRAVIK_HDR_READ_POINTER);
	h->write_pointer = readl(lp->rb + DRAVIK_HDR_WRITE_POINTER);
	h->buffer_size = readl(lp->rb + DRAVIK_HDR_BUFFER_SIZE);
	h->r5_status = readl(lp->rb + DRAVIK_HDR_R5_STATUS);
	h->buffer = readl(lp->rb + DRAVIK_HDR_BUFFER);
}

static int dravik_open(struct inode *inode, struct file *file)
{
	file->private_data = container_of(qm_node_of(inode)->life, struct dravik_local, life);
	return 0;
}

static ssize_t dravik_read(struct file *file, char __user *buf, size_t count,
			   loff_t *ppos)
{
	struct dravik_local *lp = file->private_data;
	struct dravik_ring_hdr h;
	struct dravik_span spans[2];
	u8 chunk[DRAVIK_CHUNK];
	size_t total = 0;
	u32 new_rp, want, got;
	ssize_t rc;
	int n, i;

	rc = qm_life_enter(&lp->life);
	if (rc)
		return rc;
	dravik_read_hdr(lp, &h);
	dev_dbg(lp->dev, "br - wp: 0x%08X, rp: 0x%08X, wi: %d, ri: %d\n",
		h.write_pointer, h.read_pointer, (int)(h.write_pointer - h.buffer),
		(int)(h.read_pointer - h.buffer));

	while (total < count) {
		want = min_t(size_t, count - total, sizeof(chunk));
		n = dravik_ring_plan(&h, lp->ring_room, want, spans, &new_rp);
		if (n < 0) {
			dev_err_ratelimited(lp->dev,
					    "ring_inbyte invalid state: rp 0x%08X wp 0x%08X buffer 0x%08X size %u\n",
					    h.read_pointer, h.write_pointer, h.buffer,
					    h.buffer_size);
			rc = total ? total : -EIO;
			goto out;
		}
		if (n == 0)
			break;
		got = 0;
		for (i = 0; i < n; i++) {
			memcpy_fromio(chunk + got, lp->rb_buffer + spans[i].first, spans[i].len);
			got += spans[i].len;
		}
		/*
		 * memcpy_fromio() orders nothing: the ring bytes are read
		 * before the read pointer that hands them back is written.
		 */
		rmb();
		if (copy_to_user(buf + total, chunk, got)) {
			rc = total ? total : -EFAULT;
			goto out;
		}
		writel(new_rp, lp->rb + DRAVIK_HDR_READ_POINTER);
		total += got;
		*ppos += got;
		dravik_read_hdr(lp, &h);
	}
	rc = total;
out:
	qm_life_leave(&lp->life);
	return rc;
}

static long dravik_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	struct dravik_local *lp = file->private_data;
	u32 status;
	int rc;

	rc = qm_life_enter(&lp->life);
	if (rc)
		return rc;
	if (cmd != R5_STATUS_IOCTL) {
		dev_warn(lp->dev, "Invalid IOCTL\n");
		rc = -EINVAL;
		goto out;
	}
	status = readl(lp->rb + DRAVIK_HDR_R5_STATUS);
	dev_info(lp->dev, "R5 Status 0x%08X\n", status);
	if (copy_to_user((void __user *)arg, &status, sizeof(status))) {
		dev_err(lp->dev, "Failed to copy R5 status to userspace\n");
		rc = -EACCES;
	}
out:
	qm_life_leave(&lp->life);
	return rc;
}

static const struct file_operations dravik_fops = {
	.owner = THIS_MODULE,
	.open = dravik_open,
	.read = dravik_read,
	.unlocked_ioctl = dravik_ioctl,
};

static void dravik_iounmap(void *addr)
{
	iounmap((void __iomem *)addr);
}

static int dravik_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	struct dravik_local *lp;
	struct resource *res;
	resource_size_t size;
	int rc;

	dev_info(dev, "Device Tree Probing\n");
	res = platform_get_resource(pdev, IORESOURCE_MEM, 0);
	if (!res) {
		dev_err(dev, "invalid address\n");
		return -ENODEV;
	}
	size = resource_size(res);

	lp = kzalloc(sizeof(*lp), GFP_KERNEL);
	if (!lp) {
		dev_err(dev, "Cound not allocate dravik device\n");
		return -ENOMEM;
	}
	qm_life_init(&lp->life, dravik_free);
	lp->dev = dev;
	lp->mem_start = res->start;
	lp->mem_end = res->end;
	/* Ring bytes the mapping holds: the bound for the R5's buffer_size. */
	lp->ring_room = size > DRAVIK_HDR_BYTES ?
			min_t(resource_size_t, size - DRAVIK_HDR_BYTES, U32_MAX) : 0;
	platform_set_drvdata(pdev, lp);

	if (!devm_request_mem_region(dev, res->start, size, DRIVER_NAME)) {
		dev_err(dev, "Couldn't lock memory region at %pa\n", &res->start);
		rc = -EBUSY;
		goto err_put;
	}
	/* Write-through: the R5 sees the read pointer as soon as it is written. */
	lp->base_addr = ioremap_wt(res->start, size);
	if (!lp->base_addr || devm_add_action_or_reset(dev, dravik_iounmap,
						       (void __force *)lp->base_addr)) {
		dev_err(dev, "Failed to remap memory\n");
		rc = -EIO;
		goto err_put;
	}
	lp->rb = lp->base_addr;
	lp->rb_buffer = lp->base_addr + DRAVIK_HDR_BYTES;

	lp->dravik_class = qm_class_create(DRIVER_NAME);
	if (IS_ERR(lp->dravik_class)) {
		dev_err(dev, "Failed to create dravik_class\n");
		rc = PTR_ERR(lp->dravik_class);
		goto err_put;
	}
	rc = alloc_chrdev_region(&lp->dravik_dev, 0, 1, DRIVER_NAME);
	if (rc) {
		dev_err(dev, "Failed to allocate major/minor number\n");
		goto err_class;
	}
	rc = qm_node_add(&lp->node, &lp->life, lp->dravik_class, dev, lp->dravik_dev,
			 &dravik_fops, DRIVER_NAME, lp);
	if (rc) {
		dev_err(dev, "Failed to create device node\n");
		goto err_region;
	}
	dev_info(dev, "dravik at 0x%08x mapped\n", (u32)lp->mem_start);
	return 0;

err_region:
	unregister_chrdev_region(lp->dravik_dev, 1);
err_class:
	class_destroy(lp->dravik_class);
err_put:
	qm_life_put(&lp->life);
	return rc;
}

static int dravik_remove(struct platform_device *pdev)
{
	struct dravik_local *lp = platform_get_drvdata(pdev);

	qm_life_end(&lp->life);
	qm_node_del(&lp->node);
	unregister_chrdev_region(lp->dravik_dev, 1);
	class_destroy(lp->dravik_class);
	/* Mapping and region are devres; the record goes with its last open file. */
	qm_life_put(&lp->life);
	return 0;
}

static const struct of_device_id dravik_of_match[] = {
	{ .compatible = "vendor,dravik" },
	{ }
};
MODULE_DEVICE_TABLE(of, dravik_of_match);

/* Name match for machines without device tree. */
static const struct platform_device_id dravik_id_table[] = {
	{ .name = DRIVER_NAME },
	{ }
};
MODULE_DEVICE_TABLE(platform, dravik_id_table);

static struct platform_driver dravik_driver = {
	.driver = {
		.name = DRIVER_NAME,
		.of_match_table = dravik_of_match,
	},
	.id_table = dravik_id_table,
	.probe = dravik_probe,
	.remove = dravik_remove,
};
module_platform_driver(dravik_driver);

MODULE_DESCRIPTION("dravik - creates a character device to read messages from the R5 ring buffer.");
MODULE_LICENSE("GPL");
