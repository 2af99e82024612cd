// SPDX-License-Identifier: GPL-2.0
/* ulmaro_testboard.c - guest board for the trackpad: emulated SPI controller */
#include <linux/debugfs.h>
#include <linux/fs.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/platform_device.h>
#include <linux/spi/spi.h>
#include <linux/uaccess.h>

#include "../../common/guestboard.h"

/*
 * An SPI controller "ulmaro-tb" with three trackpads answering the driver's
 * 4-byte frames (0xa0|reg read: value in the fourth byte; 0x80|reg, val
 * write):
 *   cs 0: 2 MHz, version 7 - the working trackpad, with an interrupt
 *   cs 1: 2000001 Hz       - above the trackpad's clock limit
 *   cs 2: 1 MHz, version 6 - wrong version
 *
 * debugfs ulmaro_tb/:
 *   bus_num  the controller's bus number (devices are spi<bus>.<cs>)
 *   packet   write "flags dx dy" in hex: loads registers 16..18 of cs 0
 *            and fires its interrupt
 *   log      read: the register writes to cs 0 since the last read, as
 *            "rr=vv" pairs in hex on one line; reading clears it
 */
#define TB_NCS		3
#define TB_NREGS	32
#define TB_LOG_LEN	64

static const struct {
	u32 max_hz;
	u8 version;
} tb_chips[TB_NCS] = {
	{ 2000000, 7 }, { 2000001, 7 }, { 1000000, 6 },
};

static struct {
	struct mutex lock;
	u8 regs[TB_NCS][TB_NREGS];
	u8 log[TB_LOG_LEN][2];
	unsigned int log_n;
} tb = { .lock = __MUTEX_INITIALIZER(tb.lock) };

static struct platform_device *tb_pdev;
static struct spi_controller *tb_ctlr;
static struct spi_device *tb_spi[TB_NCS];
static int tb_irq[TB_NCS];
static struct dentry *tb_dir;
static u32 tb_bus_num;

static int tb_transfer_one(struct spi_controller *ctlr, struct spi_device *spi,
			   struct spi_transfer *xfer)
{
	unsigned int cs = spi->chip_select;
	const u8 *tx = xfer->tx_buf;
	u8 *rx = xfer->rx_buf;
	u8 frame[4], reg;

	if (cs >= TB_NCS || xfer->len != 4 || !tx)
		return -EINVAL;
	memcpy(frame, tx, 4);	/* tx and rx may be the same buffer */
	reg = frame[0] & 0x1f;
	mutex_lock(&tb.lock);
	if ((frame[0] & 0xe0) == 0xa0) {
		frame[3] = tb.regs[cs][reg];
	} else if ((frame[0] & 0xe0) == 0x80) {
		tb.regs[cs][reg] = frame[1];
		if (cs == 0 && tb.log_n < TB_LOG_LEN) {
			tb.log[tb.log_n][0] = reg;
			tb.log[tb.log_n][1] = frame[1];
			tb.log_n++;
		}
	}
	mutex_unlock(&tb.lock);
	if (rx)
		memcpy(rx, frame, 4);
	return 0;
}

static ssize_t tb_packet_write(struct file *file, const char __user *ubuf, size_t count,
			       loff_t *ppos)
{
	unsigned int flags, dx, dy;
	char buf[32];

	if (count >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, count))
		return -EFAULT;
	buf[count] = '\0';
	if (sscanf(buf, "%x %x %x", &flags, &dx, &dy) != 3 || flags > 0xff || dx > 0xff ||
	    dy > 0xff)
		return -EINVAL;
	mutex_lock(&tb.lock);
	tb.regs[0][16] = flags;
	tb.regs[0][17] = dx;
	tb.regs[0][18] = dy;
	mutex_unlock(&tb.lock);
	gb_irq_fire(tb_irq[0]);
	return count;
}

