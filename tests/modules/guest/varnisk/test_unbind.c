// SPDX-License-Identifier: GPL-2.0
/*
 * test_unbind.c - varnisk unbound while every node is open and the capture
 * node streams: each use is ENODEV, closing is clean, binding again gives
 * working nodes. Also prints the table rebuild and frame times.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <linux/videodev2.h>

#include "guestunbind.h"
#include "varnisk_uapi.h"

// Keeps the varnisk nodes open and the capture node streaming while the driver is taken away, then
// brought back. main blocks the two signals, registers for them, times the table rebuild, starts
// the stream and unbinds; the old descriptors and one old frame mapping are then used again on
// purpose. The old descriptors are closed before the rebind, so the second half tests fresh opens.
// The stream and the unbind depend on the opens at the top, so a failure there ends the test
// early.
#define CLEAR_ATTR "/sys/bus/platform/devices/varnisk/clear_sl_mem"
#define NBUF 16

// Monotonic time in nanoseconds, so a change of the wall clock cannot distort the measured rebuild
// time.
static uint64_t now_ns(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (uint64_t)ts.tv_sec * 1000000000ull + ts.tv_nsec;
}

static int find_video(void)
{
	char path[64], name[16];
	int i, fd;

	for (i = 0; i < 8; i++) {
		snprintf(path, sizeof(path), "/sys/class/video4linux/video%d/name", i);
		memset(name, 0, sizeof(name));
		fd = open(path, O_RDONLY);
		if (fd < 0)
			continue;
		// Exactly seven bytes are read, so the newline sysfs adds is never compared, and a longer
		// name starting with "varnisk" matches too. The result is the descriptor of the device
		// node, or -1 if its open fails.
		if (read(fd, name, 7) == 7 && !strncmp(name, "varnisk", 7)) {
			close(fd);
			snprintf(path, sizeof(path), "/dev/video%d", i);
			return open(path, O_RDWR);
		}
		close(fd);
	}
	return -1;
}

/* Rebuild time of the full-screen tables, the best of three. */
static void time_rebuild(int wcfgfd)
{
	uint64_t best = ~0ull, t;
	int i;

	for (i = 0; i < 3; i++) {
		t = now_ns();
		if (ioctl(wcfgfd, WCFG_UPDATE_IOCTL, 0) != 0)
			return;
		// t is reused: first the start time, then the time taken. The best of three drops runs
		// that were slowed by other load in the guest.
		t = now_ns() - t;
		if (t < best)
			best = t;
	}
	printf("# varnisk table rebuild: %llu us\n", (unsigned long long)(best / 1000));
}

/* Starts streaming with NBUF mapped buffers; returns 0 once frames arrive. */
static int start_stream(int vfd, void *maps[NBUF], size_t *len)
{
	struct v4l2_requestbuffers rb = { .count = NBUF, .type = V4L2_BUF_TYPE_VIDEO_CAPTURE,
					  .memory = V4L2_MEMORY_MMAP };
	enum v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
	uint64_t first = 0, last = 0;
	unsigned int i;

	// The driver may grant another count than asked. Fewer than NBUF is a failure, because the
	// loop below indexes all of them.
	if (ioctl(vfd, VIDIOC_REQBUFS, &rb) != 0 || rb.count < NBUF)
		return -1;
	for (i = 0; i < NBUF; i++) {
		struct v4l2_buffer b = { .index = i, .type = type, .memory = V4L2_MEMORY_MMAP };

		if (ioctl(vfd, VIDIOC_QUERYBUF, &b) != 0)
			return -1;
		*len = b.length;
		maps[i] = mmap(NULL, b.length, PROT_READ, MAP_SHARED, vfd, b.m.offset);
		if (maps[i] == MAP_FAILED || ioctl(vfd, VIDIOC_QBUF, &b) != 0)
			return -1;
	}
	if (ioctl(vfd, VIDIOC_STREAMON, &type) != 0)
		return -1;
	for (i = 0; i < 5; i++) {
		struct v4l2_buffer b = { .type = type, .memory = V4L2_MEMORY_MMAP };
		struct pollfd p = { vfd, POLLIN, 0 };
		uint64_t ts;

		if (poll(&p, 1, 5000) != 1 || ioctl(vfd, VIDIOC_DQBUF, &b) != 0)
			return -1;
		// The time stamp becomes nanoseconds. first is taken at frame 1 and last ends at frame 4,
		// three periods apart, so dividing by 3000 gives microseconds per frame: 99000000 ns /
		// 3000 = 33000 us.
		ts = (uint64_t)b.timestamp.tv_sec * 1000000000ull + b.timestamp.tv_usec * 1000ull;
		if (i == 1)
			first = ts;
		last = ts;
		// The buffer goes straight back, so the queue stays full and the unbind meets a stream
		// that is still running.
		ioctl(vfd, VIDIOC_QBUF, &b);
	}
	printf("# varnisk simulated frame period: %llu us (irq_time 33000 us)\n",
	       (unsigned long long)((last - first) / 3000));
	return 0;
}

