#!/bin/sh
# The platform's backup script as the desktop run and the tests have it
# (installed as /usr/bin/backup.sh below the root): archives the folder
# "users" of the source directory (-s) with 7z into "backup_<time>.zip" in
# the destination folder (-d), or at the top of the USB drive that the mount
# table below the root names. 7z's "-bsp1" progress ("N% count + path")
# goes to standard output, its errors to standard error.
set -u
src=""
dest=""
while [ $# -gt 0 ]; do
    case "$1" in
    -s) src=$2; shift 2 ;;
    -d) dest=$2; shift 2 ;;
    *) echo "backup.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
[ -n "$src" ] || { echo "backup.sh: no source directory (-s)" >&2; exit 2; }
if [ -z "$dest" ]; then
    field=$(awk '$1 == "/dev/sda1" { print $2; exit }' "${QUELLMAR_ROOT:-}/proc/self/mounts" 2>/dev/null)
    [ -n "$field" ] || { echo "backup.sh: no USB drive is mounted" >&2; exit 3; }
    dest=$(printf '%b' "$(printf '%s' "$field" | sed 's/\\\([0-7][0-7][0-7]\)/\\0\1/g')")
fi
[ -d "$src/users" ] || { echo "backup.sh: $src/users does not exist" >&2; exit 4; }
cd "$src" || exit 4
exec 7z a -tzip -bsp1 -bso0 -bse2 "$dest/backup_$(date +%Y%m%d-%H%M%S).zip" users
