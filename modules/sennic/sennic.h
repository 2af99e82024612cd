/* SPDX-License-Identifier: GPL-2.0 */
/* sennic.h - board hook of the sennic driver for machines without device tree */
#ifndef SENNIC_H
#define SENNIC_H

struct mbox_chan;

/*
 * On the scanner the mailbox channels come from the device tree ("tx",
 * "rx"). A machine without device tree (the test board) registers its own
 * mailbox controller and hands its two channels here as platform data; the
 * driver binds to them through the mailbox framework all the same.
 */
struct sennic_platform_data {
	struct mbox_chan *tx;
	struct mbox_chan *rx;
};

/* Optional memory resource that stands in for the fixed BTCM address. */
#define SENNIC_BTCM_RES_NAME "btcm"

#endif /* SENNIC_H */
