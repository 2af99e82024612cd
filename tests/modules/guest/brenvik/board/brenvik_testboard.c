// SPDX-License-Identifier: GPL-2.0
/* brenvik_testboard.c - guest board for the gas gauge: the battlow GPIO line */
#include <linux/debugfs.h>
#include <linux/fs.h>
#include <linux/gpio/driver.h>
#include <linux/gpio/machine.h>
#include <linux/i2c.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/uaccess.h>

#include "../../common/guestboard.h"

/*
 * The gauge driver needs its "battlow" input. This board offers a one-line
 * GPIO chip whose level the test sets in debugfs (brenvik_tb/battlow) and
 * maps it to the gauge clients "<bus>-<addr>" and "<bus>-<addr_absent>" on
 * the i2c-stub adapter (the second address has no chip, for the driver's
 * behaviour without a gauge on the bus).
 *
 * Clients made through new_device have no interrupt, so the board can also
 * make the gauge client itself with a board interrupt as its battery-alert
 * line: debugfs brenvik_tb/client "1" creates it at <addr>, "0" removes it;
 * brenvik_tb/alert fires the interrupt.
 */
static int bus = -1;
module_param(bus, int, 0444);
MODULE_PARM_DESC(bus, "I2C bus number of the adapter the gauge sits on");
static int addr = 0x0b;
module_param(addr, int, 0444);
MODULE_PARM_DESC(addr, "I2C address of the gauge client");
static int addr_absent = 0x0c;
module_param(addr_absent, int, 0444);
MODULE_PARM_DESC(addr_absent, "I2C address of a gauge client with no chip behind it");

static u8 battlow_level = 1;
static struct dentry *tb_dir;
static char tb_dev_id[2][16];

static struct i2c_client *tb_client;
static DEFINE_MUTEX(tb_client_lock);
static int tb_irq;

static ssize_t tb_client_write(struct file *file, const char __user *ubuf, size_t count,
			       loff_t *ppos)
{
	struct i2c_board_info info = {};
	struct i2c_adapter *adap;
	bool on;
	int ret;

	ret = kstrtobool_from_user(ubuf, count, &on);
	if (ret)
		return ret;
	mutex_lock(&tb_client_lock);
	if (on && !tb_client) {
		adap = i2c_get_adapter(bus);
		if (!adap) {
			ret = -ENODEV;
			goto out;
		}
		strscpy(info.type, "brenvika", sizeof(info.type));
		info.addr = addr;
		info.irq = tb_irq;
		tb_client = i2c_new_client_device(adap, &info);
		i2c_put_adapter(adap);
		if (IS_ERR(tb_client)) {
			ret = PTR_ERR(tb_client);
			tb_client = NULL;
		}
	} else if (!on && tb_client) {
		i2c_unregister_device(tb_client);
		tb_client = NULL;
	}
out:
	mutex_unlock(&tb_client_lock);
	return ret ? ret : count;
}

static const struct file_operations tb_client_fops = {
	.owner = THIS_MODULE,
	.write = tb_client_write,
};

static ssize_t tb_alert_write(struct file *file, const char __user *ubuf, size_t count,
			      loff_t *ppos)
{
	int ret = gb_irq_fire(tb_irq);

	return ret ? ret : count;
}

static const struct file_operations tb_alert_fops = {
	.owner = THIS_MODULE,
	.write = tb_alert_write,
};

static int tb_get(struct gpio_chip *gc, unsigned int offset)
{
	return READ_ONCE(battlow_level) ? 1 : 0;
}

static int tb_direction_input(struct gpio_chip *gc, unsigned int offset)
{
	return 0;
}

static int tb_get_direction(struct gpio_chip *gc, unsigned int offset)
{
	return GPIO_LINE_DIRECTION_IN;
}

static struct gpio_chip tb_chip = {
	.label = "brenvik-tb",
	.owner = THIS_MODULE,
	.base = -1,
	.ngpio = 1,
	.get = tb_get,
	.direction_input = tb_direction_input,
	.get_direction = tb_get_direction,
};

static struct gpiod_lookup_table tb_lookup_gauge = {
	.table = {
		GPIO_LOOKUP("brenvik-tb", 0, "battlow", GPIO_ACTIVE_HIGH),
		{ }
	},
};

static struct gpiod_lookup_table tb_lookup_absent = {
	.table = {
		GPIO_LOOKUP("brenvik-tb", 0, "battlow", GPIO_ACTIVE_HIGH),
		{ }
	},
};

static int __init tb_init(void)
{
	int ret;

	if (bus < 0)
		return -EINVAL;
	tb_irq = gb_irq_alloc();
	if (tb_irq < 0)
		return tb_irq;
	ret = gpiochip_add_data(&tb_chip, NULL);
	if (ret) {
		gb_irq_free(tb_irq);
		return ret;
	}
	snprintf(tb_dev_id[0], sizeof(tb_dev_id[0]), "%d-%04x", bus, addr);
	snprintf(tb_dev_id[1], sizeof(tb_dev_id[1]), "%d-%04x", bus, addr_absent);
	tb_lookup_gauge.dev_id = tb_dev_id[0];
	tb_lookup_absent.dev_id = tb_dev_id[1];
	gpiod_add_lookup_table(&tb_lookup_gauge);
	gpiod_add_lookup_table(&tb_lookup_absent);
	tb_dir = debugfs_create_dir("brenvik_tb", NULL);
	debugfs_create_u8("battlow", 0600, tb_dir, &battlow_level);
	debugfs_create_file("client", 0200, tb_dir, NULL, &tb_client_fops);
	debugfs_create_file("alert", 0200, tb_dir, NULL, &tb_alert_fops);
	return 0;
}
module_init(tb_init);

static void __exit tb_exit(void)
{
	debugfs_remove_recursive(tb_dir);
	if (tb_client)
		i2c_unregister_device(tb_client);
	gpiod_remove_lookup_table(&tb_lookup_absent);
	gpiod_remove_lookup_table(&tb_lookup_gauge);
	gpiochip_remove(&tb_chip);
	gb_irq_free(tb_irq);
}
module_exit(tb_exit);

MODULE_DESCRIPTION("guest test board for the brenvik gas gauge");
MODULE_LICENSE("GPL");
