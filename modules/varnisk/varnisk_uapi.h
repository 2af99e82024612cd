/* SPDX-License-Identifier: GPL-2.0 WITH Linux-syscall-note */
/* varnisk_uapi.h - ioctl numbers and shared records of /dev/varnisk_pl and /dev/varnisk_wcfg */
#ifndef VARNISK_UAPI_H
#define VARNISK_UAPI_H

#include <linux/ioctl.h>
#include <linux/types.h>

/*
 * The size fields of REGISTER_TASK_IOCTL, WCFG_UPDATE_IOCTL and
 * WCFG_BOUNDING_IOCTL say 8 bytes whatever is passed; the numbers are part
 * of the interface with the application, so they are spelled out.
 */
#define REGISTER_TASK_IOCTL	_IOC(_IOC_WRITE, 'r', 114, 8)	/* 0x40087272, argument unused */
#define IP_MEM_SIZE_IOCTL	_IOC(_IOC_READ, 's', 105, 4)	/* 0x80047369, __u32 out */
/*
 * OR of every interrupt word signalled (or tried) since the last request,
 * cleared by the request. SIGUSR1 is a standard signal, pending at most
 * once: a second interrupt before the task took the first loses its word,
 * and this gives the bits back.
 */
#define IRQ_ACCUMULATED_IOCTL	_IOC(_IOC_READ, 's', 106, 4)	/* 0x8004736A, __u32 out */
#define WCFG_UPDATE_IOCTL	_IOC(_IOC_WRITE, 'u', 117, 8)	/* 0x40087575, argument unused */
#define WCFG_BOUNDING_IOCTL	_IOC(_IOC_READ, 'u', 114, 8)	/* 0x80087572, 48-byte BoundingPoly out */

#define VARNISK_IP_MEM_SIZE	0x1000000	/* register space: 16 MiB */
#define VARNISK_ZBT_OFFSET	0x800000	/* ZBT block inside the register space */
#define VARNISK_ZBT_SIZE	0x400000	/* 4 MiB */
#define VARNISK_NUM_WINDOWS	4

enum WinType {
	BModeLin = 0,
	BModeSec = 1,
	MMode = 4,
};

/* One scan-converter window; four of them fill the start of the wcfg page. */
struct WinConfig {
	__s32 type;		/* enum WinType */
	__s32 wox, woy;		/* display position of the window origin */
	__s32 width, height;	/* window size in pixels */
	__s32 offx, offy;	/* image origin inside the window */
	__s32 interpolation;	/* bilinear when non-zero (window 0 only) */
	__s32 sfx, sfy;		/* scales, 1024 = 1.0; negative mirrors */
	__s32 tox, toy;		/* translation in scale units */
	__s32 ibs;		/* lateral line step */
	__s32 rad;		/* sector apex radius in samples */
	__s32 validTh;		/* interpolation validity threshold 0..256 */
	__s32 CbCrEnb;		/* carried, not read */
	__s32 CbCr;		/* chroma tint: Cr low byte, Cb next */
	__s32 mxMin, mxMax;	/* addressable scan lines */
	__s32 myMin, myMax;	/* addressable samples */
	__s32 contrast;		/* percent, -50..50 */
	__s32 gamma;		/* gamma selector */
};

/* Corners of the converted image in display pixels, -1 where unset. */
struct BoundingPoly {
	__s32 topLeft_x, topLeft_y;
	__s32 center_y0;
	__s32 topRight_x, topRight_y;
	__s32 bottomLeft_x, bottomLeft_y0, bottomLeft_y1;
	__s32 center_y1;
	__s32 bottomRight_x, bottomRight_y0, bottomRight_y1;
};

#endif /* VARNISK_UAPI_H */
