#!/bin/sh
# SPDX-License-Identifier: GPL-2.0
# Trackpad on the board's emulated SPI controller (working chip at cs 0,
# too-fast clock at cs 1, wrong version at cs 2).
. /lib/guest-lib.sh
M=/lib/modules-test

kdep_load evdev || exit 0
check ulmaro_load insmod $M/ulmaro.ko
check ulmaro_board_load insmod $M/ulmaro_testboard.ko
./test_ulmaro
check ulmaro_unload rmmod ulmaro
reload_loop ulmaro_reload_ten_times ulmaro
check ulmaro_board_unload rmmod ulmaro_testboard
