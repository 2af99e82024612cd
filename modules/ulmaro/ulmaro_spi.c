// SPDX-License-Identifier: GPL-2.0
/* ulmaro_spi.c - ULMARO trackpad SPI bus driver: SPI glue of the trackpad core */
#include <linux/device.h>
#include <linux/err.h>
#include <linux/input.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/of.h>
#include <linux/pm.h>
#include <linux/slab.h>
#include <linux/spi/spi.h>

#include "qm_compat.h"
#include "ulmaro.h"
#include "ulmaro_core.h"

/* The trackpad's SPI interface is specified up to 2 MHz. */
#define ULMARO_SPI_MAX_HZ	2000000
/* The trackpad needs 1 ms after every frame before it takes the next. */
#define ULMARO_SPI_DELAY_US	1000

/*
 * One full-duplex 4-byte frame, the same buffer sent and received. The
 * buffer is allocated per frame so that it is DMA-safe and not shared
 * between the interrupt thread and the enable sequence.
 */
static int ulmaro_spi_xfer(struct spi_device *spi, u8 *frame)
{
	struct spi_transfer xfer = {
		.tx_buf = frame,
		.rx_buf = frame,
		.len = ULMARO_FRAME_LEN,
		.bits_per_word = 8,
		.speed_hz = spi->max_speed_hz,
		.delay = {
			.value = ULMARO_SPI_DELAY_US,
			.unit = SPI_DELAY_UNIT_USECS,
		},
	};

	return spi_sync_transfer(spi, &xfer, 1);
}

static int ulmaro_spi_read(struct device *dev, u8 reg)
{
	struct spi_device *spi = to_spi_device(dev);
	u8 *frame;
	int ret;

	frame = kmalloc(ULMARO_FRAME_LEN, GFP_KERNEL);
	if (!frame)
		return -ENOMEM;
	ulmaro_read_frame(reg, frame);
	ret = ulmaro_spi_xfer(spi, frame);
	if (ret < 0)
		dev_err(dev, "ulmaro_spi_read %x: RX (%x %x %x %x)\n", ULMARO_CMD_READ | reg,
			frame[0], frame[1], frame[2], frame[3]);
	else
		ret = ulmaro_read_value(frame);
	kfree(frame);
	return ret;
}

static int ulmaro_spi_write(struct device *dev, u8 reg, u8 val)
{
	struct spi_device *spi = to_spi_device(dev);
	u8 *frame;
	int ret;

	frame = kmalloc(ULMARO_FRAME_LEN, GFP_KERNEL);
	if (!frame)
		return -ENOMEM;
	ulmaro_write_frame(reg, val, frame);
	ret = ulmaro_spi_xfer(spi, frame);
	if (ret < 0)
		dev_err(dev, "ulmaro_spi_write %x <= %x : TX (%x %x %x %x)\n", reg, val,
			frame[0], frame[1], frame[2], frame[3]);
	kfree(frame);
	return ret;
}

static int ulmaro_spi_multi_read(struct device *dev, u8 first_reg, u8 count, u8 *buf)
{
	dev_err(dev, "TRACKPAD MULTI READ SHOULD NOT BE USED\n");
	return -1;
}

static const struct ulmaro_bus_ops ulmaro_spi_bus_ops = {
	.bustype = BUS_SPI,
	.read = ulmaro_spi_read,
	.multi_read = ulmaro_spi_multi_read,
	.write = ulmaro_spi_write,
};

static void ulmaro_spi_release(void *data)
{
	struct spi_device *spi = data;

	ulmaro_remove(spi_get_drvdata(spi));
	spi_set_drvdata(spi, NULL);
}

static int ulmaro_spi_probe(struct spi_device *spi)
{
	struct ulmaro *ts;
	int err;

	dev_info(&spi->dev, "Inside ulmaro_spi_probe\n");
	if (spi->max_speed_hz > ULMARO_SPI_MAX_HZ) {
		dev_err(&spi->dev, "SPI CLK %d Hz?\n", spi->max_speed_hz);
		return -EINVAL;
	}
	dev_info(&spi->dev, "ulmaro_spi_probe frequency passes.\n");

	spi->bits_per_word = 8;
	err = spi_setup(spi);
	if (err) {
		dev_dbg(&spi->dev, "spi master doesn't support 8 bits/word\n");
		return err;
	}
	dev_info(&spi->dev, "ulmaro_spi_probe setup\n");

	ts = ulmaro_probe(&spi->dev, ULMARO_VERSION, spi->irq, &ulmaro_spi_bus_ops);
	if (IS_ERR(ts))
		return PTR_ERR(ts);
	spi_set_drvdata(spi, ts);
	/* Undone when the device is unbound: the driver has no remove callback. */
	err = devm_add_action_or_reset(&spi->dev, ulmaro_spi_release, spi);
	if (err)
		return err;
	dev_info(&spi->dev, "ulmaro_spi_probe worked\n");
	return 0;
}

static int __maybe_unused ulmaro_spi_suspend(struct device *dev)
{
	ulmaro_suspend(dev_get_drvdata(dev));
	return 0;
}

static int __maybe_unused ulmaro_spi_resume(struct device *dev)
{
	ulmaro_resume(dev_get_drvdata(dev));
	return 0;
}

static SIMPLE_DEV_PM_OPS(ulmaro_spi_pm, ulmaro_spi_suspend, ulmaro_spi_resume);

static const struct spi_device_id ulmaro_spi_id[] = {
	{ "ulmaro", 0 },
	{ }
};
MODULE_DEVICE_TABLE(spi, ulmaro_spi_id);

static const struct of_device_id ulmaro_of_match[] = {
	{ .compatible = "trackpad,ulmaro" },
	{ }
};
MODULE_DEVICE_TABLE(of, ulmaro_of_match);

static struct spi_driver ulmaro_spi_driver = {
	.driver = {
		.name = "ulmaro",
		.of_match_table = ulmaro_of_match,
		.pm = &ulmaro_spi_pm,
		.dev_groups = ulmaro_groups,
	},
	.probe = ulmaro_spi_probe,
	.id_table = ulmaro_spi_id,
};

static int __init ulmaro_init(void)
{
	pr_info("Initializing ulmaro\n");
	return spi_register_driver(&ulmaro_spi_driver);
}
module_init(ulmaro_init);

static void __exit ulmaro_exit(void)
{
	pr_info("Unregistering ulmaro\n");
	spi_unregister_driver(&ulmaro_spi_driver);
}
module_exit(ulmaro_exit);

MODULE_DESCRIPTION("ULMARO trackpad SPI bus driver");
MODULE_LICENSE("GPL");
MODULE_ALIAS("spi:ulmaro");
