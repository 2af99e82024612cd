// SPDX-License-Identifier: GPL-2.0
/* ulmaro_drv.c - trackpad core: probe, packets, enable sequence, disable flag */
#include <linux/device.h>
#include <linux/input.h>
#include <linux/interrupt.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/slab.h>

#include "ulmaro.h"
#include "ulmaro_core.h"

static void ulmaro_write_logged(struct ulmaro *ts, u8 reg, u8 val, const char *fail)
{
	if (ts->bops->write(ts->dev, reg, val) < 0)
		dev_err(ts->dev, "%s", fail);
}

/* Reset, power up and select data reading mode; failures are only logged. */
static void __ulmaro_enable(struct ulmaro *ts)
{
	int status;

	ulmaro_write_logged(ts, ULMARO_REG_RESET, 1, "failed to reset device\n");
	ulmaro_write_logged(ts, ULMARO_REG_STATUS, 0, "failed to write status register\n");
	ulmaro_write_logged(ts, ULMARO_REG_RESET, 0, "failed to power up\n");
	ulmaro_write_logged(ts, ULMARO_REG_MODE, 1, "failed to setup data reading mode\n");
	ulmaro_write_logged(ts, ULMARO_REG_Z_IDLE, 0, "failed to setup z-idle count\n");
	ulmaro_write_logged(ts, ULMARO_REG_STATUS, 0, "failed to write status register\n");
	status = ts->bops->read(ts->dev, ULMARO_REG_STATUS);
	if (status != 0)
		dev_err(ts->dev, "after reset expected %x, but reported status %x\n", 0, status);
}

static irqreturn_t ulmaro_irq(int irq, void *data)
{
	struct ulmaro *ts = data;
	struct input_dev *input = ts->input;
	struct ulmaro_packet pkt;
	int flags, dx, dy;

	flags = ts->bops->read(ts->dev, ULMARO_REG_FLAGS);
	dx = ts->bops->read(ts->dev, ULMARO_REG_DX);
	dy = ts->bops->read(ts->dev, ULMARO_REG_DY);
	/* A packet with a failed byte is dropped rather than reported as motion. */
	if (flags >= 0 && dx >= 0 && dy >= 0) {
		ulmaro_decode(flags, dx, dy, &pkt);
		if (pkt.motion) {
			ts->x = pkt.x;
			ts->y = pkt.y;
			input_report_rel(input, REL_X, pkt.x);
			input_report_rel(input, REL_Y, pkt.y);
		} else {
			input_report_key(input, BTN_LEFT, pkt.left);
		}
		input_sync(input);
	}
	ulmaro_write_logged(ts, ULMARO_REG_MODE, 1, "failed to setup data reading mode\n");
	ulmaro_write_logged(ts, ULMARO_REG_STATUS, 0, "failed to write status register\n");
	return IRQ_HANDLED;
}

/* Called by the input core with the input device's mutex held. */
static int ulmaro_open(struct input_dev *input)
{
	struct ulmaro *ts = input_get_drvdata(input);

	if (!ts->disabled && !ts->suspended)
		__ulmaro_enable(ts);
	return 0;
}

static void ulmaro_close(struct input_dev *input)
{
}

static ssize_t disable_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	struct ulmaro *ts = dev_get_drvdata(dev);

	return sysfs_emit(buf, "%u\n", ts->disabled);
}

/*
 * There is no disable sequence: a set flag only keeps open and resume from
 * enabling the trackpad. Clearing a set flag enables an open trackpad now.
 */
static ssize_t disable_store(struct device *dev, struct device_attribute *attr,
			     const char *buf, size_t count)
{
	struct ulmaro *ts = dev_get_drvdata(dev);
	unsigned int val;
	int ret;

	ret = kstrtouint(buf, 10, &val);
	if (ret)
		return ret;
	mutex_lock(&ts->input->mutex);
	if (!val && ts->disabled && !ts->suspended && ts->input->users)
		__ulmaro_enable(ts);
	ts->disabled = !!val;
	mutex_unlock(&ts->input->mutex);
	return count;
}
/* Mode control: owner and group may write. */
static DEVICE_ATTR(disable, 0664, disable_show, disable_store);

