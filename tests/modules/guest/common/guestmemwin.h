/* SPDX-License-Identifier: GPL-2.0 */
/* guestmemwin.h - a debugfs file through which a test program reads and writes a board's memory window */
#ifndef GUESTMEMWIN_H
#define GUESTMEMWIN_H

/*
 * A board that plays the hardware side keeps its window ioremap()ed and
 * offers it as one debugfs file: pread()/pwrite() at an offset reach the
 * same bytes the driver under test maps, so the test program can set up
 * registers or shared records and look at what the driver wrote.
 */
#include <linux/debugfs.h>
#include <linux/fs.h>
#include <linux/io.h>
#include <linux/slab.h>
#include <linux/uaccess.h>

struct gm_window {
	void __iomem *base;
	size_t len;
};

static inline ssize_t gm_window_read(struct file *file, char __user *buf,
				     size_t count, loff_t *ppos)
{
	struct gm_window *w = file->private_data;
	ssize_t rc;
	void *tmp;

	if (*ppos < 0 || *ppos >= w->len)
		return 0;
	count = min_t(size_t, count, w->len - *ppos);
	tmp = kmalloc(count, GFP_KERNEL);
	if (!tmp)
		return -ENOMEM;
	memcpy_fromio(tmp, w->base + *ppos, count);
	rc = copy_to_user(buf, tmp, count) ? -EFAULT : (ssize_t)count;
	if (rc > 0)
		*ppos += rc;
	kfree(tmp);
	return rc;
}

static inline ssize_t gm_window_write(struct file *file, const char __user *buf,
				      size_t count, loff_t *ppos)
{
	struct gm_window *w = file->private_data;
	void *tmp;

	if (*ppos < 0 || *ppos >= w->len)
		return -ENOSPC;
	count = min_t(size_t, count, w->len - *ppos);
	tmp = memdup_user(buf, count);
	if (IS_ERR(tmp))
		return PTR_ERR(tmp);
	memcpy_toio(w->base + *ppos, tmp, count);
	kfree(tmp);
	*ppos += count;
	return count;
}

static const struct file_operations gm_window_fops = {
	.owner = THIS_MODULE,
	.open = simple_open,
	.read = gm_window_read,
	.write = gm_window_write,
	.llseek = default_llseek,
};

/* Maps [start, start + len) and creates 'name' under 'dir'. */
static inline int gm_window_init(struct gm_window *w, resource_size_t start, size_t len,
				 struct dentry *dir, const char *name)
{
	w->base = ioremap(start, len);
	if (!w->base)
		return -ENOMEM;
	w->len = len;
	debugfs_create_file(name, 0600, dir, w, &gm_window_fops);
	return 0;
}

static inline void gm_window_exit(struct gm_window *w)
{
	if (w->base)
		iounmap(w->base);
	w->base = NULL;
}

#endif /* GUESTMEMWIN_H */
