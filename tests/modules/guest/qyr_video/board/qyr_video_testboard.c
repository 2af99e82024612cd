// SPDX-License-Identifier: GPL-2.0
/* qyr_video_testboard.c - guest stand-in for the video output register block */
#include <linux/debugfs.h>
#include <linux/module.h>
#include <linux/platform_device.h>

#include "guestboard.h"
#include "guestmemwin.h"

/*
 * Register block of 0x2FFF bytes: not a page multiple, so a 3-page mapping
 * ends one byte beyond it. The window covers the full pages.
 */
#define QB_LEN 0x2FFF
#define QB_WIN 0x3000

struct qyr_video_board {
	struct platform_device *pdev;
	struct dentry *dir;
	struct gm_window win;
};

static struct qyr_video_board *qb;

static int __init qyr_video_board_init(void)
{
	struct resource res;
	int rc;

	qb = kzalloc(sizeof(*qb), GFP_KERNEL);
	if (!qb)
		return -ENOMEM;
	rc = gb_shm_resource(GB_SLICE_QYR_VIDEO_OFF, QB_LEN, "qyr-video", &res);
	if (rc)
		goto err_free;
	qb->dir = debugfs_create_dir("qyr_video_board", NULL);
	rc = gm_window_init(&qb->win, res.start, QB_WIN, qb->dir, "mem");
	if (rc)
		goto err_dir;
	qb->pdev = platform_device_register_simple("qyr-video", PLATFORM_DEVID_NONE, &res, 1);
	if (IS_ERR(qb->pdev)) {
		rc = PTR_ERR(qb->pdev);
		goto err_win;
	}
	return 0;

err_win:
	gm_window_exit(&qb->win);
err_dir:
	debugfs_remove_recursive(qb->dir);
	gb_shm_put();
err_free:
	kfree(qb);
	return rc;
}

static void __exit qyr_video_board_exit(void)
{
	platform_device_unregister(qb->pdev);
	debugfs_remove_recursive(qb->dir);
	gm_window_exit(&qb->win);
	gb_shm_put();
	kfree(qb);
}

module_init(qyr_video_board_init);
module_exit(qyr_video_board_exit);
MODULE_DESCRIPTION("qyr_video test board: register block in guest shared memory");
MODULE_LICENSE("GPL");
