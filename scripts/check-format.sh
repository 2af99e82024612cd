#!/bin/sh
# Fails when a C++ file differs from the checked-in clang-format style.
# With a commit as argument only the files changed since it are checked;
# without one, every C++ file of src/, include/, tools/ and tests/ (the
# kernel modules follow the kernel's style). --fix rewrites them instead.
set -eu
cd "$(dirname "$0")/.."
fix=""
if [ "${1:-}" = "--fix" ]; then
    fix=1
    shift
fi
if [ $# -gt 0 ]; then
    files=$(git diff --name-only --diff-filter=ACMR "$1" -- 'src/*' 'include/*' 'tools/*' 'tests/*')
else
    files=$(git ls-files -- 'src/*' 'include/*' 'tools/*' 'tests/*')
fi
files=$(printf '%s\n' $files | grep -E '\.(cpp|h)$' | grep -v '^tests/modules/' || true)
[ -n "$files" ] || exit 0
if [ -n "$fix" ]; then
    # shellcheck disable=SC2086
    clang-format -i --style=file $files
    exit 0
fi
# shellcheck disable=SC2086
if ! clang-format --dry-run -Werror --style=file $files; then
    echo "Format: run scripts/check-format.sh --fix" >&2
    exit 1
fi
