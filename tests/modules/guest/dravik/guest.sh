# SPDX-License-Identifier: GPL-2.0
# dravik in the guest: the test board's shared memory holds the ring the R5 would write.
. /lib/guest-lib.sh
check dravik_board_load insmod /lib/modules-test/dravik_testboard.ko
check dravik_load insmod /lib/modules-test/dravik.ko
check dravik_node test -c /dev/dravik
./test_dravik
./test_unbind
check dravik_unload rmmod dravik
reload_loop dravik_reload_ten_times dravik
check dravik_board_unload rmmod dravik_testboard
