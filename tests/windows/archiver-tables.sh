#!/usr/bin/env bash
# The archiver's own tables (tests/rar: round trips read back by unzip, bsdtar, 7-Zip and Python, hostile and
# damaged archives, keys, patterns) run against the Windows rar.exe under Wine: the Linux build of the table
# program starts tests/windows/rar-under-wine in place of its own rar. Left out: the cases that inject faults
# into the child through a preloaded Linux library or read the child's Linux process state.
set -euo pipefail
bin=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
: "${WINEPREFIX:?run through scripts/test-windows}"
cd "$source_dir"
# The table program is a Linux one: built beside the Linux tests (scripts/test builds them first).
if [ ! -x build/bin/rar_tests ]; then
    scripts/build default >/dev/null
fi
cmake --build build --target rar_tests >/dev/null
export RAR_UNDER_TEST=$source_dir/tests/windows/rar-under-wine MA_WIN_RAR=$bin/rar.exe
left_out=(
    # Faults injected into the child with LD_PRELOAD, which Wine's loader does not take, and a report read
    # from the child's Linux process state.
    '*Fault*'
    'Bounds/RarExtractBound.*'
    'RarKey.TheKeyComesOnlyOnTheInputOfAProcessThatCannotBeDumped'
)
filter=$(IFS=:; echo "${left_out[*]}")
exec build/bin/rar_tests --gtest_brief=1 --gtest_filter="-$filter"
