// SPDX-License-Identifier: GPL-2.0
/* fennsk_main.c - FENNSK Battery Charger Interface driver (SBS charger on I2C) */
#include <linux/delay.h>
#include <linux/device.h>
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/notifier.h>
#include <linux/of.h>
#include <linux/power_supply.h>
#include <linux/slab.h>

#include "qm_compat.h"
#include "fennsk_core.h"

struct fennsk {
	struct device *dev;
	struct i2c_client *client;
	int id;
	struct power_supply_desc ac;
	struct power_supply *psy;
	struct notifier_block otg_nb;	/* not used */
	u16 status;			/* not used */
	/* Last ChargerStatus word: written by probe and alert, read by props. */
	u16 cached_state;
	bool state_valid;
};

/*
 * Reads one charger word. SMBus Read Word puts exactly the two messages on
 * the wire (command byte, then 2 bytes read back, low byte first), also on
 * adapters that only speak SMBus. The charger may NAK while busy, so the
 * read is tried 16 times with 1-2 ms between tries.
 */
static int fennsk_read(struct fennsk *fc, u8 reg)
{
	int attempt, ret = -EIO;

	for (attempt = 1; attempt <= FENNSK_READ_ATTEMPTS; attempt++) {
		ret = i2c_smbus_read_word_data(fc->client, reg);
		if (ret >= 0)
			return ret;
		dev_dbg(fc->dev, "Register 0x%02x read attempt %d failed: %d\n",
			reg, attempt, ret);
		usleep_range(1000, 2000);
	}
	dev_err(fc->dev, "Register 0x%02x read failed after %d attempts: %d\n",
		reg, FENNSK_READ_ATTEMPTS, ret);
	return ret;
}

/* Writes one word: command, low byte, high byte (SMBus Write Word). */
static int fennsk_write(struct fennsk *fc, u8 reg, u16 value)
{
	int ret = i2c_smbus_write_word_data(fc->client, reg, value);

	if (ret < 0)
		dev_err(fc->dev, "Register Write Failed\n");
	return ret;
}

static const enum power_supply_property fennsk_props[] = {
	POWER_SUPPLY_PROP_STATUS,
	POWER_SUPPLY_PROP_ONLINE,
	POWER_SUPPLY_PROP_PRESENT,
};

/* Answered from the cached status word; no bus access. */
static int fennsk_get_property(struct power_supply *psy,
			       enum power_supply_property psp,
			       union power_supply_propval *val)
{
	struct fennsk *fc = power_supply_get_drvdata(psy);
	u16 state = READ_ONCE(fc->cached_state);

	switch (psp) {
	case POWER_SUPPLY_PROP_STATUS:
		val->intval = fennsk_is_charging(state) ?
			POWER_SUPPLY_STATUS_CHARGING : POWER_SUPPLY_STATUS_NOT_CHARGING;
		break;
	case POWER_SUPPLY_PROP_ONLINE:
		val->intval = fennsk_ac_online(state);
		break;
	case POWER_SUPPLY_PROP_PRESENT:
		val->intval = fennsk_battery_present(state);
		break;
	default:
		return -EINVAL;
	}
	return 0;
}

static ssize_t status_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	struct fennsk *fc = dev_get_drvdata(dev);
	int rd = fennsk_read(fc, FENNSK_STATUS);

	if (rd < 0) {
		dev_err(dev, "Failed to get status!\n");
		return 0;
	}
	return sysfs_emit(buf, "0x%02X%02X\n", (rd >> 8) & 0xff, rd & 0xff);
}
static DEVICE_ATTR_RO(status);

static ssize_t inhibit_charge_show(struct device *dev, struct device_attribute *attr,
				   char *buf)
{
	struct fennsk *fc = dev_get_drvdata(dev);
	int rd = fennsk_read(fc, FENNSK_STATUS);

	if (rd < 0) {
		dev_err(dev, "Failed to get inhibit!\n");
		return 0;
	}
	return sysfs_emit(buf, "0x%01X", rd & FENNSK_STATUS_INHIBITED);
}

