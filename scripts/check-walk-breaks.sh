#!/bin/sh
# Whether the walk (tests/shell/walk.py) sees each believable break of
# tests/shell/breaks: every patch is applied to a scratch copy of HEAD (a
# git worktree), the program is built there (quellmar, its resources and
# the AI models the simulated board copies into its root, configured as
# scripts/test.sh configures the test build) and
# walked on both variants with this tree's walk. Prints a table of
# patch x variant -> what the walk failed on; exits 1 when a walk passed a
# break, failed it at another step than the patch's "Walk-fails-at:" line
# names, or could not run. As root (the walk's network namespace), one
# walk at a time; about 35 minutes, outside CI.
#
#     scripts/check-walk-breaks.sh [SCRATCH]
#
# SCRATCH (default: a new temporary folder, removed at the end) keeps the
# worktree and its build for the next run, which then builds only what a
# patch touches.
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
if [ $# -gt 0 ]; then
    scratch=$(realpath "$1")
    keep=1
else
    scratch=$(mktemp -d /tmp/quellmar-walk-breaks.XXXXXX)
    keep=0
fi
tree=$scratch/src
build=$scratch/build
mkdir -p "$scratch"
head=$(git rev-parse HEAD)
if [ ! -e "$tree/.git" ]; then
    git worktree add -q --detach "$tree" "$head"
fi
git -C "$tree" checkout -q -f --detach "$head"
git -C "$tree" clean -fdq
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$tree" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
        -DCMAKE_CXX_FLAGS=-Werror -DCMAKE_C_FLAGS=-Werror \
        -DQUELLMAR_BUILD_TESTS=ON -DQUELLMAR_BUILD_BENCHMARKS=OFF -DQUELLMAR_BUILD_MODULE_TESTS=OFF \
        >"$scratch/configure.log"
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
resources=$(sed -n 's/^QUELLMAR_RESOURCES_STAGE:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$resources" ] || resources=$build/share/quellmar/resources

table=$scratch/table.txt
printf '%-24s %-5s %s\n' "break" "walk" "what the walk saw" >"$table"
status=0
for patch in "$top"/tests/shell/breaks/*.patch; do
    name=$(basename "$patch" .patch)
    # The step whose check the break must fail: the patch's header says.
    expect=$(sed -n 's/^Walk-fails-at: //p' "$patch" | head -n 1)
    git -C "$tree" checkout -q -f --detach "$head"
    if ! git -C "$tree" apply "$patch"; then
        printf '%-24s %-5s %s\n' "$name" "-" "the patch does not apply to HEAD" >>"$table"
        status=1
        continue
    fi
    if ! ninja -C "$build" -j4 quellmar quellmar_resources quellmar_coral_models >"$scratch/$name.build.log" 2>&1; then
        printf '%-24s %-5s %s\n' "$name" "-" "the build failed: $scratch/$name.build.log" >>"$table"
        status=1
        continue
    fi
    for variant in PRO LITE; do
        out=$scratch/$name.$(echo "$variant" | tr '[:upper:]' '[:lower:]').txt
        rc=0
        /usr/bin/python3 "$top/tests/shell/walk.py" --binary "$build/src/quellmar" \
            --sim-bin "$top/scripts/sim-bin" --sim-root "$top/scripts/sim-root" --resources "$resources" \
            --version "$version" --variant "$variant" >"$out" 2>&1 || rc=$?
        case $rc in
        0) seen="PASSED: the break went unseen"; status=1 ;;
        77) seen="skipped: $(grep -m1 'MISSING PEER' "$out" || true)"; status=1 ;;
        *) seen=$(sed -n 's/^\[[A-Z]*\] FAILED at //p' "$out" | head -n 1)
           if [ -z "$seen" ]; then
               seen="ended with $rc: $out"
               status=1
           elif [ -n "$expect" ] && [ "${seen#\""$expect"}" = "$seen" ]; then
               # Failed, but at a step before the one that checks the break.
               seen="failed elsewhere (not at \"$expect\"): $seen"
               status=1
           fi ;;
        esac
        printf '%-24s %-5s %s\n' "$name" "$variant" "$seen" >>"$table"
    done
done
git -C "$tree" checkout -q -f --detach "$head"
cat "$table"
if [ "$keep" = 0 ]; then
    git worktree remove --force "$tree"
    rm -rf "$scratch"
fi
exit $status
