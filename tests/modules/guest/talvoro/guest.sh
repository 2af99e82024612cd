#!/bin/sh
# SPDX-License-Identifier: GPL-2.0
# Key switch and sounder on the board's emulated controller bus: key FIFO,
# interrupt and key table (software node) come from talvoro_testboard.
. /lib/guest-lib.sh
M=/lib/modules-test

kdep_load evdev || exit 0
check talvoro_load insmod $M/talvoro.ko
check talvoro_board_load insmod $M/talvoro_testboard.ko
./test_talvoro
check talvoro_unload rmmod talvoro
reload_loop talvoro_reload_ten_times talvoro
check talvoro_board_unload rmmod talvoro_testboard
