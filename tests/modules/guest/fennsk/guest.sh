#!/bin/sh
# SPDX-License-Identifier: GPL-2.0
# Charger on i2c-stub (chips at 0x09, and 0x0a with a wrong ChargerSpecInfo);
# the board raises the SMBus alert that i2c-stub cannot.
. /lib/guest-lib.sh
M=/lib/modules-test

kdep_load i2c-dev || exit 0
is_loaded i2c_stub && rmmod i2c_stub
insmod "/lib/kmod/$(tail -n 1 /lib/kdeps/i2c_stub.list)" chip_addr=0x09,0x0a ||
	{ echo "FAIL fennsk_i2c_stub: insmod failed"; exit 0; }
bus=""
for d in /sys/bus/i2c/devices/i2c-*; do
	grep -q "SMBus stub" "$d/name" 2>/dev/null && bus=${d##*/i2c-}
done
[ -n "$bus" ] || { echo "FAIL fennsk_stub_bus: no i2c-stub adapter"; exit 0; }

check fennsk_board_load insmod $M/fennsk_testboard.ko bus=$bus
check fennsk_load insmod $M/fennsk.ko
./test_fennsk "$bus"
check fennsk_unload rmmod fennsk
reload_loop fennsk_reload_ten_times fennsk
check fennsk_board_unload rmmod fennsk_testboard
rmmod i2c_stub
