#!/usr/bin/env bash
# Runs the disk fault tests (faults_tests.exe) on real small disks: a tmpfs
# of 2 MiB that the tests fill up, and a read-only tmpfs holding kept.jpg.
# Mounting needs root; without it the test is skipped (status 77).
#
#   bash tests/faults/small-disk.sh path/to/faults_tests.exe [gtest options]
set -euo pipefail
exe=$1
shift
if [ "$(id -u)" != 0 ]; then
    echo "small-disk: mounting a small disk needs root; skipped"
    exit 77
fi
base=$(mktemp -d /tmp/tessaly-disks.XXXXXX)
full="$base/full"
ro="$base/ro"
mkdir -p "$full" "$ro"
cleanup() {
    umount "$full" 2>/dev/null || true
    umount "$ro" 2>/dev/null || true
    rm -rf "$base"
}
trap cleanup EXIT INT TERM
# A container may forbid mounting even to root: skipped as well.
if ! mount -t tmpfs -o size=2m,mode=0777 tmpfs "$full" 2>/dev/null ||
   ! mount -t tmpfs -o size=1m tmpfs "$ro" 2>/dev/null; then
    echo "small-disk: this machine does not let us mount a small disk; skipped"
    exit 77
fi
printf 'kept' >"$ro/kept.jpg"
if ! mount -o remount,ro "$ro" 2>/dev/null; then
    echo "small-disk: this machine does not let us remount a disk read-only; skipped"
    exit 77
fi

windows() { printf 'Z:%s' "${1//\//\\}"; }
export TESSALY_FULL_DISK TESSALY_READONLY_DISK
TESSALY_FULL_DISK=$(windows "$full")
TESSALY_READONLY_DISK=$(windows "$ro")
"${TESSALY_WINE:-/usr/lib/wine/wine64}" "$exe" "$@"
