/* SPDX-License-Identifier: GPL-2.0 */
/* varnisk_types.h - fixed-width types for the kernel-free parts shared with user-space tests */
#ifndef VARNISK_TYPES_H
#define VARNISK_TYPES_H

#ifdef __KERNEL__
#include <linux/stddef.h>
#include <linux/types.h>
#else
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#endif

#endif /* VARNISK_TYPES_H */
