// SPDX-License-Identifier: GPL-2.0
/* talvoro_main.c - talvoro key switch and sounder controller driver (I2C) */
#include <linux/device.h>
#include <linux/i2c.h>
#include <linux/input.h>
#include <linux/interrupt.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/of.h>
#include <linux/overflow.h>
#include <linux/property.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/workqueue.h>

#include "qm_compat.h"
#include "talvoro_core.h"

/* Keyboard record, one per bound controller at 0x38. */
struct talvoro {
	struct i2c_client *client;
	struct device *dev;
	struct input_dev *input;
	// 0 when the client has no interrupt: no handler is requested then, and the interrupt register
	// is written as 0.
	int irq;
	u32 ports_enable;
	u32 debounce_time;
	bool autorepeat;
	u32 autorepeat_delay;
	u32 autorepeat_rate;
	bool alert_en;
	u32 alert_hz;		/* read, not used */
	bool key_en;
	u32 key_hz;		/* read, not used */
	/* Serialises the configuration register's read-modify-write. */
	struct mutex cfg_lock;
	// Number of keys[] entries filled by the parse; the array itself is sized from the child count
	// taken in the probe.
	int n_keys;
	struct talvoro_key keys[];
};

/* Sounder record, one per bound controller at 0x39. */
struct talvoro_sounder {
	struct i2c_client *client;
	struct input_dev *input;
	struct work_struct sounder_work;
	/* Guards the last event between the input callback and the worker. */
	spinlock_t lock;
	// Only the latest event is held: a newer one overwrites an event the worker has not read yet.
	unsigned int type;
	unsigned int code;
	int value;
};

// Fills every field of cfg, so callers can pass an uninitialised local. has_irq is the only
// derived field; the others are plain copies.
static void talvoro_to_cfg(const struct talvoro *kb, struct talvoro_cfg *cfg)
{
	cfg->ports_enable = kb->ports_enable;
	cfg->debounce_time = kb->debounce_time;
	cfg->autorepeat = kb->autorepeat;
	cfg->autorepeat_delay = kb->autorepeat_delay;
	cfg->autorepeat_rate = kb->autorepeat_rate;
	cfg->alert_en = kb->alert_en;
	cfg->key_en = kb->key_en;
	cfg->has_irq = kb->irq > 0;
}

/* Reads an optional u32 property, logging the default when it is absent. */
static u32 talvoro_prop_u32(struct device *dev, const char *name, u32 def,
			    const char *def_msg)
{
	u32 val;

	// Any read error selects the default, not just a missing property. def_msg serves as the
	// format string, so it needs exactly one unsigned conversion, for def.
	if (device_property_read_u32(dev, name, &val)) {
		dev_info(dev, def_msg, def);
		return def;
	}
	return val;
}

/*
 * Device properties (device tree or software node): one child per key with
 * "linux,code" and "key-id", and the controller settings with their limits.
 */