static struct attribute *ulmaro_attrs[] = {
	&dev_attr_disable.attr,
	NULL
};

static const struct attribute_group ulmaro_attr_group = {
	.attrs = ulmaro_attrs,
};

/*
 * For the bus glue's driver dev_groups: the driver core creates them once
 * the probe returns and removes them before remove.
 */
const struct attribute_group *ulmaro_groups[] = {
	&ulmaro_attr_group,
	NULL
};
EXPORT_SYMBOL_GPL(ulmaro_groups);

struct ulmaro *ulmaro_probe(struct device *dev, u8 devid, int irq,
			    const struct ulmaro_bus_ops *bops)
{
	struct input_dev *input;
	struct ulmaro *ts;
	int version, err;

	dev_info(dev, "ULMARO probe starting.\n");
	if (irq <= 0) {
		dev_err(dev, "no IRQ?\n");
		return ERR_PTR(-EINVAL);
	}

	ts = kzalloc(sizeof(*ts), GFP_KERNEL);
	input = input_allocate_device();
	if (!ts || !input) {
		err = -ENOMEM;
		goto err_free_mem;
	}
	ts->bops = bops;
	ts->dev = dev;
	ts->input = input;
	ts->irq = irq;
	ts->x = 400;
	ts->y = 300;
	snprintf(ts->phys, sizeof(ts->phys), "%s/input0", dev_name(dev));

	version = bops->read(dev, ULMARO_REG_VERSION);
	if (version < 0) {
		err = version;
		goto err_free_mem;
	}
	if (version != devid) {
		dev_err(dev, "Failed to probe %s (expected:%x got:%x in version register)\n",
			dev_name(dev), devid, version);
		err = -ENODEV;
		goto err_free_mem;
	}

	input->name = "ULMARO Trackpad";
	input->phys = ts->phys;
	input->id.bustype = bops->bustype;
	input->id.vendor = 0;
	input->id.product = 0;
	input->id.version = version;
	input->dev.parent = dev;
	input->open = ulmaro_open;
	input->close = ulmaro_close;
	__set_bit(EV_KEY, input->evbit);
	__set_bit(EV_REL, input->evbit);
	__set_bit(BTN_LEFT, input->keybit);
	__set_bit(BTN_RIGHT, input->keybit);
	__set_bit(BTN_MIDDLE, input->keybit);
	__set_bit(REL_X, input->relbit);
	__set_bit(REL_Y, input->relbit);
	__set_bit(REL_WHEEL, input->relbit);
	input_set_drvdata(input, ts);

	/* The attribute reads the record through the device's data. */
	dev_set_drvdata(dev, ts);

	err = request_threaded_irq(irq, NULL, ulmaro_irq, IRQF_TRIGGER_FALLING | IRQF_ONESHOT,
				   dev_name(dev), ts);
	if (err) {
		dev_err(dev, "irq %d busy?\n", irq);
		goto err_clear_drvdata;
	}
	err = input_register_device(input);
	if (err)
		goto err_free_irq;
	return ts;

err_free_irq:
	free_irq(irq, ts);
err_clear_drvdata:
	dev_set_drvdata(dev, NULL);
err_free_mem:
	input_free_device(input);
	kfree(ts);
	return ERR_PTR(err);
}
EXPORT_SYMBOL_GPL(ulmaro_probe);

void ulmaro_remove(struct ulmaro *ts)
{
	free_irq(ts->irq, ts);
	input_unregister_device(ts->input);
	kfree(ts);
}
EXPORT_SYMBOL_GPL(ulmaro_remove);

void ulmaro_suspend(struct ulmaro *ts)
{
	mutex_lock(&ts->input->mutex);
	ts->suspended = true;
	mutex_unlock(&ts->input->mutex);
}
EXPORT_SYMBOL_GPL(ulmaro_suspend);

void ulmaro_resume(struct ulmaro *ts)
{
	mutex_lock(&ts->input->mutex);
	if (ts->suspended) {
		if (!ts->disabled && ts->input->users)
			__ulmaro_enable(ts);
		ts->suspended = false;
	}
	mutex_unlock(&ts->input->mutex);
}
EXPORT_SYMBOL_GPL(ulmaro_resume);
