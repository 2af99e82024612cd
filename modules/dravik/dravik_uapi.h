/* SPDX-License-Identifier: GPL-2.0 WITH Linux-syscall-note */
/* dravik_uapi.h - ioctl of /dev/dravik, the R5 log ring */
#ifndef DRAVIK_UAPI_H
#define DRAVIK_UAPI_H

#include <linux/ioctl.h>
#include <linux/types.h>

/* Bit 0 of the R5 status word: a DisplayPort monitor is connected. */
#define DRAVIK_R5_STATUS_DP_CONNECTED	0x1

#define R5_STATUS_IOCTL _IOR('r', 115, __u32)

#endif /* DRAVIK_UAPI_H */