static int talvoro_parse(struct talvoro *kb, int n_children)
{
	struct device *dev = kb->dev;
	struct fwnode_handle *child;
	struct talvoro_cfg cfg;
	u32 code, id;
	int n = 0;

	device_for_each_child_node(dev, child) {
		// keys[] was allocated for n_children entries; one more child than counted would be
		// written past its end.
		if (n >= n_children) {
			// The iterator drops a child's reference only when it advances, so each early exit
			// from this loop has to put the child itself.
			fwnode_handle_put(child);
			break;
		}
		if (fwnode_property_read_u32(child, "linux,code", &code)) {
			dev_err(dev, "\tfailed to get linux,code for node\n");
			fwnode_handle_put(child);
			return -EINVAL;
		}
		if (fwnode_property_read_u32(child, "key-id", &id)) {
			dev_err(dev, "\tfailed to get key for node\n");
			fwnode_handle_put(child);
			return -EINVAL;
		}
		kb->keys[n].key_code = code;
		kb->keys[n].id = id;
		n++;
	}
	kb->n_keys = n;

	kb->ports_enable = talvoro_prop_u32(dev, "ports-enable", 0,
					    "using default ports-enable 0x%X\n");
	kb->debounce_time = talvoro_prop_u32(dev, "debounce-time", TALVORO_DEBOUNCE_DEFAULT,
					     "using default debounce-time 0x%X\n");
	kb->autorepeat = device_property_read_bool(dev, "autorepeat");
	// Without autorepeat, delay and rate keep the 0 of the zeroed allocation, and the autorepeat
	// register is encoded as 0 whatever they hold.
	if (kb->autorepeat) {
		kb->autorepeat_delay = talvoro_prop_u32(dev, "autorepeat-delay",
							TALVORO_AR_DEFAULT,
							"autorepeat delay using default 0x%X\n");
		kb->autorepeat_rate = talvoro_prop_u32(dev, "autorepeat-rate",
						       TALVORO_AR_DEFAULT,
						       "autorepeat rate using default 0x%X\n");
	}
	kb->alert_en = device_property_read_bool(dev, "alert-en");
	if (kb->alert_en)
		device_property_read_u32(dev, "alert-hz", &kb->alert_hz);
	kb->key_en = device_property_read_bool(dev, "key-en");
	if (kb->key_en)
		device_property_read_u32(dev, "key-hz", &kb->key_hz);

	// The limits are tested here, before the probe writes any register, because the register
	// encoders rely on values within their field widths.
	talvoro_to_cfg(kb, &cfg);
	switch (talvoro_cfg_check(&cfg)) {
	case TALVORO_CFG_PORTS_ENABLE:
		dev_err(dev, "invalid ports-enable 0x%X, register is 3 bits.\n", kb->ports_enable);
		return -EINVAL;
	case TALVORO_CFG_DEBOUNCE:
		dev_err(dev, "invalid debounce-time 0x%X, register is 5 bits.\n",
			kb->debounce_time);
		return -EINVAL;
	case TALVORO_CFG_AR_DELAY:
		dev_err(dev, "autorepeat delay 0x%X invalid!\n", kb->autorepeat_delay);
		return -EINVAL;
	case TALVORO_CFG_AR_RATE:
		dev_err(dev, "autorepeat rate 0x%X invalid!\n", kb->autorepeat_rate);
		return -EINVAL;
	case TALVORO_CFG_OK:
		break;
	}
	return 0;
}

// Logs the caller's text on failure and hands back the SMBus result, 0 or a negative errno, so
// callers test for ret < 0.
static int talvoro_write(struct talvoro *kb, u8 reg, u8 val, const char *fail)
{
	int ret = i2c_smbus_write_byte_data(kb->client, reg, val);

	if (ret < 0)
		dev_err(kb->dev, "%s", fail);
	return ret;
}

