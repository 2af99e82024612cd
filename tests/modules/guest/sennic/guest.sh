# SPDX-License-Identifier: GPL-2.0
# sennic in the guest: the test board is the IPI mailbox controller and plays the R5_1 firmware.
. /lib/guest-lib.sh
check sennic_board_load insmod /lib/modules-test/sennic_testboard.ko
check sennic_load insmod /lib/modules-test/sennic.ko
check sennic_nodes test -c /dev/sennic_telemetry -a -c /dev/sennic_acqu
./test_sennic
./test_sennic unbind
./test_sennic before_remove
check sennic_unload rmmod sennic
./test_sennic after_remove
reload_loop sennic_reload_ten_times sennic
check sennic_board_unload rmmod sennic_testboard
