/* SPDX-License-Identifier: GPL-2.0 */
/* i2cdev_util.h - i2c-dev and sysfs helpers for the SMBus chip guest tests */
#ifndef I2CDEV_UTIL_H
#define I2CDEV_UTIL_H

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <linux/i2c.h>
#include <linux/i2c-dev.h>

/* Opens /dev/i2c-<bus> aimed at 'addr', even while a driver holds it. */
static inline int iu_open(int bus, int addr)
{
	char path[32];
	int fd;

	snprintf(path, sizeof(path), "/dev/i2c-%d", bus);
	fd = open(path, O_RDWR);
	if (fd < 0)
		return -1;
	if (ioctl(fd, I2C_SLAVE_FORCE, addr) < 0) {
		close(fd);
		return -1;
	}
	return fd;
}

static inline int iu_smbus(int fd, char rw, unsigned char cmd, int size,
			   union i2c_smbus_data *data)
{
	struct i2c_smbus_ioctl_data args = { rw, cmd, size, data };

	return ioctl(fd, I2C_SMBUS, &args);
}

static inline int iu_write_word(int fd, unsigned char cmd, unsigned int val)
{
	union i2c_smbus_data d;

	d.word = (unsigned short)val;
	return iu_smbus(fd, I2C_SMBUS_WRITE, cmd, I2C_SMBUS_WORD_DATA, &d);
}

static inline int iu_read_word(int fd, unsigned char cmd)
{
	union i2c_smbus_data d;

	if (iu_smbus(fd, I2C_SMBUS_READ, cmd, I2C_SMBUS_WORD_DATA, &d) < 0)
		return -1;
	return d.word;
}

static inline int iu_write_block(int fd, unsigned char cmd, const char *bytes, int len)
{
	union i2c_smbus_data d;

	d.block[0] = (unsigned char)len;
	memcpy(&d.block[1], bytes, (size_t)len);
	return iu_smbus(fd, I2C_SMBUS_WRITE, cmd, I2C_SMBUS_BLOCK_DATA, &d);
}

/* Reads a sysfs file into buf; returns the length or -errno. */
static inline int iu_read_file(const char *path, char *buf, size_t size)
{
	int fd = open(path, O_RDONLY);
	ssize_t n;

	if (fd < 0)
		return -errno;
	n = read(fd, buf, size - 1);
	if (n < 0) {
		int e = errno;

		close(fd);
		return -e;
	}
	buf[n] = '\0';
	close(fd);
	return (int)n;
}

/* Writes text in one write(); returns 0 or -errno (of the open or the write). */
static inline int iu_write_file(const char *path, const char *text)
{
	int fd = open(path, O_WRONLY);
	ssize_t n;
	int e;

	if (fd < 0)
		return -errno;
	n = write(fd, text, strlen(text));
	e = errno;
	close(fd);
	if (n < 0)
		return -e;
	return n == (ssize_t)strlen(text) ? 0 : -EIO;
}

static inline int iu_exists(const char *path)
{
	struct stat st;

	return stat(path, &st) == 0;
}

/* Permission bits of a file, or -1. */
static inline int iu_mode(const char *path)
{
	struct stat st;

	if (stat(path, &st) != 0)
		return -1;
	return (int)(st.st_mode & 07777);
}

/* Instantiates or deletes a client through the adapter's sysfs files. */
static inline int iu_new_device(int bus, const char *name, int addr)
{
	char path[96], text[48];

	snprintf(path, sizeof(path), "/sys/bus/i2c/devices/i2c-%d/new_device", bus);
	snprintf(text, sizeof(text), "%s 0x%02x\n", name, addr);
	return iu_write_file(path, text);
}

static inline int iu_delete_device(int bus, int addr)
{
	char path[96], text[16];

	snprintf(path, sizeof(path), "/sys/bus/i2c/devices/i2c-%d/delete_device", bus);
	snprintf(text, sizeof(text), "0x%02x\n", addr);
	return iu_write_file(path, text);
}

/* Path of a client's sysfs file: /sys/bus/i2c/devices/<bus>-<addr>/<file>. */
static inline void iu_client_path(char *out, size_t size, int bus, int addr, const char *file)
{
	snprintf(out, size, "/sys/bus/i2c/devices/%d-%04x/%s", bus, addr, file);
}

/* Whether the kernel log holds a record containing 'text'. */
static inline int iu_kmsg_has(const char *text)
{
	char rec[1024];
	int fd = open("/dev/kmsg", O_RDONLY | O_NONBLOCK);
	ssize_t n;
	int found = 0;

	if (fd < 0)
		return 0;
	/* EPIPE: records were overwritten while reading; go on with the rest. */
	while ((n = read(fd, rec, sizeof(rec) - 1)) > 0 || (n < 0 && errno == EPIPE)) {
		if (n <= 0)
			continue;
		rec[n] = '\0';
		if (strstr(rec, text))
			found = 1;
	}
	close(fd);
	return found;
}

#endif /* I2CDEV_UTIL_H */