// Clears the configuration register first, so the operate bit is off while old FIFO entries are
// dropped and the settings are written. The final write sets that bit together with the sound
// bits. A failure on the way returns at once, before the controller is switched to operate.
static int talvoro_setup_registers(struct talvoro *kb)
{
	struct talvoro_cfg cfg;
	int i, ret;

	talvoro_to_cfg(kb, &cfg);
	ret = talvoro_write(kb, TALVORO_REG_CONFIG, 0,
			    "failed to write to configuration register!\n");
	if (ret < 0)
		return ret;

	/* Empty the FIFO; bounded, see TALVORO_FIFO_MAX_READS. */
	for (i = 0; i < TALVORO_FIFO_MAX_READS; i++) {
		ret = i2c_smbus_read_byte_data(kb->client, TALVORO_REG_FIFO);
		// The read gives a byte from 0 to 255 or a negative errno: 0 means the FIFO is empty, a
		// negative value is a bus error, and both end the loop.
		if (ret <= 0)
			break;
	}
	// i reaches the limit only when all 64 reads returned a non-zero byte. ret is then positive
	// and no errno, hence the -ETIMEDOUT.
	if (ret < 0 || i == TALVORO_FIFO_MAX_READS) {
		dev_err(kb->dev, "failed to read key fifo register!\n");
		return ret < 0 ? ret : -ETIMEDOUT;
	}

	ret = talvoro_write(kb, TALVORO_REG_DEBOUNCE, talvoro_debounce_reg(&cfg),
			    "failed to write to debounce register!\n");
	if (ret < 0)
		return ret;
	ret = talvoro_write(kb, TALVORO_REG_AUTOREPEAT, talvoro_autorepeat_reg(&cfg),
			    "failed to write to autorepeat register!\n");
	if (ret < 0)
		return ret;
	ret = talvoro_write(kb, TALVORO_REG_INTERRUPT, talvoro_interrupt_reg(&cfg),
			    "failed to write to interrupt register!\n");
	if (ret < 0)
		return ret;
	ret = talvoro_write(kb, TALVORO_REG_PORTS, TALVORO_PORTS_ALL,
			    "failed to write to ports register!\n");
	if (ret < 0)
		return ret;
	if (kb->key_en) {
		ret = talvoro_write(kb, TALVORO_REG_KEY_SOUND, TALVORO_KEY_SOUND,
				    "failed to write to key-sound register!\n");
		if (ret < 0)
			return ret;
	}
	if (kb->alert_en) {
		ret = talvoro_write(kb, TALVORO_REG_ALERT_SOUND, TALVORO_ALERT_SOUND,
				    "failed to write to alert-sound register!\n");
		if (ret < 0)
			return ret;
	}
	// With key click and alert both on this writes 0xe0, with neither 0x80.
	return talvoro_write(kb, TALVORO_REG_CONFIG, talvoro_config_reg(&cfg),
			     "failed to write to config register!\n");
}

// Called through talvoro_match_keys() with the input device as ctx. Press and release are reported
// together, so no key stays down in the input core; the interrupt thread closes the group with
// input_sync().
static void talvoro_report_key(void *ctx, int key_code)
{
	struct input_dev *input = ctx;

	input_report_key(input, key_code, 1);
	input_report_key(input, key_code, 0);
}

static irqreturn_t talvoro_irq_thread(int irq, void *data)
{
	struct talvoro *kb = data;
	int i, rd;

	// Each byte is matched first and then tested for bit 6: 0x41 leads to another read, 0x01 ends
	// the loop.
	for (i = 0; i < TALVORO_FIFO_MAX_READS; i++) {
		rd = i2c_smbus_read_byte_data(kb->client, TALVORO_REG_FIFO);
		if (rd < 0) {
			dev_err(kb->dev, "failed to read key fifo!\n");
			break;
		}
		talvoro_match_keys(kb->keys, kb->n_keys, (u8)rd, talvoro_report_key, kb->input);
		if (!(rd & TALVORO_FIFO_MORE))
			break;
	}
	// Also reached after a failed read, so keys matched before the error are still delivered.
	input_sync(kb->input);
	return IRQ_HANDLED;
}

// Prints the cached setting without touching the bus; the store method updates it after a
// successful register write.
static ssize_t key_click_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	struct talvoro *kb = dev_get_drvdata(dev);

	if (!kb) {
		dev_err(dev, "Failed to get talvoro data!");
		return -EFAULT;
	}
	return sysfs_emit(buf, "%d\n", kb->key_en);
}

