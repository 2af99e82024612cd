#!/bin/bash
# SPDX-License-Identifier: GPL-2.0
# Boots Debian's kernel in QEMU with the module tests in an initramfs and
# checks the guest's summary line: fails unless it says "N passed, 0 failed"
# with N > 0. QEMU exits 0 even after a guest panic, hence the summary check.
# Usage: run-guest.sh <work-dir> <ko-dir>
set -euo pipefail

work=${1:?work dir}
kodir=${2:?ko dir}
here=$(cd "$(dirname "$0")" && pwd)
limit=${QM_GUEST_TIMEOUT:-300}
mkdir -p "$work"
work=$(cd "$work" && pwd)

if ! ls "$kodir"/*.ko >/dev/null 2>&1; then
	# Run on its own: build the modules first (warnings are the other test's job).
	"$here/build-modules.sh" "$kodir" || true
fi

kroot=$("$here/fetch-kernel.sh" "$work/kernel-guest" | tail -n 1)
abi=$(ls "$kroot/lib/modules" | head -n 1)
"$here/make-initramfs.sh" "$kroot" "$kodir" "$work" "$work/initramfs.cpio.gz"

# Software emulation: on the build machines /dev/kvm opens but a KVM guest
# hangs right after the BIOS, and TCG boots this guest in a few seconds.
# QM_GUEST_KVM=1 tries KVM (falling back to TCG when KVM cannot start).
accel=tcg
if [ "${QM_GUEST_KVM:-0}" = 1 ]; then
	accel=kvm:tcg
fi

rm -f "$work/ivshmem.bin"
set +e
timeout --foreground -k 10 "$limit" qemu-system-x86_64 \
	-machine q35,accel=$accel -smp 2 -m 512 \
	-nographic -nic none -no-reboot \
	-object memory-backend-file,id=qmshm,mem-path="$work/ivshmem.bin",size=128M,share=on \
	-device ivshmem-plain,memdev=qmshm \
	-kernel "$kroot/boot/vmlinuz-$abi" -initrd "$work/initramfs.cpio.gz" \
	-append "console=ttyS0 panic=-1 quiet" </dev/null 2>&1 | tr -d '\r' | tee "$work/console.log"
rc=${PIPESTATUS[0]}
set -e
rm -f "$work/ivshmem.bin"

if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
	echo "run-guest: QEMU did not finish within $limit s" >&2
	exit 1
fi
summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$work/console.log" | tail -n 1 || true)
if [ -z "$summary" ]; then
	echo "run-guest: no summary line from the guest (qemu exit $rc)" >&2
	exit 1
fi
n=${summary%% passed*}
m=${summary#*, }
m=${m%% failed*}
if [ "$m" -ne 0 ] || [ "$n" -eq 0 ]; then
	echo "run-guest: guest reported: $summary" >&2
	exit 1
fi
echo "run-guest: guest reported: $summary"
