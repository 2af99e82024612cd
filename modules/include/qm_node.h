/* SPDX-License-Identifier: GPL-2.0 */
/* qm_node.h - driver records that outlive their device while files are open, and their device nodes */
#ifndef QM_NODE_H
#define QM_NODE_H

/*
 * A bound device's record is counted (qm_life): probe holds one reference,
 * every device node (qm_node) another, and a node's reference goes only when
 * its last open file is closed (the open file holds the character device,
 * the character device holds the node's struct device). Remove calls
 * qm_life_end() first: it waits for the file operations in progress, and
 * every later one fails with -ENODEV without touching the hardware.
 */
#include <linux/cdev.h>
#include <linux/device.h>
#include <linux/fs.h>
#include <linux/kref.h>
#include <linux/rwsem.h>

struct qm_life {
	struct kref ref;
	struct rw_semaphore lock;	/* read: a file operation; write: remove */
	bool gone;
	void (*free)(struct qm_life *life);
};

static inline void qm_life_init(struct qm_life *life, void (*free)(struct qm_life *life))
{
	kref_init(&life->ref);
	init_rwsem(&life->lock);
	life->gone = false;
	life->free = free;
}

static inline void qm_life_get(struct qm_life *life)
{
	kref_get(&life->ref);
}

static inline void qm_life_release(struct kref *ref)
{
	struct qm_life *life = container_of(ref, struct qm_life, ref);

	life->free(life);
}

static inline void qm_life_put(struct qm_life *life)
{
	kref_put(&life->ref, qm_life_release);
}

/* 0 with the device held until qm_life_leave(), or -ENODEV once removed. */
static inline int qm_life_enter(struct qm_life *life)
{
	down_read(&life->lock);
	if (life->gone) {
		up_read(&life->lock);
		return -ENODEV;
	}
	return 0;
}

static inline void qm_life_leave(struct qm_life *life)
{
	up_read(&life->lock);
}

/* From remove, before anything a file operation uses is torn down. */
static inline void qm_life_end(struct qm_life *life)
{
	down_write(&life->lock);
	life->gone = true;
	up_write(&life->lock);
}

struct qm_node {
	struct device dev;
	struct cdev cdev;
	struct qm_life *life;
};

static inline struct qm_node *qm_node_of(struct inode *inode)
{
	return container_of(inode->i_cdev, struct qm_node, cdev);
}

static inline void qm_node_release(struct device *dev)
{
	struct qm_node *node = container_of(dev, struct qm_node, dev);

	qm_life_put(node->life);
}

/*
 * Adds the character device and its node "name" (devt, in class, below
 * parent, with drvdata as the node's driver data).
 */
static inline int qm_node_add(struct qm_node *node, struct qm_life *life,
			      struct class *class, struct device *parent, dev_t devt,
			      const struct file_operations *fops, const char *name,
			      void *drvdata)
{
	int rc;

	device_initialize(&node->dev);
	node->dev.class = class;
	node->dev.parent = parent;
	node->dev.devt = devt;
	node->dev.release = qm_node_release;
	dev_set_drvdata(&node->dev, drvdata);
	qm_life_get(life);
	node->life = life;
	cdev_init(&node->cdev, fops);
	node->cdev.owner = fops->owner;
	rc = dev_set_name(&node->dev, "%s", name);
	if (!rc)
		rc = cdev_device_add(&node->cdev, &node->dev);
	if (rc)
		put_device(&node->dev);
	return rc;
}

/* No new open finds the node; the open files keep it (and the record). */
static inline void qm_node_del(struct qm_node *node)
{
	cdev_device_del(&node->cdev, &node->dev);
	put_device(&node->dev);
}

#endif /* QM_NODE_H */