/* Switches the controller's own key click: 0 or 1 in any base. */
static ssize_t key_click_store(struct device *dev, struct device_attribute *attr,
			       const char *buf, size_t count)
{
	struct talvoro *kb = dev_get_drvdata(dev);
	u16 on;
	int ret;

	if (!kb) {
		dev_err(dev, "Failed to get talvoro data!");
		return -EFAULT;
	}
	// Base 0 takes "1", "0x1" or "01", with or without a trailing newline. "-1" and "65536"
	// already fail here; "2" parses and is turned down by the range test below.
	ret = kstrtou16(buf, 0, &on);
	if (ret) {
		dev_err(dev, "invalid enable string, must be 0 or 1\n");
		return ret;
	}
	if (on > 1) {
		dev_warn(dev, "invalid enable, must be 0 or 1\n");
		return -EINVAL;
	}
	mutex_lock(&kb->cfg_lock);
	ret = i2c_smbus_read_byte_data(kb->client, TALVORO_REG_CONFIG);
	if (ret < 0) {
		dev_err(dev, "Failed to read talvoro config register!\n");
		goto out;
	}
	// Starting from the value just read keeps the operate and alert bits: 0xa0 with on = 1 becomes
	// 0xe0. Read and write both stay under cfg_lock, or two writers could each work from an old
	// value.
	ret = i2c_smbus_write_byte_data(kb->client, TALVORO_REG_CONFIG,
					talvoro_config_with_click((u8)ret, on));
	if (ret < 0) {
		dev_err(dev, "Failed to write to config register!\n");
		goto out;
	}
	// Set only once the write has succeeded, so a bus error leaves the shown value as it was.
	kb->key_en = on;
out:
	mutex_unlock(&kb->cfg_lock);
	// ret is 0 after a good write; returning count tells sysfs that the whole input was consumed.
	return ret < 0 ? ret : count;
}
// The macro builds dev_attr_key_click from key_click_show and key_click_store by name, so renaming
// either function breaks the build.
static DEVICE_ATTR_RW(key_click);

static ssize_t autorepeat_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	struct talvoro *kb = dev_get_drvdata(dev);
	struct talvoro_cfg cfg;

	if (!kb)
		return -EFAULT;
	// Computed from the stored properties, not read from the controller: debounce 11 with delay 0
	// and rate 0 prints delay-ms=160,rate-ms=80.
	talvoro_to_cfg(kb, &cfg);
	return sysfs_emit(buf, "delay-ms=%d,rate-ms=%d\n", talvoro_autorepeat_delay_ms(&cfg),
			  talvoro_autorepeat_rate_ms(&cfg));
}
static DEVICE_ATTR_RO(autorepeat);

static struct attribute *talvoro_attrs[] = {
	&dev_attr_key_click.attr,
	&dev_attr_autorepeat.attr,
	NULL
};

/* The driver serves the sounder's address too: the attributes are the keyboard's. */
static umode_t talvoro_attr_visible(struct kobject *kobj, struct attribute *attr, int n)
{
	struct i2c_client *client = to_i2c_client(kobj_to_dev(kobj));

	// Mode 0 hides the attribute. The sounder's driver data is a struct talvoro_sounder, which the
	// show and store methods would otherwise read as a struct talvoro.
	return client->addr == TALVORO_ADDR_KEYBOARD ? attr->mode : 0;
}

static const struct attribute_group talvoro_group = {
	.attrs = talvoro_attrs,
	.is_visible = talvoro_attr_visible,
};

/* The driver's dev_groups: created once the probe returns, removed before remove. */
static const struct attribute_group *talvoro_groups[] = {
	&talvoro_group,
	NULL
};

