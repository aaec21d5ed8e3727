#!/usr/bin/env bash
# Runs the updater's test of a program folder it cannot write: a read-only
# disk holding tessaly.exe ("old program") and the build's update.exe,
# which the test starts from there as the main program does. Wine takes no
# notice of access rights, and as root a read-only folder can still be
# written, so the disk is a read-only tmpfs; mounting needs root, else a
# read-only folder is used.
#
#   bash tests/update/readonly-program.sh path/to/update_tests.exe
set -euo pipefail
exe=$1
updater="$(dirname "$exe")/update.exe"
base=$(mktemp -d /tmp/tessaly-readonly.XXXXXX)
program="$base/program"
mkdir -p "$program"
if [ "$(id -u)" != 0 ]; then
    printf 'old program' >"$program/tessaly.exe"
    cp "$updater" "$program/update.exe"
    chmod a-w "$program/tessaly.exe" "$program/update.exe" "$program"
    trap 'chmod -R u+w "$base"; rm -rf "$base"' EXIT INT TERM
else
    trap 'umount "$program" 2>/dev/null || true; rm -rf "$base"' EXIT INT TERM
    if ! mount -t tmpfs -o size=16m tmpfs "$program" 2>/dev/null; then
        echo "readonly-program: this machine does not let us mount a small disk; skipped"
        exit 77
    fi
    printf 'old program' >"$program/tessaly.exe"
    cp "$updater" "$program/update.exe"
    if ! mount -o remount,ro "$program" 2>/dev/null; then
        echo "readonly-program: this machine does not let us remount a disk read-only; skipped"
        exit 77
    fi
fi
export TESSALY_READONLY_PROGRAM
TESSALY_READONLY_PROGRAM=$(printf 'Z:%s' "${program//\//\\}")
"${TESSALY_WINE:-/usr/lib/wine/wine64}" "$exe" --gtest_also_run_disabled_tests \
    --gtest_filter='Updater.DISABLED_AReadOnlyProgramFolderAsksForElevationOnceAfterYes'
