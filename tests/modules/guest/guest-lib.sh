# SPDX-License-Identifier: GPL-2.0
# Shell helpers for guest.sh scripts; source with ". /lib/guest-lib.sh".

# kdep_load NAME...: loads in-kernel Debian modules (as named in the
# module's "kdeps" file) with all their dependencies, in dependency order,
# skipping those already loaded. Prints a FAIL line and returns 1 on error.
kdep_load() {
	for name in "$@"; do
		key=$(echo "$name" | tr - _)
		list=/lib/kdeps/$key.list
		if [ ! -f "$list" ]; then
			echo "FAIL kdep_$key: not listed in the module's kdeps file"
			return 1
		fi
		while read -r ko; do
			base=${ko##*/}
			base=${base%.ko}
			base=$(echo "$base" | tr - _)
			grep -q "^$base " /proc/modules && continue
			if ! insmod "/lib/kmod/$ko"; then
				echo "FAIL kdep_$base: insmod $ko failed"
				return 1
			fi
		done <"$list"
	done
	return 0
}

# check NAME COMMAND...: one PASS/FAIL line for a shell command.
check() {
	name=$1
	shift
	if "$@" >/tmp/check.out 2>&1; then
		echo "PASS $name"
	else
		echo "FAIL $name: '$*' failed: $(head -c 200 /tmp/check.out | tr '\n' ' ')"
	fi
}

# is_loaded MOD: whether a module is loaded (name with '_').
is_loaded() {
	grep -q "^$1 " /proc/modules
}

# reload_loop NAME MOD [ARGS...]: loads and unloads /lib/modules-test/MOD.ko
# ten times (with ARGS), one PASS/FAIL line; leaves MOD unloaded.
reload_loop() {
	name=$1
	mod=$2
	shift 2
	i=0
	why=""
	while [ $i -lt 10 ]; do
		if ! insmod "/lib/modules-test/$mod.ko" "$@" 2>/tmp/reload.out; then
			why="insmod $i: $(head -c 120 /tmp/reload.out)"
			break
		fi
		if ! rmmod "$mod" 2>/tmp/reload.out; then
			why="rmmod $i: $(head -c 120 /tmp/reload.out)"
			break
		fi
		i=$((i + 1))
	done
	if [ -z "$why" ]; then
		echo "PASS $name"
	else
		echo "FAIL $name: $why"
	fi
}
