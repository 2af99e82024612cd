#!/bin/sh
# SPDX-License-Identifier: GPL-2.0
# varnisk in the guest: the test board provides the IP windows and the
# interrupt; the driver is loaded twice, with the simulated frame timer
# (default) and with the IP's frame interrupts (simulation=0).
. /lib/guest-lib.sh

kdep_load videobuf2-dma-contig videobuf2-v4l2 v4l2-dv-timings || exit 1

# Boards missing a resource: the probe fails and leaves nothing behind.
for what in sl irq; do
	insmod /lib/modules-test/varnisk_testboard.ko omit=$what
	insmod /lib/modules-test/varnisk.ko
	check varnisk_probe_fails_without_$what test ! -e /dev/varnisk_pl -a ! -e /sys/class/varnisk \
		-a ! -e /sys/bus/platform/drivers/varnisk/varnisk
	check varnisk_unload_after_failed_probe_$what rmmod varnisk
	check varnisk_board_unload_$what rmmod varnisk_testboard
done

check varnisk_board_load insmod /lib/modules-test/varnisk_testboard.ko
check varnisk_load insmod /lib/modules-test/varnisk.ko
check varnisk_nodes test -c /dev/varnisk_pl -a -c /dev/varnisk_zbt -a -c /dev/varnisk_wcfg
./test_varnisk
./test_unbind
check varnisk_unload rmmod varnisk
check varnisk_nodes_gone test ! -e /dev/varnisk_pl -a ! -e /dev/varnisk_zbt -a ! -e /dev/varnisk_wcfg

check varnisk_load_hw insmod /lib/modules-test/varnisk.ko simulation=0
./test_varnisk hw
check varnisk_unload_hw rmmod varnisk
reload_loop varnisk_reload_ten_times varnisk
check varnisk_board_unload rmmod varnisk_testboard
