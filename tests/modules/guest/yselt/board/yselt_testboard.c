// SPDX-License-Identifier: GPL-2.0
/* yselt_testboard.c - guest stand-in for the compositor's register block and its memory regions */
#include <linux/debugfs.h>
#include <linux/module.h>
#include <linux/platform_device.h>

#include "guestboard.h"
#include "guestmemwin.h"

/* Register block: three pages in the yselt slice. */
#define YB_LEN 0x3000
/* The cine loop and NV12 regions are only programmed, never mapped: any addresses do. */
#define YB_CINE_START 0x70000000
#define YB_CINE_END 0x7FFFFFFF
#define YB_NV12_START 0x60000000
#define YB_NV12_END 0x603FFFFF
#define YB_REG_NV12_START_LO 0x20
#define YB_REG_NV12_START_HI 0x24

/*
 * nv12: 0 no NV12 region; 1 a region at the start the IP reports in
 * registers 0x20/0x24; 2 a region elsewhere (the IP reports another start).
 */
static int nv12;
module_param(nv12, int, 0444);
MODULE_PARM_DESC(nv12, "NV12 region: 0 none, 1 matching the IP, 2 mismatching");

/* Initial value of the control register, so the test sees which bits moved. */
static uint control = 0x5;
module_param(control, uint, 0444);
MODULE_PARM_DESC(control, "initial control register value");

struct yselt_board {
	struct platform_device *pdev;
	struct dentry *dir;
	struct gm_window win;
};

static struct yselt_board *yb;

static int __init yselt_board_init(void)
{
	struct resource res[3];
	int rc, n = 2;

	yb = kzalloc(sizeof(*yb), GFP_KERNEL);
	if (!yb)
		return -ENOMEM;
	rc = gb_shm_resource(GB_SLICE_YSELT_OFF, YB_LEN, "yselt", &res[0]);
	if (rc)
		goto err_free;
	yb->dir = debugfs_create_dir("yselt_board", NULL);
	rc = gm_window_init(&yb->win, res[0].start, YB_LEN, yb->dir, "mem");
	if (rc)
		goto err_dir;

	/* A fresh IP: registers zero but for the control word and the NV12 start. */
	memset_io(yb->win.base, 0, YB_LEN);
	writel(control, yb->win.base);
	writel(nv12 == 2 ? YB_NV12_START + 0x100000 : YB_NV12_START,
	       yb->win.base + YB_REG_NV12_START_LO);
	writel(0, yb->win.base + YB_REG_NV12_START_HI);

	memset(&res[1], 0, sizeof(res[1]) * 2);
	res[1].start = YB_CINE_START;
	res[1].end = YB_CINE_END;
	res[1].flags = IORESOURCE_MEM;
	res[1].name = "yselt-cine";
	if (nv12) {
		res[2].start = YB_NV12_START;
		res[2].end = YB_NV12_END;
		res[2].flags = IORESOURCE_MEM;
		res[2].name = "yselt-nv12";
		n = 3;
	}
	yb->pdev = platform_device_register_simple("yselt", PLATFORM_DEVID_NONE, res, n);
	if (IS_ERR(yb->pdev)) {
		rc = PTR_ERR(yb->pdev);
		goto err_win;
	}
	return 0;

err_win:
	gm_window_exit(&yb->win);
err_dir:
	debugfs_remove_recursive(yb->dir);
	gb_shm_put();
err_free:
	kfree(yb);
	return rc;
}

static void __exit yselt_board_exit(void)
{
	platform_device_unregister(yb->pdev);
	debugfs_remove_recursive(yb->dir);
	gm_window_exit(&yb->win);
	gb_shm_put();
	kfree(yb);
}

module_init(yselt_board_init);
module_exit(yselt_board_exit);
MODULE_DESCRIPTION("yselt test board: compositor registers in guest shared memory");
MODULE_LICENSE("GPL");
