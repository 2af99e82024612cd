// SPDX-License-Identifier: GPL-2.0
/* fennsk_testboard.c - guest board for the charger: raises its SMBus alert */
#include <linux/debugfs.h>
#include <linux/device.h>
#include <linux/fs.h>
#include <linux/i2c.h>
#include <linux/module.h>

/*
 * i2c-stub has no SMBALERT# line and no alert response address, so the
 * board does what the SMBus alert core does once the ARA names a device:
 * it calls the bound driver's alert callback with the device lock held.
 * Writing anything to debugfs fennsk_tb/alert raises one alert.
 */
static int bus = -1;
module_param(bus, int, 0444);
MODULE_PARM_DESC(bus, "I2C bus number of the adapter the charger sits on");
static int addr = 0x09;
module_param(addr, int, 0444);
MODULE_PARM_DESC(addr, "I2C address of the charger client");

static struct dentry *tb_dir;

static int tb_match(struct device *dev, void *data)
{
	struct i2c_client *client = i2c_verify_client(dev);

	return client && client->addr == *(int *)data;
}

static ssize_t tb_alert_write(struct file *file, const char __user *buf, size_t count,
			      loff_t *ppos)
{
	struct i2c_adapter *adap = i2c_get_adapter(bus);
	struct i2c_driver *drv;
	struct i2c_client *client;
	struct device *dev;
	int ret = -ENODEV;

	if (!adap)
		return -ENODEV;
	dev = device_find_child(&adap->dev, &addr, tb_match);
	if (dev) {
		client = i2c_verify_client(dev);
		device_lock(dev);
		if (dev->driver) {
			drv = to_i2c_driver(dev->driver);
			if (drv->alert) {
				drv->alert(client, I2C_PROTOCOL_SMBUS_ALERT, 0);
				ret = 0;
			}
		}
		device_unlock(dev);
		put_device(dev);
	}
	i2c_put_adapter(adap);
	return ret ? ret : count;
}

static const struct file_operations tb_alert_fops = {
	.owner = THIS_MODULE,
	.write = tb_alert_write,
};

static int __init tb_init(void)
{
	if (bus < 0)
		return -EINVAL;
	tb_dir = debugfs_create_dir("fennsk_tb", NULL);
	debugfs_create_file("alert", 0200, tb_dir, NULL, &tb_alert_fops);
	return 0;
}
module_init(tb_init);

static void __exit tb_exit(void)
{
	debugfs_remove_recursive(tb_dir);
}
module_exit(tb_exit);

MODULE_DESCRIPTION("guest test board for the fennsk charger");
MODULE_LICENSE("GPL");
