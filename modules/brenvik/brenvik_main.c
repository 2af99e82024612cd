// SPDX-License-Identifier: GPL-2.0
/* brenvik_main.c - BRENVIK Battery Gas Gauge driver (SBS gauge on I2C) */
#include <linux/device.h>
#include <linux/gpio/consumer.h>
#include <linux/i2c.h>
#include <linux/interrupt.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/of.h>
#include <linux/power_supply.h>
#include <linux/slab.h>
#include <linux/workqueue.h>

#include "qm_compat.h"
#include "brenvik_core.h"

struct brenvik {
	struct device *pdev;
	struct device *dev;
	struct i2c_client *client;
	int id;
	struct power_supply_desc battery;
	struct power_supply *psy;
	struct work_struct smb_work;
	struct gpio_desc *batlow_gpio;
	/* Serialises the last good values between property readers. */
	struct mutex lock;
	/* Last good values, in the gauge's own units. */
	u16 status;
	u16 voltage;
	s16 batt_current;
	u16 temperature;
	u16 cycle_count;
	u16 voltage_max_design;
	s16 current_avg;
	u16 energy_full_design;
	u16 energy_full;
	u16 energy_now;
	u16 capacity;
	u16 tten;
	u16 ttea;
	u16 ttfa;
	char dev_name[BRENVIK_TEXT_LEN];
	char man_name[BRENVIK_TEXT_LEN];
	char serial[BRENVIK_TEXT_LEN];
};

static int brenvik_read_word(struct brenvik *bv, u8 cmd)
{
	return i2c_smbus_read_word_data(bv->client, cmd);
}

/*
 * The properties in the order user space sees them. Units are the power
 * supply class's: the gauge's mV/mA/mAh are scaled by 1000 to µV/µA/µAh,
 * its 0.1 K temperature is shifted to 0.1 °C and its minutes become
 * seconds. Capacities in mAh are charge, so they are reported as CHARGE_*
 * (µAh) rather than as ENERGY_* (µWh).
 */
static const enum power_supply_property brenvik_props[] = {
	POWER_SUPPLY_PROP_STATUS,
	POWER_SUPPLY_PROP_VOLTAGE_NOW,
	POWER_SUPPLY_PROP_CURRENT_NOW,
	POWER_SUPPLY_PROP_CYCLE_COUNT,
	POWER_SUPPLY_PROP_VOLTAGE_MAX_DESIGN,
	POWER_SUPPLY_PROP_CURRENT_AVG,
	POWER_SUPPLY_PROP_CHARGE_FULL_DESIGN,
	POWER_SUPPLY_PROP_CHARGE_FULL,
	POWER_SUPPLY_PROP_CHARGE_NOW,
	POWER_SUPPLY_PROP_CAPACITY,
	POWER_SUPPLY_PROP_TEMP,
	POWER_SUPPLY_PROP_TIME_TO_EMPTY_NOW,
	POWER_SUPPLY_PROP_TIME_TO_EMPTY_AVG,
	POWER_SUPPLY_PROP_TIME_TO_FULL_AVG,
	POWER_SUPPLY_PROP_MODEL_NAME,
	POWER_SUPPLY_PROP_MANUFACTURER,
	POWER_SUPPLY_PROP_SERIAL_NUMBER,
};

/* Reads a block text; a failed read leaves the previous text. */
static void brenvik_read_text(struct brenvik *bv, u8 cmd, char *text)
{
	u8 buf[I2C_SMBUS_BLOCK_MAX];
	int len;

	len = i2c_smbus_read_block_data(bv->client, cmd, buf);
	if (len < 0)
		return;
	brenvik_block_to_text(buf, len, text);
}

static int brenvik_u16_prop(struct brenvik *bv, u8 cmd, u16 *last)
{
	return brenvik_keep_u16(brenvik_read_word(bv, cmd), last);
}

static int brenvik_get_property(struct power_supply *psy,
				enum power_supply_property psp,
				union power_supply_propval *val)
{
	struct brenvik *bv = power_supply_get_drvdata(psy);
	int ret = 0;
	int rd;

