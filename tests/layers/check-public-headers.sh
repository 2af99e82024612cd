#!/bin/sh
# The headers in include/ are the frameworks others build on: they include
# other headers of include/ or of lower libraries, never a header that lives
# only in src/ of the same name space.
set -eu
source_dir=$1
status=0
for header in $(find "$source_dir/include" -name '*.h' | sort); do
    space=$(basename "$(dirname "$header")")
    for included in $(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$header"); do
        case $included in
        "$space"/*)
            if [ ! -f "$source_dir/include/$included" ]; then
                echo "${header#"$source_dir"/} includes $included, which is not in include/"
                status=1
            fi
            ;;
        esac
    done
done
exit $status
