#!/usr/bin/env bash
# Runs the updater's test of a program folder on a disk that fills up: a
# tmpfs holding the build's update.exe with room for one more file of a
# MiB but not two, so an update of three such files fills it at the
# second. Mounting needs root; without it the test is skipped (77).
#
#   bash tests/update/small-program-disk.sh path/to/update_tests.exe
set -euo pipefail
exe=$1
updater="$(dirname "$exe")/update.exe"
if [ "$(id -u)" != 0 ]; then
    echo "small-program-disk: mounting a small disk needs root; skipped"
    exit 77
fi
base=$(mktemp -d /tmp/tessaly-smalldisk.XXXXXX)
program="$base/program"
mkdir -p "$program"
trap 'umount "$program" 2>/dev/null || true; rm -rf "$base"' EXIT INT TERM
# The updater, a MiB and a half, and some room for the small files.
size=$(( ($(stat -c %s "$updater") + 1536 * 1024 + 64 * 1024) / 4096 * 4096 ))
if ! mount -t tmpfs -o "size=$size" tmpfs "$program" 2>/dev/null; then
    echo "small-program-disk: this machine does not let us mount a small disk; skipped"
    exit 77
fi
cp "$updater" "$program/update.exe"
export TESSALY_SMALL_PROGRAM
TESSALY_SMALL_PROGRAM=$(printf 'Z:%s' "${program//\//\\}")
"${TESSALY_WINE:-/usr/lib/wine/wine64}" "$exe" --gtest_also_run_disabled_tests \
    --gtest_filter='Updater.DISABLED_AFullProgramDiskInstallsNothingOnEitherPath'
