#!/bin/sh
# Fails when the name of a registered test holds text that changes from build to build: an
# address, or the bytes gtest prints for a parameter it has no printer for (pointers among
# them). Such a name cannot be run again by name, nor compared between two runs.
#
#   check_test_names.sh CTEST BUILD_FOLDER
set -eu
ctest=$1
build=$2

names=$("$ctest" --test-dir "$build" -N) || {
    echo "cannot list the tests of $build" >&2
    exit 1
}
listed=$(printf '%s\n' "$names" | grep -c '^ *Test *#' || true)
if [ "$listed" -eq 0 ]; then
    echo "no tests are listed in $build" >&2
    exit 1
fi
unstable=$(printf '%s\n' "$names" | grep -E -e '0x[0-9a-fA-F]{6,}' -e '[0-9]+-byte object <' \
    -e '[0-9A-F]{2}(-[0-9A-F]{2}){7}' || true)
if [ -n "$unstable" ]; then
    echo "test names that change from build to build (give their cases a name or a printer):" >&2
    printf '%s\n' "$unstable" >&2
    exit 1
fi
echo "$listed test names, none of them with an address or raw bytes"