	mutex_lock(&bv->lock);
	switch (psp) {
	case POWER_SUPPLY_PROP_STATUS:
		val->intval = brenvik_is_charging(brenvik_u16_prop(bv, BRENVIK_SBS_STATUS,
								   &bv->status)) ?
			POWER_SUPPLY_STATUS_CHARGING : POWER_SUPPLY_STATUS_NOT_CHARGING;
		break;
	case POWER_SUPPLY_PROP_VOLTAGE_NOW:
		val->intval = brenvik_mv_to_uv(brenvik_u16_prop(bv, BRENVIK_SBS_VOLTAGE,
								&bv->voltage));
		break;
	case POWER_SUPPLY_PROP_CURRENT_NOW:
		rd = brenvik_read_word(bv, BRENVIK_SBS_CURRENT);
		val->intval = brenvik_ma_to_ua(brenvik_keep_s16(rd, &bv->batt_current));
		break;
	case POWER_SUPPLY_PROP_CYCLE_COUNT:
		val->intval = brenvik_u16_prop(bv, BRENVIK_SBS_CYCLES, &bv->cycle_count);
		break;
	case POWER_SUPPLY_PROP_VOLTAGE_MAX_DESIGN:
		val->intval = brenvik_mv_to_uv(brenvik_u16_prop(bv, BRENVIK_SBS_DESIGN_VOLT,
								&bv->voltage_max_design));
		break;
	case POWER_SUPPLY_PROP_CURRENT_AVG:
		rd = brenvik_read_word(bv, BRENVIK_SBS_AVG_CURRENT);
		val->intval = brenvik_ma_to_ua(brenvik_keep_s16(rd, &bv->current_avg));
		break;
	case POWER_SUPPLY_PROP_CHARGE_FULL_DESIGN:
		val->intval = brenvik_mah_to_uah(brenvik_u16_prop(bv, BRENVIK_SBS_DESIGN_CAP,
								  &bv->energy_full_design));
		break;
	case POWER_SUPPLY_PROP_CHARGE_FULL:
		val->intval = brenvik_mah_to_uah(brenvik_u16_prop(bv, BRENVIK_SBS_FULL_CAP,
								  &bv->energy_full));
		break;
	case POWER_SUPPLY_PROP_CHARGE_NOW:
		val->intval = brenvik_mah_to_uah(brenvik_u16_prop(bv, BRENVIK_SBS_REM_CAP,
								  &bv->energy_now));
		break;
	case POWER_SUPPLY_PROP_CAPACITY:
		val->intval = brenvik_u16_prop(bv, BRENVIK_SBS_RSOC, &bv->capacity);
		break;
	case POWER_SUPPLY_PROP_TEMP:
		val->intval = brenvik_dk_to_dc(brenvik_u16_prop(bv, BRENVIK_SBS_TEMP,
								&bv->temperature));
		break;
	case POWER_SUPPLY_PROP_TIME_TO_EMPTY_NOW:
		val->intval = brenvik_min_to_s(brenvik_u16_prop(bv, BRENVIK_SBS_RUN_TTE,
								&bv->tten));
		break;
	case POWER_SUPPLY_PROP_TIME_TO_EMPTY_AVG:
		val->intval = brenvik_min_to_s(brenvik_u16_prop(bv, BRENVIK_SBS_AVG_TTE,
								&bv->ttea));
		break;
	case POWER_SUPPLY_PROP_TIME_TO_FULL_AVG:
		val->intval = brenvik_min_to_s(brenvik_u16_prop(bv, BRENVIK_SBS_AVG_TTF,
								&bv->ttfa));
		break;
	case POWER_SUPPLY_PROP_MODEL_NAME:
		brenvik_read_text(bv, BRENVIK_SBS_DEVICE_NAME, bv->dev_name);
		val->strval = bv->dev_name;
		break;
	case POWER_SUPPLY_PROP_MANUFACTURER:
		brenvik_read_text(bv, BRENVIK_SBS_MANUFACTURER, bv->man_name);
		val->strval = bv->man_name;
		break;
	case POWER_SUPPLY_PROP_SERIAL_NUMBER:
		rd = brenvik_read_word(bv, BRENVIK_SBS_SERIAL);
		if (rd >= 0)
			snprintf(bv->serial, sizeof(bv->serial), "%d", rd);
		val->strval = bv->serial;
		break;
	default:
		ret = -EINVAL;
		break;
	}
	mutex_unlock(&bv->lock);
	return ret;
}

/*
 * Read-only attributes: one SBS word each, shown with its unit. A failed
 * read logs the row's message and shows nothing.
 */
