/* SPDX-License-Identifier: GPL-2.0 WITH Linux-syscall-note */
/* qyr_video_uapi.h - ioctl of /dev/qyr_video, the video output */
#ifndef QYR_VIDEO_UAPI_H
#define QYR_VIDEO_UAPI_H

#include <linux/ioctl.h>
#include <linux/types.h>

#ifndef IP_MEM_SIZE_IOCTL
#define IP_MEM_SIZE_IOCTL _IOR('s', 105, __u32)	/* register block size */
#endif

#endif /* QYR_VIDEO_UAPI_H */