/*
 * 1 inhibits, 0 enables charging. Any other text writes nothing and is
 * refused with -EINVAL; a failed bus write is returned to the writer, so a
 * caller protecting a hot battery learns that charging was not inhibited.
 */
static ssize_t inhibit_charge_store(struct device *dev, struct device_attribute *attr,
				    const char *buf, size_t count)
{
	struct fennsk *fc = dev_get_drvdata(dev);
	int ret, word;
	long value;

	ret = kstrtol(buf, 10, &value);
	if (ret)
		return ret;
	word = fennsk_inhibit_mode_word(value);
	if (word < 0)
		return -EINVAL;
	dev_info(dev, word ? "Inhibiting Charging\n" : "Enabling Charging\n");
	ret = fennsk_write(fc, FENNSK_MODE, (u16)word);
	return ret < 0 ? ret : count;
}
/* Charging control: owner and group may write. */
static DEVICE_ATTR(inhibit_charge, 0664, inhibit_charge_show, inhibit_charge_store);

static ssize_t fennsk_word_show(struct device *dev, u8 reg, const char *fail, char *buf)
{
	struct fennsk *fc = dev_get_drvdata(dev);
	int rd = fennsk_read(fc, reg);

	if (rd < 0) {
		dev_err(dev, "%s", fail);
		return 0;
	}
	return sysfs_emit(buf, "%d\n", rd);
}

/* The registers are 16 bit: values outside 0..65535 are refused, not cut. */
static ssize_t fennsk_word_store(struct device *dev, u8 reg, const char *buf,
				 size_t count)
{
	struct fennsk *fc = dev_get_drvdata(dev);
	u16 value;
	int ret;

	ret = kstrtou16(buf, 10, &value);
	if (ret)
		return ret;
	ret = fennsk_write(fc, reg, value);
	return ret < 0 ? ret : count;
}

/* ChargingCurrent in mA, shown and stored as a decimal number. */
static ssize_t charge_current_show(struct device *dev, struct device_attribute *attr,
				   char *buf)
{
	return fennsk_word_show(dev, FENNSK_CHARGING_CURRENT,
				"Failed to get charge current!\n", buf);
}

static ssize_t charge_current_store(struct device *dev, struct device_attribute *attr,
				    const char *buf, size_t count)
{
	return fennsk_word_store(dev, FENNSK_CHARGING_CURRENT, buf, count);
}
/* Charging control: owner and group may write. */
static DEVICE_ATTR(charge_current, 0664, charge_current_show, charge_current_store);

/* ChargingVoltage in mV, shown and stored as a decimal number. */
static ssize_t charge_voltage_show(struct device *dev, struct device_attribute *attr,
				   char *buf)
{
	return fennsk_word_show(dev, FENNSK_CHARGING_VOLTAGE,
				"Failed to get charge voltage!\n", buf);
}

static ssize_t charge_voltage_store(struct device *dev, struct device_attribute *attr,
				    const char *buf, size_t count)
{
	return fennsk_word_store(dev, FENNSK_CHARGING_VOLTAGE, buf, count);
}
static DEVICE_ATTR_RW(charge_voltage);

/* The driver's dev_groups: created once the probe returns, removed before remove. */
static struct attribute *fennsk_attrs[] = {
	&dev_attr_status.attr,
	&dev_attr_inhibit_charge.attr,
	&dev_attr_charge_current.attr,
	&dev_attr_charge_voltage.attr,
	NULL
};
ATTRIBUTE_GROUPS(fennsk);

static void fennsk_alert(struct i2c_client *client, enum i2c_alert_protocol type,
			 unsigned int data)
{
	struct fennsk *fc = i2c_get_clientdata(client);
	int rd;

	if (type != I2C_PROTOCOL_SMBUS_ALERT || !fc)
		return;
	rd = fennsk_read(fc, FENNSK_STATUS);
	if (rd < 0)
		return;
	WRITE_ONCE(fc->cached_state, (u16)rd);
	WRITE_ONCE(fc->state_valid, true);
	dev_dbg(fc->dev, "SMBALERT: ChargerStatus 0x%04X\n", rd);
	if (fc->psy)
		power_supply_changed(fc->psy);
}

