#!/bin/sh
# SPDX-License-Identifier: GPL-2.0
# Gas gauge on i2c-stub: the chip's SBS words are preloaded through i2c-dev,
# the board module provides the battlow GPIO, the client is bound through
# new_device.
. /lib/guest-lib.sh
M=/lib/modules-test

kdep_load i2c-dev || exit 0
# i2c-stub needs its parameters: a chip at 0x0b and SMBus block data
# (0x0fff0008 = byte, word, block, i2c-block, PEC).
is_loaded i2c_stub && rmmod i2c_stub
insmod "/lib/kmod/$(tail -n 1 /lib/kdeps/i2c_stub.list)" chip_addr=0x0b functionality=0x0fff0008 ||
	{ echo "FAIL brenvik_i2c_stub: insmod failed"; exit 0; }
bus=""
for d in /sys/bus/i2c/devices/i2c-*; do
	grep -q "SMBus stub" "$d/name" 2>/dev/null && bus=${d##*/i2c-}
done
[ -n "$bus" ] || { echo "FAIL brenvik_stub_bus: no i2c-stub adapter"; exit 0; }

check brenvik_board_load insmod $M/brenvik_testboard.ko bus=$bus
check brenvik_load insmod $M/brenvik.ko
./test_brenvik "$bus"
check brenvik_unload rmmod brenvik
reload_loop brenvik_reload_ten_times brenvik
check brenvik_board_unload rmmod brenvik_testboard
rmmod i2c_stub