static const struct file_operations tb_packet_fops = {
	.owner = THIS_MODULE,
	.write = tb_packet_write,
};

static ssize_t tb_log_read(struct file *file, char __user *ubuf, size_t count, loff_t *ppos)
{
	char buf[TB_LOG_LEN * 6 + 2];
	unsigned int i;
	int n = 0;

	if (*ppos)
		return 0;
	mutex_lock(&tb.lock);
	for (i = 0; i < tb.log_n; i++)
		n += scnprintf(buf + n, sizeof(buf) - n, "%s%02x=%02x", i ? " " : "",
			       tb.log[i][0], tb.log[i][1]);
	tb.log_n = 0;
	mutex_unlock(&tb.lock);
	n += scnprintf(buf + n, sizeof(buf) - n, "\n");
	return simple_read_from_buffer(ubuf, count, ppos, buf, n);
}

static const struct file_operations tb_log_fops = {
	.owner = THIS_MODULE,
	.read = tb_log_read,
};

static void tb_cleanup(void)
{
	int cs;

	debugfs_remove_recursive(tb_dir);
	for (cs = TB_NCS - 1; cs >= 0; cs--)
		if (tb_spi[cs])
			spi_unregister_device(tb_spi[cs]);
	if (tb_ctlr)
		spi_unregister_controller(tb_ctlr);
	for (cs = 0; cs < TB_NCS; cs++)
		gb_irq_free(tb_irq[cs]);
	if (tb_pdev)
		platform_device_unregister(tb_pdev);
}

static int __init tb_init(void)
{
	struct spi_board_info info = {};
	struct spi_controller *ctlr;
	int cs, ret;

	tb_pdev = platform_device_register_simple("ulmaro-tb", -1, NULL, 0);
	if (IS_ERR(tb_pdev))
		return PTR_ERR(tb_pdev);
	for (cs = 0; cs < TB_NCS; cs++) {
		tb.regs[cs][0] = tb_chips[cs].version;
		tb_irq[cs] = gb_irq_alloc();
		if (tb_irq[cs] < 0) {
			ret = tb_irq[cs];
			tb_irq[cs] = 0;
			goto err;
		}
	}

	ctlr = spi_alloc_master(&tb_pdev->dev, 0);
	if (!ctlr) {
		ret = -ENOMEM;
		goto err;
	}
	ctlr->bus_num = -1;
	ctlr->num_chipselect = TB_NCS;
	ctlr->bits_per_word_mask = SPI_BPW_MASK(8);
	ctlr->transfer_one = tb_transfer_one;
	ret = spi_register_controller(ctlr);
	if (ret) {
		spi_controller_put(ctlr);
		goto err;
	}
	tb_ctlr = ctlr;
	tb_bus_num = ctlr->bus_num;

	for (cs = 0; cs < TB_NCS; cs++) {
		memset(&info, 0, sizeof(info));
		strscpy(info.modalias, "ulmaro", sizeof(info.modalias));
		info.max_speed_hz = tb_chips[cs].max_hz;
		info.chip_select = cs;
		info.irq = tb_irq[cs];
		tb_spi[cs] = spi_new_device(ctlr, &info);
		if (!tb_spi[cs]) {
			ret = -ENODEV;
			goto err;
		}
	}

	tb_dir = debugfs_create_dir("ulmaro_tb", NULL);
	debugfs_create_u32("bus_num", 0400, tb_dir, &tb_bus_num);
	debugfs_create_file("packet", 0200, tb_dir, NULL, &tb_packet_fops);
	debugfs_create_file("log", 0400, tb_dir, NULL, &tb_log_fops);
	return 0;

err:
	tb_cleanup();
	return ret;
}
module_init(tb_init);

static void __exit tb_exit(void)
{
	tb_cleanup();
}
module_exit(tb_exit);

MODULE_DESCRIPTION("guest test board for the ulmaro trackpad");
MODULE_LICENSE("GPL");
