// SPDX-License-Identifier: GPL-2.0
/* talvoro_testboard.c - guest board for the key switch: emulated controller bus */
#include <linux/debugfs.h>
#include <linux/fs.h>
#include <linux/i2c.h>
#include <linux/input-event-codes.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/property.h>
#include <linux/slab.h>
#include <linux/uaccess.h>

#include "../../common/guestboard.h"

/*
 * i2c-stub cannot play a key FIFO (register 0 must return a new entry per
 * read), so this board brings its own SMBus adapter "talvoro-tb" with the
 * controller at 0x38 (keyboard registers 0..7, a FIFO behind register 0),
 * its tone register at 0x39 and a responding chip at 0x3a. The keyboard
 * client gets a software node with the key table and a board interrupt.
 *
 * debugfs talvoro_tb/:
 *   fifo        write hex bytes ("42 03"): queued, then the interrupt fires
 *   regs        read: "r1..r7 tone" in hex, one line
 *   stuck       u8: non-zero makes register 0 never read 0 (FIFO stuck)
 *   fail_reads  u8: non-zero makes every read at 0x38 fail with -EIO
 */
#define TB_KB	0x38
#define TB_SND	0x39
#define TB_OTHER 0x3a
#define TB_FIFO_LEN 32

struct tb_state {
	struct mutex lock;
	u8 regs[8];
	u8 tone;
	u8 fifo[TB_FIFO_LEN];
	unsigned int fifo_n;
	u8 stuck;
	u8 fail_reads;
};

static struct tb_state tb = { .lock = __MUTEX_INITIALIZER(tb.lock) };
static struct i2c_adapter tb_adap;
static struct i2c_client *tb_kb_client, *tb_snd_client;
static struct dentry *tb_dir;
static int tb_irq;

static const struct property_entry tb_kb_props[] = {
	PROPERTY_ENTRY_U32("ports-enable", 5),
	PROPERTY_ENTRY_BOOL("autorepeat"),
	PROPERTY_ENTRY_U32("autorepeat-delay", 7),
	PROPERTY_ENTRY_U32("autorepeat-rate", 7),
	PROPERTY_ENTRY_BOOL("key-en"),
	PROPERTY_ENTRY_U32("key-hz", 2000),
	{ }
};
static const struct software_node tb_kb_node = {
	.name = "talvoro-kb",
	.properties = tb_kb_props,
};

#define TB_KEY(_n, _code, _id) \
	static const struct property_entry tb_key##_n##_props[] = { \
		PROPERTY_ENTRY_U32("linux,code", _code), \
		PROPERTY_ENTRY_U32("key-id", _id), \
		{ } \
	}; \
	static const struct software_node tb_key##_n = \
		{ .name = "key" #_n, .properties = tb_key##_n##_props, .parent = &tb_kb_node }

/* Two keys share id 0x01; 0x42 carries the FIFO's "more entries" bit. */
TB_KEY(0, KEY_F1, 0x01);
TB_KEY(1, KEY_ENTER, 0x01);
TB_KEY(2, KEY_ESC, 0x42);
TB_KEY(3, KEY_F2, 0x03);

static const struct software_node *tb_nodes[] = {
	&tb_kb_node, &tb_key0, &tb_key1, &tb_key2, &tb_key3, NULL
};

static int tb_read(u16 addr, u8 reg)
{
	int val;

	if (addr == TB_KB && tb.fail_reads)
		return -EIO;
	if (addr == TB_SND)
		return reg == 0 ? tb.tone : 0;
	if (addr != TB_KB)
		return 0;
	if (reg >= ARRAY_SIZE(tb.regs))
		return 0;
	if (reg != 0)
		return tb.regs[reg];
	if (tb.stuck)
		return 0x01;
	if (!tb.fifo_n)
		return 0;
	val = tb.fifo[0];
	memmove(tb.fifo, tb.fifo + 1, --tb.fifo_n);
	return val;
}

static void tb_write(u16 addr, u8 reg, u8 val)
{
	if (addr == TB_SND && reg == 0)
		tb.tone = val;
	else if (addr == TB_KB && reg < ARRAY_SIZE(tb.regs))
		tb.regs[reg] = val;
}

static int tb_xfer(struct i2c_adapter *adap, u16 addr, unsigned short flags, char rw,
		   u8 command, int size, union i2c_smbus_data *data)
{
	int ret = 0;

	if (addr != TB_KB && addr != TB_SND && addr != TB_OTHER)
		return -ENXIO;
	mutex_lock(&tb.lock);
	switch (size) {
	case I2C_SMBUS_QUICK:
		break;
	case I2C_SMBUS_BYTE_DATA:
		if (rw == I2C_SMBUS_WRITE) {
			tb_write(addr, command, data->byte);
		} else {
			ret = tb_read(addr, command);
			if (ret >= 0) {
				data->byte = ret;
				ret = 0;
			}
		}
		break;
	default:
		ret = -EOPNOTSUPP;
		break;
	}
	mutex_unlock(&tb.lock);
	return ret;
}

static u32 tb_func(struct i2c_adapter *adap)
{
	return I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_BYTE_DATA;
}

static const struct i2c_algorithm tb_algo = {
	.smbus_xfer = tb_xfer,
	.functionality = tb_func,
};

static ssize_t tb_fifo_write(struct file *file, const char __user *ubuf, size_t count,
			     loff_t *ppos)
{
	char buf[128], *p, *tok;
	unsigned int v;

	if (count >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, count))
		return -EFAULT;
	buf[count] = '\0';
	p = buf;
	mutex_lock(&tb.lock);
	while ((tok = strsep(&p, "\n ")) != NULL) {
		if (!*tok)
			continue;
		if (kstrtouint(tok, 16, &v) || v > 0xff || tb.fifo_n >= TB_FIFO_LEN) {
			mutex_unlock(&tb.lock);
			return -EINVAL;
		}
		tb.fifo[tb.fifo_n++] = v;
	}
	mutex_unlock(&tb.lock);
	gb_irq_fire(tb_irq);
	return count;
}

