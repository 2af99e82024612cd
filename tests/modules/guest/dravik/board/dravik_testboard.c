// SPDX-License-Identifier: GPL-2.0
/* dravik_testboard.c - guest stand-in for the R5 log ring region */
#include <linux/debugfs.h>
#include <linux/module.h>
#include <linux/platform_device.h>

#include "guestboard.h"
#include "guestmemwin.h"

/* A 4 KiB ring region: 20 header bytes and room for 4076 ring bytes. */
#define DB_LEN 0x1000

// One instance exists from init to exit. It holds what the exit path has to undo.
struct dravik_board {
	struct platform_device *pdev;
	struct dentry *dir;
	struct gm_window win;
};

static struct dravik_board *db;

static int __init dravik_board_init(void)
{
	struct resource res;
	int rc;

	db = kzalloc(sizeof(*db), GFP_KERNEL);
	if (!db)
		return -ENOMEM;
	// Takes just the first 4 KiB of the 8 MiB slice.
	rc = gb_shm_resource(GB_SLICE_DRAVIK_OFF, DB_LEN, "dravik", &res);
	if (rc)
		goto err_free;
	db->dir = debugfs_create_dir("dravik_board", NULL);
	rc = gm_window_init(&db->win, res.start, DB_LEN, db->dir, "mem");
	if (rc)
		goto err_dir;
	// Registered last, because a loaded driver may probe at once and the window and its debugfs
	// file should already be there.
	db->pdev = platform_device_register_simple("dravik", PLATFORM_DEVID_NONE, &res, 1);
	if (IS_ERR(db->pdev)) {
		rc = PTR_ERR(db->pdev);
		goto err_win;
	}
	return 0;

// The labels fall through, so each failure undoes only the steps that had succeeded.
err_win:
	gm_window_exit(&db->win);
err_dir:
	debugfs_remove_recursive(db->dir);
	gb_shm_put();
err_free:
	kfree(db);
	return rc;
}

static void __exit dravik_board_exit(void)
{
	// Goes first so that the driver lets go of the region before it is unmapped. The debugfs file
	// goes before the mapping its handlers use.
	platform_device_unregister(db->pdev);
	debugfs_remove_recursive(db->dir);
	gm_window_exit(&db->win);
	gb_shm_put();
	kfree(db);
}

module_init(dravik_board_init);
module_exit(dravik_board_exit);
MODULE_DESCRIPTION("dravik test board: R5 log ring in guest shared memory");
MODULE_LICENSE("GPL");