enum brenvik_fmt {
	BRENVIK_FMT_HEX,	/* "0x%02X%02X" high byte, low byte */
	BRENVIK_FMT_TEMP,	/* 0.1 °C, signed */
	BRENVIK_FMT_UNSIGNED,
	BRENVIK_FMT_SIGNED,
};

struct brenvik_attr_info {
	const char *name;
	u8 cmd;
	enum brenvik_fmt fmt;
	const char *unit;	/* appended after the number, before the line feed */
	const char *fail_read;
};

static const struct brenvik_attr_info brenvik_attr_table[] = {
	{ "status", BRENVIK_SBS_STATUS, BRENVIK_FMT_HEX, "",
	  "BRENVIK:: Failed to get status!\n" },
	{ "temperature", BRENVIK_SBS_TEMP, BRENVIK_FMT_TEMP, " *cC",
	  "BRENVIK:: Failed to get temperature!\n" },
	{ "voltage", BRENVIK_SBS_VOLTAGE, BRENVIK_FMT_UNSIGNED, " mV",
	  "BRENVIK:: Failed to get voltage!\n" },
	{ "current", BRENVIK_SBS_CURRENT, BRENVIK_FMT_SIGNED, " mA",
	  "BRENVIK:: Failed to get current!\n" },
	{ "rsoc", BRENVIK_SBS_RSOC, BRENVIK_FMT_UNSIGNED, " %",
	  "BRENVIK:: Failed to get rsoc!\n" },
	{ "asoc", BRENVIK_SBS_ASOC, BRENVIK_FMT_UNSIGNED, " %",
	  "BRENVIK:: Failed to get asoc!\n" },
	{ "capacity", BRENVIK_SBS_REM_CAP, BRENVIK_FMT_UNSIGNED, " mAh",
	  "BRENVIK:: Failed to get capacity!\n" },
	{ "capacity_full", BRENVIK_SBS_FULL_CAP, BRENVIK_FMT_UNSIGNED, " mAh",
	  "BRENVIK:: Failed to get capacity full!\n" },
	{ "capacity_full_design", BRENVIK_SBS_DESIGN_CAP, BRENVIK_FMT_UNSIGNED, " mAh",
	  "BRENVIK:: Failed to get capacity full design!\n" },
	{ "rte", BRENVIK_SBS_RUN_TTE, BRENVIK_FMT_UNSIGNED, " min",
	  "BRENVIK:: Failed to get rte!\n" },
};

static ssize_t brenvik_word_show(struct device *dev, struct device_attribute *attr,
				 char *buf);
static ssize_t charger_mode_show(struct device *dev, struct device_attribute *attr,
				 char *buf);
static ssize_t charger_mode_store(struct device *dev, struct device_attribute *attr,
				  const char *buf, size_t count);

/*
 * Names are spelled out: "current" is also the kernel's macro for the running
 * task, which __ATTR()'s stringification would expand.
 */
#define BRENVIK_RO_ATTR(_var, _name) \
	struct device_attribute dev_attr_##_var = { \
		.attr = { .name = _name, .mode = 0444 }, \
		.show = brenvik_word_show, \
	}

static BRENVIK_RO_ATTR(status, "status");
static BRENVIK_RO_ATTR(temperature, "temperature");
static BRENVIK_RO_ATTR(voltage, "voltage");
static BRENVIK_RO_ATTR(batt_current, "current");
static BRENVIK_RO_ATTR(rsoc, "rsoc");
static BRENVIK_RO_ATTR(asoc, "asoc");
static BRENVIK_RO_ATTR(capacity, "capacity");
static BRENVIK_RO_ATTR(capacity_full, "capacity_full");
static BRENVIK_RO_ATTR(capacity_full_design, "capacity_full_design");
static BRENVIK_RO_ATTR(rte, "rte");
/* Switches the battery's charger mode: owner and group may write. */
static DEVICE_ATTR(charger_mode, 0664, charger_mode_show, charger_mode_store);

/* The first ten rows match brenvik_attr_table. */
static struct device_attribute *const brenvik_attrs[] = {
	&dev_attr_status, &dev_attr_temperature, &dev_attr_voltage,
	&dev_attr_batt_current, &dev_attr_rsoc, &dev_attr_asoc, &dev_attr_capacity,
	&dev_attr_capacity_full, &dev_attr_capacity_full_design, &dev_attr_rte,
	&dev_attr_charger_mode,
};