// Parses the properties, programs the controller, then sets up the input device and the interrupt.
// Memory, input device and interrupt are device-managed, so the error paths just return and the
// driver core releases what was acquired.
static int talvoro_keyboard_probe(struct i2c_client *client)
{
	struct device *dev = &client->dev;
	struct input_dev *input;
	struct talvoro *kb;
	int n_children, i, ret;

	dev_info(dev, "initalizing talvoro keyboard\n");
	n_children = device_get_child_node_count(dev);
	// struct_size() saturates on overflow, which makes the allocation fail rather than come out
	// too small. The zeroed memory also supplies the value of each optional field the parse leaves
	// alone.
	kb = devm_kzalloc(dev, struct_size(kb, keys, n_children), GFP_KERNEL);
	if (!kb) {
		dev_err(dev, "cound not allocate talvoro device\n");
		return -ENOMEM;
	}
	kb->dev = dev;
	kb->client = client;
	// A negative number is folded into 0, so later code needs only a zero test.
	kb->irq = client->irq > 0 ? client->irq : 0;
	mutex_init(&kb->cfg_lock);
	if (talvoro_parse(kb, n_children)) {
		dev_err(dev, "failed to parse device tree\n");
		return -EINVAL;
	}
	if (!kb->n_keys)
		dev_warn(dev, "no key child nodes found, disabling key switch functionality.\n");

	ret = talvoro_setup_registers(kb);
	if (ret < 0) {
		dev_err(dev, "failed to setup registers!\n");
		return ret;
	}

	/* Allocated before the interrupt so the handler always has it. */
	input = devm_input_allocate_device(dev);
	if (!input) {
		dev_err(dev, "failed to allocate input device!\n");
		return -ENOMEM;
	}
	input->name = "talvoro-keyboard";
	input->phys = "/input0";
	input->id.bustype = BUS_I2C;
	__set_bit(EV_KEY, input->evbit);
	// Codes outside 0 to KEY_MAX are skipped, since __set_bit() would write beyond keybit. The
	// input core drops events whose code has no bit here.
	for (i = 0; i < kb->n_keys; i++)
		if (kb->keys[i].key_code >= 0 && kb->keys[i].key_code <= KEY_MAX)
			__set_bit(kb->keys[i].key_code, input->keybit);
	// Set whatever the child nodes say, so the device announces at least one key even with no key
	// nodes.
	__set_bit(KEY_A, input->keybit);
	kb->input = input;

	if (kb->irq) {
		// With no primary handler IRQF_ONESHOT is mandatory: it keeps the line masked until the
		// thread returns. A low-level interrupt would otherwise fire again before the thread could
		// read the FIFO over the bus. The thread may run before the input device is registered,
		// which the input core accepts for an allocated device.
		ret = devm_request_threaded_irq(dev, kb->irq, NULL, talvoro_irq_thread,
						IRQF_ONESHOT | IRQF_TRIGGER_LOW,
						"talvoro-irq", kb);
		if (ret) {
			dev_err(dev, "failed to request irq %d!\n", kb->irq);
			return ret;
		}
	}

	/* key_click and autorepeat (dev_groups) appear after the probe */
	dev_set_drvdata(dev, kb);
	ret = input_register_device(input);
	if (ret) {
		dev_err(dev, "failed to register input device!\n");
		// kb is released once the probe fails, so the pointer to it is taken back.
		dev_set_drvdata(dev, NULL);
		return -EINVAL;
	}
	return 0;
}

static int talvoro_sounder_event(struct input_dev *input, unsigned int type,
				 unsigned int code, int value)
{
	struct talvoro_sounder *snd = input_get_drvdata(input);
	unsigned long flags;

	/* May run in atomic context: the bus write happens in the worker. */
	spin_lock_irqsave(&snd->lock, flags);
	snd->type = type;
	snd->code = code;
	snd->value = value;
	spin_unlock_irqrestore(&snd->lock, flags);
	// Does nothing when the work is already queued; the worker then finds the newest values, so of
	// two tones in quick succession the first may never reach the controller.
	schedule_work(&snd->sounder_work);
	return 0;
}

static void sounder_worker(struct work_struct *work)
{
	struct talvoro_sounder *snd = container_of(work, struct talvoro_sounder, sounder_work);
	unsigned int type, code;
	unsigned long flags;
	int value, ret;

	// Copies the three fields together so that they belong to one event, and drops the lock before
	// the bus write, which can sleep and so must not run under a spinlock.
	spin_lock_irqsave(&snd->lock, flags);
	type = snd->type;
	code = snd->code;
	value = snd->value;
	spin_unlock_irqrestore(&snd->lock, flags);

	if (type != EV_SND || code != SND_TONE) {
		dev_warn(&snd->client->dev, "unsupported event type or code\n");
		return;
	}
	// value is the frequency in Hz: 0 writes code 0, 440 writes 4 and 1000 writes 16.
	ret = i2c_smbus_write_byte_data(snd->client, TALVORO_REG_TONE, talvoro_tone_code(value));
	if (ret < 0)
		dev_err(&snd->client->dev, "talvoro sounder i2c write failed (%d)\n", ret);
}

