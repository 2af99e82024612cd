#!/bin/sh
# SPDX-License-Identifier: GPL-2.0
# Fetches Debian's kernel image of the same ABI as the installed headers into
# a cache directory and unpacks it there (never installs it). Idempotent.
# Usage: fetch-kernel.sh <cachedir>   prints the directory of the unpacked tree
# (vmlinuz at <dir>/boot/vmlinuz-<abi>, modules at <dir>/lib/modules/<abi>).
set -eu

cache=${1:?usage: fetch-kernel.sh <cachedir>}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# The ABI comes from the headers directory name, not from the running kernel.
hdr=$(ls -d /usr/src/linux-headers-*-amd64 2>/dev/null | sort -V | tail -n 1)
[ -n "$hdr" ] || { echo "fetch-kernel: no /usr/src/linux-headers-*-amd64" >&2; exit 1; }
abi=${hdr#/usr/src/linux-headers-}
ver=$(dpkg-query -W -f='${Version}' "linux-headers-$abi" 2>/dev/null || true)

root="$cache/root-$abi"
if [ -f "$root/.unpacked" ]; then
	echo "$root"
	exit 0
fi

debdir="$cache/deb"
mkdir -p "$debdir"
deb=$(ls "$debdir"/linux-image-"$abi"*.deb 2>/dev/null | head -n 1 || true)
if [ -z "$deb" ]; then
	try_download() {
		(
			cd "$debdir"
			for pkg in "linux-image-$abi-unsigned" "linux-image-$abi"; do
				if [ -n "$ver" ] && apt-get download -q "$pkg=$ver" >&2; then
					exit 0
				fi
				if apt-get download -q "$pkg" >&2; then
					exit 0
				fi
			done
			exit 1
		)
	}
	# A fresh machine may have no package lists yet: refresh once and retry.
	if ! try_download; then
		apt-get update -q >&2 || true
		try_download || { echo "fetch-kernel: apt-get download of linux-image-$abi failed" >&2; exit 1; }
	fi
	deb=$(ls "$debdir"/linux-image-"$abi"*.deb | head -n 1)
fi

rm -rf "$root.tmp"
mkdir -p "$root.tmp"
dpkg-deb -x "$deb" "$root.tmp"
[ -f "$root.tmp/boot/vmlinuz-$abi" ] || { echo "fetch-kernel: no vmlinuz in $deb" >&2; exit 1; }
# The package leaves modules.dep to depmod at install time: make it here.
depmod=$(command -v depmod || echo /sbin/depmod)
"$depmod" -b "$root.tmp" "$abi"
[ -f "$root.tmp/lib/modules/$abi/modules.dep" ] || { echo "fetch-kernel: depmod made no modules.dep" >&2; exit 1; }
touch "$root.tmp/.unpacked"
rm -rf "$root"
mv "$root.tmp" "$root"
echo "$root"
