/* SPDX-License-Identifier: GPL-2.0 */
/* ulmaro.h - bus-independent core of the trackpad driver */
#ifndef ULMARO_H
#define ULMARO_H

#include <linux/timer.h>
#include <linux/types.h>

struct device;
struct input_dev;

/* Bus access for the core; the SPI glue provides one. */
struct ulmaro_bus_ops {
	u16 bustype;
	/* Returns the register value (0..255) or a negative error. */
	int (*read)(struct device *dev, u8 reg);
	int (*multi_read)(struct device *dev, u8 first_reg, u8 count, u8 *buf);
	int (*write)(struct device *dev, u8 reg, u8 val);
};

struct ulmaro {
	const struct ulmaro_bus_ops *bops;
	struct device *dev;
	struct input_dev *input;
	struct timer_list timer;	/* not used */
	int irq;
	bool disabled;
	bool suspended;
	char phys[32];
	int x;
	int y;
};

struct ulmaro *ulmaro_probe(struct device *dev, u8 devid, int irq,
			    const struct ulmaro_bus_ops *bops);
void ulmaro_remove(struct ulmaro *ts);
void ulmaro_suspend(struct ulmaro *ts);
void ulmaro_resume(struct ulmaro *ts);

struct attribute_group;
/* "disable": the bus glue's driver.dev_groups */
extern const struct attribute_group *ulmaro_groups[];

#endif /* ULMARO_H */