/*
 * Runs when the device is unbound (the driver has no remove callback): the
 * attributes are already gone, the power supply goes after this.
 */
static void fennsk_log_remove(void *data)
{
	struct device *dev = data;

	dev_info(dev, "Remove\n");
}

static int fennsk_i2c_probe(struct i2c_client *client)
{
	struct device *dev = &client->dev;
	struct power_supply_config psy_cfg = {};
	struct power_supply *psy;
	struct fennsk *fc;
	int ret, rd;

	fc = devm_kzalloc(dev, sizeof(*fc), GFP_KERNEL);
	if (!fc) {
		dev_err(dev, "Failed to allocate memory for fennsk device\n");
		return -ENOMEM;
	}
	fc->dev = dev;
	fc->client = client;
	fc->id = client->addr;
	/*
	 * Attributes (after the probe) read the record through the device's
	 * data; the alert waits for the power supply below.
	 */
	dev_set_drvdata(dev, fc);

	rd = fennsk_read(fc, FENNSK_SPEC_INFO);
	if (rd < 0) {
		dev_err(dev, "Failed to read ChargerSpecInfo() '0x11'");
		ret = rd;
		goto err_attrs;
	}
	if (!fennsk_spec_info_ok(rd)) {
		dev_err(dev, "ChargerSpecInfo() returned 0x%02X, expected 0x02. Invalid read!",
			rd & 0xff);
		ret = -ENODEV;
		goto err_attrs;
	}
	dev_info(dev, "ChargerSpecInfo() 0x%02X%02X correct!\n", (rd >> 8) & 0xff, rd & 0xff);

	rd = fennsk_read(fc, FENNSK_STATUS);
	if (rd < 0) {
		dev_err(dev, "Failed to read ChargerStatus() '0x13'\n");
		ret = rd;
		goto err_attrs;
	}
	fc->cached_state = rd;
	fc->state_valid = true;
	dev_info(dev, "Status Reg: 0x%04X\n", rd);

	fc->ac.name = "fennsk_ac";
	fc->ac.type = POWER_SUPPLY_TYPE_MAINS;
	fc->ac.properties = fennsk_props;
	fc->ac.num_properties = ARRAY_SIZE(fennsk_props);
	fc->ac.get_property = fennsk_get_property;
	psy_cfg.drv_data = fc;
	psy_cfg.of_node = dev->of_node;
	psy = devm_power_supply_register(dev, &fc->ac, &psy_cfg);
	if (IS_ERR(psy)) {
		dev_err(dev, "failed to register ac\n");
		ret = PTR_ERR(psy);
		goto err_attrs;
	}
	fc->psy = psy;
	ret = devm_add_action_or_reset(dev, fennsk_log_remove, dev);
	if (ret)
		goto err_attrs;
	return 0;

err_attrs:
	dev_set_drvdata(dev, NULL);
	return ret;
}


/* The name match lets the charger be bound without a device tree. */
static const struct i2c_device_id fennsk_id[] = {
	{ "fennsk", 0 },
	{ }
};

static const struct of_device_id fennsk_of_match[] = {
	{ .compatible = "lltc,fennsk" },
	{ }
};

static struct i2c_driver fennsk_driver = {
	.driver = {
		.name = "fennsk",
		.of_match_table = fennsk_of_match,
		.dev_groups = fennsk_groups,
	},
	.QM_I2C_PROBE_FIELD = fennsk_i2c_probe,
	.alert = fennsk_alert,
	.id_table = fennsk_id,
};

static int __init fennsk_init(void)
{
	pr_info("FENNSK:: Init\n");
	return i2c_add_driver(&fennsk_driver);
}
module_init(fennsk_init);

static void __exit fennsk_exit(void)
{
	pr_warn("FENNSK:: exit.\n");
	i2c_del_driver(&fennsk_driver);
}
module_exit(fennsk_exit);

MODULE_DESCRIPTION("FENNSK Battery Charger Interface driver");
MODULE_LICENSE("GPL");