/* The driver's dev_groups: created once the probe returns, removed before remove. */
static struct attribute *brenvik_sysfs_attrs[] = {
	&dev_attr_status.attr, &dev_attr_temperature.attr, &dev_attr_voltage.attr,
	&dev_attr_batt_current.attr, &dev_attr_rsoc.attr, &dev_attr_asoc.attr,
	&dev_attr_capacity.attr, &dev_attr_capacity_full.attr,
	&dev_attr_capacity_full_design.attr, &dev_attr_rte.attr,
	&dev_attr_charger_mode.attr,
	NULL
};

static const struct attribute_group brenvik_group = {
	.attrs = brenvik_sysfs_attrs,
};

static const struct attribute_group *brenvik_groups[] = {
	&brenvik_group,
	NULL
};

static ssize_t brenvik_word_show(struct device *dev, struct device_attribute *attr,
				 char *buf)
{
	struct brenvik *bv = dev_get_drvdata(dev);
	const struct brenvik_attr_info *info = NULL;
	unsigned int i;
	int rd;

	for (i = 0; i < ARRAY_SIZE(brenvik_attr_table); i++)
		if (brenvik_attrs[i] == attr)
			info = &brenvik_attr_table[i];
	if (!bv || !info)
		return -ENODEV;

	rd = brenvik_read_word(bv, info->cmd);
	if (rd < 0) {
		dev_err(dev, "%s", info->fail_read);
		return 0;
	}
	switch (info->fmt) {
	case BRENVIK_FMT_HEX:
		return sysfs_emit(buf, "0x%02X%02X%s\n", (rd >> 8) & 0xff, rd & 0xff,
				  info->unit);
	case BRENVIK_FMT_TEMP:
		return sysfs_emit(buf, "%d%s\n", brenvik_temp_attr((u16)rd), info->unit);
	case BRENVIK_FMT_SIGNED:
		return sysfs_emit(buf, "%d%s\n", (s16)(u16)rd, info->unit);
	case BRENVIK_FMT_UNSIGNED:
	default:
		return sysfs_emit(buf, "%d%s\n", rd, info->unit);
	}
}

static ssize_t charger_mode_show(struct device *dev, struct device_attribute *attr,
				 char *buf)
{
	struct brenvik *bv = dev_get_drvdata(dev);
	int rd;

	rd = brenvik_read_word(bv, BRENVIK_SBS_MODE);
	if (rd < 0) {
		dev_err(dev, "failed to read charger mode\n");
		return 0;
	}
	return sysfs_emit(buf, "%d\n", !!(rd & BRENVIK_MODE_CHARGER));
}

/*
 * '0' or '1' writes the whole BatteryMode word (0x0000 or 0x4000). Other
 * text writes nothing and is refused; a bus error is returned to the writer.
 */
static ssize_t charger_mode_store(struct device *dev, struct device_attribute *attr,
				  const char *buf, size_t count)
{
	struct brenvik *bv = dev_get_drvdata(dev);
	int word = brenvik_charger_mode_word(buf, count);
	int ret;

	if (word < 0)
		return -EINVAL;
	ret = i2c_smbus_write_word_data(bv->client, BRENVIK_SBS_MODE, (u16)word);
	if (ret < 0)
		return ret;
	return count;
}

static void brenvik_smb_work(struct work_struct *work)
{
	struct brenvik *bv = container_of(work, struct brenvik, smb_work);

	dev_info(bv->dev, "Battery Low ");
}

/*
 * Threaded and one-shot: nothing in the gauge clears the battery-low
 * source, so the line stays masked until this has run (a level-triggered
 * line cannot storm), and an interrupt chip behind a sleeping bus (an I2C
 * GPIO expander) accepts it.
 */
static irqreturn_t brenvik_irq(int irq, void *data)
{
	struct brenvik *bv = data;

	if (!IS_ERR_OR_NULL(bv->batlow_gpio))
		dev_info(bv->dev, "Battlow GPIO: %d\n",
			 gpiod_get_value_cansleep(bv->batlow_gpio));
	dev_info(bv->dev, "BATTLOW IRQ\n");
	schedule_work(&bv->smb_work);
	return IRQ_HANDLED;
}

static void brenvik_cancel_work(void *data)
{
	struct brenvik *bv = data;

	cancel_work_sync(&bv->smb_work);
}

