#!/bin/sh
# SPDX-License-Identifier: GPL-2.0
# Builds every out-of-tree module of the tree (each modules/<mod>/ and each
# tests/modules/guest/<mod>/board/ that has a Kbuild file) with W=1 against
# the installed Debian headers, and copies the .ko files to <outdir>.
# The sources are copied into <outdir>/src first: Kbuild writes its objects
# next to the sources and the checkout must stay clean. Every build starts
# from a fresh copy, so each run sees every warning again.
# Fails when a build fails or when any warning appears in its output.
# Usage: build-modules.sh <outdir>
set -eu

# Internal: build one module directory into its log (run in parallel below).
if [ "${1:-}" = "--one" ]; then
	make -C "$2" M="$3" W=1 modules >"$4" 2>&1 && echo ok >"$4.status" || echo failed >"$4.status"
	exit 0
fi

out=${1:?usage: build-modules.sh <outdir>}
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
hdr=$(ls -d /usr/src/linux-headers-*-amd64 2>/dev/null | sort -V | tail -n 1)
[ -n "$hdr" ] || { echo "build-modules: no /usr/src/linux-headers-*-amd64" >&2; exit 1; }
jobs=$(nproc 2>/dev/null || echo 2)

mkdir -p "$out"
out=$(cd "$out" && pwd)
src="$out/src"
rm -rf "$src" "$out"/*.ko "$out/logs"
mkdir -p "$src/modules" "$src/tests/modules/guest" "$out/logs"

cp -a "$top/modules/." "$src/modules/"
for d in "$top"/tests/modules/guest/*/; do
	[ -d "$d" ] || continue
	name=$(basename "$d")
	mkdir -p "$src/tests/modules/guest/$name"
	[ -d "$d/board" ] && cp -a "$d/board" "$src/tests/modules/guest/$name/"
done
[ -d "$top/tests/modules/guest/common" ] && cp -a "$top/tests/modules/guest/common" "$src/tests/modules/guest/"

dirs=""
for k in "$src"/modules/*/Kbuild "$src"/tests/modules/guest/*/board/Kbuild; do
	[ -f "$k" ] && dirs="$dirs $(dirname "$k")"
done

# One make per module, as many at once as there are cores: each module has
# only a few files, so parallel modules beat a parallel make.
for d in $dirs; do
	rel=${d#"$src"/}
	echo "$d $out/logs/$(echo "$rel" | tr / _).log"
done | xargs -P "$jobs" -n 2 sh "$0" --one "$hdr"

status=0
built=0
for d in $dirs; do
	rel=${d#"$src"/}
	log="$out/logs/$(echo "$rel" | tr / _).log"
	echo "== $rel"
	if [ "$(cat "$log.status" 2>/dev/null)" != ok ]; then
		cat "$log"
		echo "build-modules: FAILED: $rel" >&2
		status=1
		continue
	fi
	if grep -i -E 'warning:|warning [0-9]' "$log" >/dev/null; then
		grep -i -B2 -A4 -E 'warning:|warning [0-9]' "$log"
		echo "build-modules: warnings in $rel" >&2
		status=1
	fi
	for ko in "$d"/*.ko; do
		[ -f "$ko" ] || continue
		cp "$ko" "$out/"
		built=$((built + 1))
	done
done

echo "build-modules: $built module(s) built into $out"
exit $status
