// SPDX-License-Identifier: GPL-2.0
/* varnisk_testboard.c - test board for the varnisk driver: RAM-backed IP windows and a firable interrupt */
#include <linux/debugfs.h>
#include <linux/dma-mapping.h>
#include <linux/fs.h>
#include <linux/io.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/preempt.h>
#include <linux/slab.h>
#include <linux/uaccess.h>

#include "guestboard.h"

/*
 * Layout inside the varnisk slice of the shared BAR: the 16 MiB register
 * space, then 2 MiB of scan-line memory (the tables address 1 MiB of it).
 */
#define TB_REGS_OFF	0x0000000
#define TB_REGS_LEN	0x1000000
#define TB_SL_OFF	0x1000000
#define TB_SL_LEN	0x0200000
#define TB_IRQ_PENDING	0x38	/* host word 14 */

struct tb_state {
	struct platform_device *pdev;
	struct dentry *dir;
	void __iomem *regs;
	void *sl_mem;
	int irq;
	int shm_refs;
};

static struct tb_state *tb;

/*
 * omit: leave out one resource so that the driver's probe must fail and
 * unwind: "sl" (the scan-line memory) or "irq". Empty: a complete board.
 */
static char *omit = "";
module_param(omit, charp, 0444);
MODULE_PARM_DESC(omit, "Resource to leave out: sl or irq (default none)");

/*
 * "fire": one or more words; for each the pending register is set and the
 * interrupt raised. All words of one write are raised with preemption off,
 * so the driver's worker (queued on this CPU) runs only after the last.
 */
static ssize_t tb_fire_write(struct file *file, const char __user *ubuf, size_t len, loff_t *ppos)
{
	char buf[128], *p, *tok;
	u32 words[8];
	int n = 0, i, ret;

	if (len >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, len))
		return -EFAULT;
	buf[len] = 0;
	p = buf;
	while ((tok = strsep(&p, "\n ")) && n < (int)ARRAY_SIZE(words)) {
		if (!*tok)
			continue;
		ret = kstrtou32(tok, 0, &words[n]);
		if (ret)
			return ret;
		n++;
	}
	preempt_disable();
	for (i = 0; i < n; i++) {
		iowrite32(words[i], tb->regs + TB_IRQ_PENDING);
		gb_irq_fire(tb->irq);
	}
	preempt_enable();
	return len;
}

static const struct file_operations tb_fire_fops = {
	.owner = THIS_MODULE,
	.write = tb_fire_write,
};

/* "sl_mem": the scan-line memory as a file (read and write). */
static ssize_t tb_sl_read(struct file *file, char __user *ubuf, size_t len, loff_t *ppos)
{
	return simple_read_from_buffer(ubuf, len, ppos, tb->sl_mem, TB_SL_LEN);
}

static ssize_t tb_sl_write(struct file *file, const char __user *ubuf, size_t len, loff_t *ppos)
{
	return simple_write_to_buffer(tb->sl_mem, TB_SL_LEN, ppos, ubuf, len);
}

static const struct file_operations tb_sl_fops = {
	.owner = THIS_MODULE,
	.read = tb_sl_read,
	.write = tb_sl_write,
	.llseek = default_llseek,
};

static int __init tb_init(void)
{
	struct platform_device_info info = {
		.name = "varnisk",
		.id = PLATFORM_DEVID_NONE,
		.dma_mask = DMA_BIT_MASK(32),
	};
	struct resource res[3];
	int ret;

	tb = kzalloc(sizeof(*tb), GFP_KERNEL);
	if (!tb)
		return -ENOMEM;

	ret = gb_shm_resource(GB_SLICE_VARNISK_OFF + TB_REGS_OFF, TB_REGS_LEN, "varnisk-regs", &res[0]);
	if (ret)
		goto err_free;
	tb->shm_refs++;
	ret = gb_shm_resource(GB_SLICE_VARNISK_OFF + TB_SL_OFF, TB_SL_LEN, "varnisk-sl", &res[1]);
	if (ret)
		goto err_shm;
	tb->shm_refs++;

	tb->regs = ioremap(res[0].start, TB_REGS_LEN);
	/* same (write-back) attributes as the driver's mapping of it */
	tb->sl_mem = memremap(res[1].start, TB_SL_LEN, MEMREMAP_WB);
	if (!tb->regs || !tb->sl_mem) {
		ret = -ENOMEM;
		goto err_map;
	}
	memset_io(tb->regs, 0, TB_REGS_LEN);
	memset(tb->sl_mem, 0, TB_SL_LEN);

	tb->irq = gb_irq_alloc();
	if (tb->irq < 0) {
		ret = tb->irq;
		goto err_map;
	}
	memset(&res[2], 0, sizeof(res[2]));
	res[2].start = res[2].end = tb->irq;
	res[2].flags = IORESOURCE_IRQ;
	res[2].name = "varnisk-irq";

	info.res = res;
	info.num_res = 3;
	if (!strcmp(omit, "irq")) {
		info.num_res = 2;
	} else if (!strcmp(omit, "sl")) {
		res[1] = res[2];
		info.num_res = 2;
	}
	tb->pdev = platform_device_register_full(&info);
	if (IS_ERR(tb->pdev)) {
		ret = PTR_ERR(tb->pdev);
		goto err_irq;
	}

	tb->dir = debugfs_create_dir("varnisk_board", NULL);
	debugfs_create_file("fire", 0200, tb->dir, NULL, &tb_fire_fops);
	debugfs_create_file("sl_mem", 0600, tb->dir, NULL, &tb_sl_fops);
	debugfs_create_u32("irq", 0400, tb->dir, (u32 *)&tb->irq);
	return 0;

err_irq:
	gb_irq_free(tb->irq);
err_map:
	if (tb->sl_mem)
		memunmap(tb->sl_mem);
	if (tb->regs)
		iounmap(tb->regs);
err_shm:
	while (tb->shm_refs--)
		gb_shm_put();
err_free:
	kfree(tb);
	return ret;
}

static void __exit tb_exit(void)
{
	debugfs_remove_recursive(tb->dir);
	platform_device_unregister(tb->pdev);
	gb_irq_free(tb->irq);
	memunmap(tb->sl_mem);
	iounmap(tb->regs);
	while (tb->shm_refs--)
		gb_shm_put();
	kfree(tb);
}

module_init(tb_init);
module_exit(tb_exit);
MODULE_DESCRIPTION("varnisk test board for the QEMU guest");
MODULE_LICENSE("GPL");
