#!/bin/sh
# SPDX-License-Identifier: GPL-2.0
# Assembles the guest's initramfs: busybox, init, every module's guest.sh with
# its static test programs, our .ko files and the in-kernel Debian modules
# each module names in its "kdeps" file (with their dependencies).
# Usage: make-initramfs.sh <kernel-root> <ko-dir> <work-dir> <out.cpio.gz>
set -eu

kroot=${1:?kernel root}
kodir=${2:?ko dir}
work=${3:?work dir}
outfile=${4:?output}
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
abi=$(ls "$kroot/lib/modules" | head -n 1)
kmods="$kroot/lib/modules/$abi"

st="$work/initramfs"
rm -rf "$st"
mkdir -p "$st/bin" "$st/sbin" "$st/lib/modules-test" "$st/lib/kmod" "$st/lib/kdeps" \
	"$st/tests" "$st/proc" "$st/sys" "$st/dev" "$st/tmp" "$st/etc"

bb=$(command -v busybox)
cp "$bb" "$st/bin/busybox"
for app in $("$bb" --list); do
	[ "$app" = busybox ] && continue
	ln -sf busybox "$st/bin/$app"
done
cp "$here/init" "$st/init"
chmod 755 "$st/init"
cp "$here/guest-lib.sh" "$st/lib/guest-lib.sh"
for ko in "$kodir"/*.ko; do
	[ -f "$ko" ] && cp "$ko" "$st/lib/modules-test/"
done

# resolve NAME: prints the modules.dep paths to load for NAME, deps first.
resolve() {
	key=$(echo "$1" | tr - _)
	line=$(awk -v k="$key" -F: '{
		n = $1; sub(".*/", "", n); sub("\\.ko$", "", n); gsub("-", "_", n);
		if (n == k) { print; exit }
	}' "$kmods/modules.dep")
	[ -n "$line" ] || return 1
	self=${line%%:*}
	deps=${line#*:}
	# modules.dep lists dependencies so that loading from the right works.
	for d in $deps; do echo "$d"; done | awk '{ a[NR] = $0 } END { for (i = NR; i > 0; i--) print a[i] }'
	echo "$self"
}

cflags="-static -O2 -Wall -Wextra -I$top/modules -I$here/common"
status=0
for g in "$here"/*/guest.sh; do
	[ -f "$g" ] || continue
	d=$(dirname "$g")
	mod=$(basename "$d")
	t="$st/tests/$mod"
	mkdir -p "$t"
	cp "$g" "$t/guest.sh"
	[ -d "$d/files" ] && cp -a "$d/files/." "$t/"
	extra=""
	if [ -f "$d/extra-sources" ]; then
		for s in $(grep -v '^#' "$d/extra-sources"); do
			extra="$extra $top/$s -I$(dirname "$top/$s")"
		done
	fi
	for c in "$d"/test_*.c; do
		[ -f "$c" ] || continue
		exe=$(basename "$c" .c)
		# shellcheck disable=SC2086
		if ! gcc $cflags -I"$top/modules/$mod" -I"$d" -o "$t/$exe" "$c" $extra; then
			echo "make-initramfs: compiling $c failed" >&2
			status=1
		fi
	done
	if [ -f "$d/kdeps" ]; then
		for name in $(grep -v '^#' "$d/kdeps"); do
			key=$(echo "$name" | tr - _)
			if ! resolve "$name" >"$st/lib/kdeps/$key.list"; then
				echo "make-initramfs: $mod: no in-kernel module $name" >&2
				status=1
				continue
			fi
			while read -r p; do
				mkdir -p "$st/lib/kmod/$(dirname "$p")"
				cp "$kmods/$p" "$st/lib/kmod/$p"
			done <"$st/lib/kdeps/$key.list"
		done
	fi
done

(cd "$st" && find . | cpio -o -H newc --quiet) | gzip -1 >"$outfile"
exit $status
