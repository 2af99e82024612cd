// SPDX-License-Identifier: GPL-2.0
/* jorvane_testboard.c - guest stand-in for the bitstream time-stamp register */
#include <linux/debugfs.h>
#include <linux/module.h>
#include <linux/platform_device.h>

#include "guestboard.h"
#include "guestmemwin.h"

/* The register is the first word of a 4 KiB window in the jorvane slice. */
#define JB_LEN 0x1000

// Loading the module takes a page of guest shared memory, exposes it to tests through a debugfs
// file and registers a platform device whose one resource is that page. A test thereby sets the
// register the driver reads. The single jb object carries the state from init to exit.
struct jorvane_board {
	struct platform_device *pdev;
	struct dentry *dir;
	struct gm_window win;
};

static struct jorvane_board *jb;

static int __init jorvane_board_init(void)
{
	struct resource res;
	int rc;

	jb = kzalloc(sizeof(*jb), GFP_KERNEL);
	if (!jb)
		return -ENOMEM;
	rc = gb_shm_resource(GB_SLICE_JORVANE_OFF, JB_LEN, "jorvane", &res);
	if (rc)
		goto err_free;
	jb->dir = debugfs_create_dir("jorvane_board", NULL);
	rc = gm_window_init(&jb->win, res.start, JB_LEN, jb->dir, "mem");
	if (rc)
		goto err_dir;
	// Registered last, because a driver already loaded may probe during this call.
	jb->pdev = platform_device_register_simple("jorvane", PLATFORM_DEVID_NONE, &res, 1);
	if (IS_ERR(jb->pdev)) {
		rc = PTR_ERR(jb->pdev);
		goto err_win;
	}
	return 0;

err_win:
	gm_window_exit(&jb->win);
err_dir:
	debugfs_remove_recursive(jb->dir);
	// Pairs with gb_shm_resource, so a failure of that call jumps past it.
	gb_shm_put();
err_free:
	kfree(jb);
	return rc;
}

static void __exit jorvane_board_exit(void)
{
	// The device goes first, so its driver lets go before the memory does.
	platform_device_unregister(jb->pdev);
	debugfs_remove_recursive(jb->dir);
	gm_window_exit(&jb->win);
	gb_shm_put();
	kfree(jb);
}

module_init(jorvane_board_init);
module_exit(jorvane_board_exit);
MODULE_DESCRIPTION("jorvane test board: time-stamp register in guest shared memory");
MODULE_LICENSE("GPL");
