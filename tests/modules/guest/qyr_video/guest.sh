# SPDX-License-Identifier: GPL-2.0
# qyr_video in the guest: the test board's shared memory stands in for the video output's registers.
. /lib/guest-lib.sh
check qyr_video_board_load insmod /lib/modules-test/qyr_video_testboard.ko
check qyr_video_load insmod /lib/modules-test/qyr_video.ko
check qyr_video_node test -c /dev/qyr_video
./test_qyr_video
./test_unbind
check qyr_video_unload rmmod qyr_video
reload_loop qyr_video_reload_ten_times qyr_video
check qyr_video_board_unload rmmod qyr_video_testboard
