/* SPDX-License-Identifier: GPL-2.0 WITH Linux-syscall-note */
/* yselt_uapi.h - ioctls of /dev/yselt, the frame-buffer compositor */
#ifndef YSELT_UAPI_H
#define YSELT_UAPI_H

#include <linux/ioctl.h>
#include <linux/types.h>

#ifndef IP_MEM_SIZE_IOCTL
#define IP_MEM_SIZE_IOCTL	_IOR('s', 105, __u32)	/* register block size */
#endif
#define NV12_BUFFER_SIZE_IOCTL	_IOR('s', 110, __u32)	/* NV12 region size */
#define SCONV_BUFFER_SIZE_IOCTL	_IOR('s', 115, __u32)	/* cine-loop region size */

#endif /* YSELT_UAPI_H */