static int brenvik_i2c_probe(struct i2c_client *client)
{
	struct device *dev = &client->dev;
	struct power_supply_config psy_cfg = {};
	struct brenvik *bv;
	int ret, val, rd;

	dev_info(dev, "BRENVIK:: I2C Probe\n");
	bv = devm_kzalloc(dev, sizeof(*bv), GFP_KERNEL);
	if (!bv) {
		dev_err(dev, "BRENVIK:: Failed to allocate device data struct!\n");
		return -ENOMEM;
	}
	bv->pdev = dev;
	bv->dev = dev;
	bv->client = client;
	bv->id = client->addr;
	mutex_init(&bv->lock);
	bv->capacity = 100;
	strscpy(bv->dev_name, "NONE", sizeof(bv->dev_name));
	strscpy(bv->man_name, "NONE", sizeof(bv->man_name));
	strscpy(bv->serial, "NONE", sizeof(bv->serial));
	/* SBS words are read with packet error checking. */
	client->flags |= I2C_CLIENT_PEC;
	/* The attributes (dev_groups) appear only after the probe. */
	i2c_set_clientdata(client, bv);

	INIT_WORK(&bv->smb_work, brenvik_smb_work);
	/* Released after the interrupt, so no work is queued once cancelled. */
	ret = devm_add_action(dev, brenvik_cancel_work, bv);
	if (ret)
		return ret;
	if (client->irq > 0 &&
	    devm_request_threaded_irq(dev, client->irq, NULL, brenvik_irq, IRQF_ONESHOT,
				      "brenvik", bv))
		dev_err(dev, "Failed to request IRQ\n");

	bv->batlow_gpio = devm_gpiod_get(dev, "battlow", GPIOD_IN);
	if (IS_ERR(bv->batlow_gpio)) {
		return dev_err_probe(dev, PTR_ERR(bv->batlow_gpio),
				     "Failed to get battlow gpio\n");
	}
	val = gpiod_get_value_cansleep(bv->batlow_gpio);
	if (val) {
		rd = brenvik_read_word(bv, BRENVIK_SBS_SPEC_INFO);
		if (rd < 0)
			dev_err(dev, "BRENVIK:: Failed to read device spec info!\n");
		else
			dev_info(dev, "BRENVIK:: Specinfo: 0x%02X%02X\n",
				 (rd >> 8) & 0xff, rd & 0xff);
	} else {
		dev_warn(dev, "Battery not present or low\n");
	}
	dev_info(dev, "Battlow GPIO: %d\n", val);
	dev_info(dev, "BRENVIK:: Platform Probe\n");

	bv->battery.name = "brenvika_battery";
	bv->battery.type = POWER_SUPPLY_TYPE_BATTERY;
	bv->battery.properties = brenvik_props;
	bv->battery.num_properties = ARRAY_SIZE(brenvik_props);
	bv->battery.get_property = brenvik_get_property;
	psy_cfg.drv_data = bv;
	psy_cfg.of_node = dev->of_node;
	bv->psy = devm_power_supply_register(dev, &bv->battery, &psy_cfg);
	if (IS_ERR(bv->psy)) {
		dev_err(dev, "failed to register ac: %ld\n", PTR_ERR(bv->psy));
		return -EINVAL;
	}
	/* Attributes, interrupt, work and record go with the device's resources. */
	return 0;
}

static const struct i2c_device_id brenvik_id[] = {
	{ "brenvika", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, brenvik_id);

static const struct of_device_id brenvik_of_match[] = {
	{ .compatible = "ti,brenvika" },
	{ }
};
MODULE_DEVICE_TABLE(of, brenvik_of_match);

static struct i2c_driver brenvik_driver = {
	.driver = {
		.name = "brenvika",
		.of_match_table = brenvik_of_match,
		.dev_groups = brenvik_groups,
	},
	.QM_I2C_PROBE_FIELD = brenvik_i2c_probe,
	.id_table = brenvik_id,
};

static int __init brenvik_init(void)
{
	pr_info("BRENVIK:: Init\n");
	return i2c_add_driver(&brenvik_driver);
}
module_init(brenvik_init);

static void __exit brenvik_exit(void)
{
	pr_info("BRENVIK:: Exit\n");
	i2c_del_driver(&brenvik_driver);
}
module_exit(brenvik_exit);

MODULE_DESCRIPTION("BRENVIK Battery Gas Gauge driver");
MODULE_LICENSE("GPL");
MODULE_ALIAS("platform:brenvik");