static void talvoro_sounder_cancel(void *data)
{
	struct talvoro_sounder *snd = data;

	// Removes queued work and waits for a worker that is already running.
	cancel_work_sync(&snd->sounder_work);
}

static int talvoro_sounder_probe(struct i2c_client *client)
{
	struct device *dev = &client->dev;
	struct talvoro_sounder *snd;
	struct input_dev *input;
	int ret;

	dev_info(dev, "initalizing talvoro sounder\n");
	snd = devm_kzalloc(dev, sizeof(*snd), GFP_KERNEL);
	if (!snd) {
		dev_err(dev, "failed to allocate memory for talvoro sounder!\n");
		return -ENOMEM;
	}
	snd->client = client;
	spin_lock_init(&snd->lock);
	INIT_WORK(&snd->sounder_work, sounder_worker);
	/*
	 * Released after the input device is unregistered (resources unwind
	 * in reverse), so no tone work runs once the record is freed.
	 */
	ret = devm_add_action(dev, talvoro_sounder_cancel, snd);
	// When registering the action fails nothing can have queued work yet, as no input device
	// exists, so returning is enough.
	if (ret)
		return ret;

	input = devm_input_allocate_device(dev);
	if (!input) {
		dev_err(dev, "failed to allocate input device for talvoro sounder!\n");
		return -ENOMEM;
	}
	input->name = "talvoro-sounder";
	input->id.bustype = BUS_HOST;
	input->id.vendor = 1;
	input->id.product = 1;
	input->id.version = 1;
	input->event = talvoro_sounder_event;
	__set_bit(EV_SND, input->evbit);
	__set_bit(SND_TONE, input->sndbit);
	// The event callback fetches snd from here and can be called as soon as the device is
	// registered, so this has to precede the registration.
	input_set_drvdata(input, snd);
	snd->input = input;
	i2c_set_clientdata(client, snd);
	// Comes last, when lock, work and driver data are ready; its error becomes the result of the
	// probe.
	return input_register_device(input);
}

/* The function of a client follows only from its address. */
static int talvoro_probe(struct i2c_client *client)
{
	switch (client->addr) {
	case TALVORO_ADDR_KEYBOARD:
		return talvoro_keyboard_probe(client);
	case TALVORO_ADDR_SOUNDER:
		return talvoro_sounder_probe(client);
	default:
		dev_err(&client->dev, "invalid address!\n");
		return -ENODEV;
	}
}

/*
 * No remove callback: input devices, interrupt, work and records go with the
 * device's resources, the attributes (dev_groups) before them.
 */

static const struct i2c_device_id talvoro_id[] = {
	{ "talvoro", 0 },
	{ "talvoro-sounder", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, talvoro_id);

// Either string leads to the same probe, which goes by address: a "maxim,talvoro-sounder" node at
// 0x38 is set up as a keyboard.
static const struct of_device_id talvoro_of_match[] = {
	{ .compatible = "maxim,talvoro" },
	{ .compatible = "maxim,talvoro-sounder" },
	{ }
};
MODULE_DEVICE_TABLE(of, talvoro_of_match);

static struct i2c_driver talvoro_driver = {
	.driver = {
		.name = "talvoro",
		.of_match_table = talvoro_of_match,
		.dev_groups = talvoro_groups,
	},
	.QM_I2C_PROBE_FIELD = talvoro_probe,
	.id_table = talvoro_id,
};

static int __init talvoro_init(void)
{
	pr_info("TALVORO Init.\n");
	// Clients that already match may be probed during this call. An error returned here makes the
	// module load fail.
	return i2c_add_driver(&talvoro_driver);
}
module_init(talvoro_init);

static void __exit talvoro_exit(void)
{
	// Unbinds each bound client, which releases its device-managed resources, before the exit
	// message is printed.
	i2c_del_driver(&talvoro_driver);
	pr_alert("TALVORO Exit.\n");
}
module_exit(talvoro_exit);

MODULE_DESCRIPTION("talvoro - module for the talvoro key switch and sounder controller.");
MODULE_LICENSE("GPL");
