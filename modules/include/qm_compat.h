/* SPDX-License-Identifier: GPL-2.0 */
/* qm_compat.h - the few kernel API differences between the device's 5.15 and the 6.1 test kernel */
#ifndef QM_COMPAT_H
#define QM_COMPAT_H

/*
 * One source for both kernels: the scanner runs 5.15 (arm64), the modules
 * are also built and tested against Debian's 6.1 (amd64). Every block here
 * is guarded by the version where the API changed; append new blocks with
 * the same pattern and a comment naming the change.
 */
#include <linux/version.h>
#include <linux/device.h>

/*
 * class_create() lost its owner argument in 6.4; both 5.15 and 6.1 still
 * take THIS_MODULE.
 */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 4, 0)
#define qm_class_create(name) class_create(name)
#else
#define qm_class_create(name) class_create(THIS_MODULE, name)
#endif

/*
 * i2c_driver.remove and spi_driver.remove changed their return type (void
 * from 6.1 and 5.18 on, int on 5.15): the drivers have no remove callback
 * and undo their probe with device-managed actions instead.
 */

/*
 * i2c_driver.probe_new (one argument) exists on 5.15 and 6.1; 6.3 renamed
 * it back to .probe. Use QM_I2C_PROBE_FIELD = foo_probe in the driver.
 */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 3, 0)
#define QM_I2C_PROBE_FIELD probe
#else
#define QM_I2C_PROBE_FIELD probe_new
#endif

/*
 * vm_area_struct.vm_flags became read-only in 6.3 (vm_flags_set/clear());
 * 5.15 and 6.1 change the field directly.
 */
#include <linux/mm.h>
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 3, 0)
#define qm_vm_flags_clear(vma, flags) vm_flags_clear(vma, flags)
#else
#define qm_vm_flags_clear(vma, flags) ((vma)->vm_flags &= ~(flags))
#endif

/* Setting vm_flags: vm_flags_set() from 6.3 on, as for qm_vm_flags_clear(). */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 3, 0)
#define qm_vm_flags_set(vma, flags) vm_flags_set(vma, flags)
#else
#define qm_vm_flags_set(vma, flags) ((vma)->vm_flags |= (flags))
#endif

/*
 * mbox_bind_client() (a mailbox client on a channel found without device
 * tree, as on the test board) exists from 6.1 on; the scanner's 5.15 has
 * the device tree and needs only mbox_request_channel_byname(). Available
 * when <linux/mailbox_client.h> is included before this header.
 */
#ifdef __MAILBOX_CLIENT_H
static inline int qm_mbox_bind_client(struct mbox_chan *chan, struct mbox_client *cl)
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 1, 0)
	return mbox_bind_client(chan, cl);
#else
	return -ENODEV;
#endif
}
#endif

#endif /* QM_COMPAT_H */