static const struct file_operations tb_fifo_fops = {
	.owner = THIS_MODULE,
	.write = tb_fifo_write,
};

static ssize_t tb_regs_read(struct file *file, char __user *ubuf, size_t count,
			    loff_t *ppos)
{
	char buf[64];
	int n;

	mutex_lock(&tb.lock);
	n = scnprintf(buf, sizeof(buf), "%02x %02x %02x %02x %02x %02x %02x %02x\n",
		      tb.regs[1], tb.regs[2], tb.regs[3], tb.regs[4], tb.regs[5],
		      tb.regs[6], tb.regs[7], tb.tone);
	mutex_unlock(&tb.lock);
	return simple_read_from_buffer(ubuf, count, ppos, buf, n);
}

static const struct file_operations tb_regs_fops = {
	.owner = THIS_MODULE,
	.read = tb_regs_read,
};

static int __init tb_init(void)
{
	struct i2c_board_info info = {};
	int ret;

	tb_irq = gb_irq_alloc();
	if (tb_irq < 0)
		return tb_irq;
	ret = software_node_register_node_group(tb_nodes);
	if (ret)
		goto err_irq;

	tb_adap.owner = THIS_MODULE;
	tb_adap.algo = &tb_algo;
	strscpy(tb_adap.name, "talvoro-tb", sizeof(tb_adap.name));
	ret = i2c_add_adapter(&tb_adap);
	if (ret)
		goto err_nodes;

	strscpy(info.type, "talvoro", sizeof(info.type));
	info.addr = TB_KB;
	info.irq = tb_irq;
	info.swnode = &tb_kb_node;
	tb_kb_client = i2c_new_client_device(&tb_adap, &info);
	if (IS_ERR(tb_kb_client)) {
		ret = PTR_ERR(tb_kb_client);
		goto err_adap;
	}
	memset(&info, 0, sizeof(info));
	strscpy(info.type, "talvoro-sounder", sizeof(info.type));
	info.addr = TB_SND;
	tb_snd_client = i2c_new_client_device(&tb_adap, &info);
	if (IS_ERR(tb_snd_client)) {
		ret = PTR_ERR(tb_snd_client);
		goto err_kb;
	}

	tb_dir = debugfs_create_dir("talvoro_tb", NULL);
	debugfs_create_file("fifo", 0200, tb_dir, NULL, &tb_fifo_fops);
	debugfs_create_file("regs", 0400, tb_dir, NULL, &tb_regs_fops);
	debugfs_create_u8("stuck", 0600, tb_dir, &tb.stuck);
	debugfs_create_u8("fail_reads", 0600, tb_dir, &tb.fail_reads);
	return 0;

err_kb:
	i2c_unregister_device(tb_kb_client);
err_adap:
	i2c_del_adapter(&tb_adap);
err_nodes:
	software_node_unregister_node_group(tb_nodes);
err_irq:
	gb_irq_free(tb_irq);
	return ret;
}
module_init(tb_init);

static void __exit tb_exit(void)
{
	debugfs_remove_recursive(tb_dir);
	i2c_unregister_device(tb_snd_client);
	i2c_unregister_device(tb_kb_client);
	i2c_del_adapter(&tb_adap);
	software_node_unregister_node_group(tb_nodes);
	gb_irq_free(tb_irq);
}
module_exit(tb_exit);

MODULE_DESCRIPTION("guest test board for the talvoro key switch and sounder");
MODULE_LICENSE("GPL");
