# SPDX-License-Identifier: GPL-2.0
# yselt in the guest, once per NV12 layout: none, at the IP's start, elsewhere.
. /lib/guest-lib.sh
for mode in 0 1 2; do
	check yselt_board_load_$mode insmod /lib/modules-test/yselt_testboard.ko nv12=$mode
	check yselt_load_$mode insmod /lib/modules-test/yselt.ko
	./test_yselt $mode
	[ "$mode" = 1 ] && ./test_unbind
	check yselt_unload_$mode rmmod yselt
	check yselt_board_unload_$mode rmmod yselt_testboard
done
check yselt_board_load_reload insmod /lib/modules-test/yselt_testboard.ko
reload_loop yselt_reload_ten_times yselt
check yselt_board_unload_reload rmmod yselt_testboard
