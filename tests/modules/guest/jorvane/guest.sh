# SPDX-License-Identifier: GPL-2.0
# jorvane in the guest: the test board's register stands in for the bitstream's time stamp.
. /lib/guest-lib.sh
check jorvane_board_load insmod /lib/modules-test/jorvane_testboard.ko
check jorvane_load insmod /lib/modules-test/jorvane.ko
check jorvane_node test -c /dev/jorvane
./test_jorvane
./test_unbind
check jorvane_unload rmmod jorvane
reload_loop jorvane_reload_ten_times jorvane
check jorvane_board_unload rmmod jorvane_testboard