int main(void)
{
	struct v4l2_capability cap;
	struct v4l2_buffer b = { .type = V4L2_BUF_TYPE_VIDEO_CAPTURE, .memory = V4L2_MEMORY_MMAP };
	void *maps[NBUF] = { 0 }, *p;
	int pl, zbt, wcfg, vfd, ok, i;
	size_t len = 0;
	uint32_t v = 0;
	sigset_t set;

	gc_init("varnisk_unbind_watchdog", 60);
	sigemptyset(&set);
	sigaddset(&set, SIGUSR1);
	sigaddset(&set, SIGUSR2);
	// SIGUSR1 and SIGUSR2 end a process by default. They must be blocked before
	// REGISTER_TASK_IOCTL makes this task their receiver.
	sigprocmask(SIG_BLOCK, &set, NULL);

	pl = open("/dev/varnisk_pl", O_RDWR);
	zbt = open("/dev/varnisk_zbt", O_RDWR);
	wcfg = open("/dev/varnisk_wcfg", O_RDWR);
	vfd = find_video();
	if (!gc_check(pl >= 0 && zbt >= 0 && wcfg >= 0 && vfd >= 0, "varnisk_unbind_open", "%s",
		      strerror(errno)))
		return gc_exit_status();
	GC_EXPECT_OK("varnisk_unbind_register_task", ioctl(pl, REGISTER_TASK_IOCTL, 0));
	time_rebuild(wcfg);
	ok = gc_check(start_stream(vfd, maps, &len) == 0, "varnisk_unbind_streaming", "%s",
		      strerror(errno));

	if (gu_unbind("varnisk", "varnisk", "varnisk", "/dev/varnisk_pl")) {
		GC_EXPECT_ERRNO("varnisk_unbound_pl_ioctl", ioctl(pl, IP_MEM_SIZE_IOCTL, &v), ENODEV);
		// A new mapping on an old descriptor: the node is gone, yet its mmap handler can still be
		// reached through the open file.
		p = mmap(NULL, 4096, PROT_READ, MAP_SHARED, pl, 0);
		GC_EXPECT_ERRNO("varnisk_unbound_pl_mmap", p == MAP_FAILED ? -1 : 0, ENODEV);
		p = mmap(NULL, 4096, PROT_READ, MAP_SHARED, zbt, 0);
		GC_EXPECT_ERRNO("varnisk_unbound_zbt_mmap", p == MAP_FAILED ? -1 : 0, ENODEV);
		GC_EXPECT_ERRNO("varnisk_unbound_wcfg_update", ioctl(wcfg, WCFG_UPDATE_IOCTL, 0),
				ENODEV);
		p = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, wcfg, 0);
		GC_EXPECT_ERRNO("varnisk_unbound_wcfg_mmap", p == MAP_FAILED ? -1 : 0, ENODEV);
		GC_EXPECT_ERRNO("varnisk_unbound_querycap", ioctl(vfd, VIDIOC_QUERYCAP, &cap),
				ENODEV);
		GC_EXPECT_ERRNO("varnisk_unbound_dqbuf", ioctl(vfd, VIDIOC_DQBUF, &b), ENODEV);
		gc_check(access(CLEAR_ATTR, F_OK) != 0, "varnisk_unbound_attr_gone", "still there");
		/* a buffer mapped while streaming is still memory (a fault would end the test) */
		if (ok && maps[0])
			v = ((volatile uint32_t *)maps[0])[0];
	}
	// A null entry was never reached by start_stream and MAP_FAILED marks a failed mmap; neither
	// may be unmapped.
	for (i = 0; i < NBUF; i++)
		if (maps[i] && maps[i] != MAP_FAILED)
			munmap(maps[i], len);
	GC_EXPECT_OK("varnisk_unbound_close_streaming", close(vfd));
	GC_EXPECT_OK("varnisk_unbound_close_pl", close(pl));
	GC_EXPECT_OK("varnisk_unbound_close_zbt", close(zbt));
	GC_EXPECT_OK("varnisk_unbound_close_wcfg", close(wcfg));

	if (gu_bind("varnisk", "varnisk", "varnisk", "/dev/varnisk_wcfg")) {
		pl = open("/dev/varnisk_pl", O_RDWR);
		// 0x1000000 is the 16 MiB register space, so the rebound driver has found its resource
		// again.
		gc_check(ioctl(pl, IP_MEM_SIZE_IOCTL, &v) == 0 && v == 0x1000000,
			 "varnisk_rebound_pl_ioctl", "%s, 0x%x", strerror(errno), v);
		close(pl);
		wcfg = open("/dev/varnisk_wcfg", O_RDWR);
		GC_EXPECT_OK("varnisk_rebound_wcfg_update", ioctl(wcfg, WCFG_UPDATE_IOCTL, 0));
		close(wcfg);
		vfd = find_video();
		gc_check(vfd >= 0 && ioctl(vfd, VIDIOC_QUERYCAP, &cap) == 0,
			 "varnisk_rebound_querycap", "%s", strerror(errno));
		if (vfd >= 0)
			close(vfd);
		gc_check(access(CLEAR_ATTR, W_OK) == 0, "varnisk_rebound_attr", "%s",
			 strerror(errno));
	}
	return gc_exit_status();
}
