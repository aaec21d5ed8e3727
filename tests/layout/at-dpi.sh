#!/usr/bin/env bash
# Runs the layout tests at another DPI: a prefix of its own whose Wine
# LogPixels is set before the program starts (Wine reads it once, when the
# prefix's wineserver and desktop come up), on an Xvfb screen of the size a
# user of that DPI usually has.
#
#   at-dpi.sh DPI LAYOUT_TESTS.EXE [GTEST OPTIONS]
#
# TESSALY_LAYOUT_SHOTS names a folder for screenshots of every window.
set -euo pipefail
dpi=$1 program=$2
shift 2
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/wine-env.sh"

case $dpi in
    96) export XVFB_SCREEN=1366x768 ;;
    120) export XVFB_SCREEN=1600x900 ;;
    144) export XVFB_SCREEN=1920x1080 ;;
    *) export XVFB_SCREEN=3840x2160 ;;
esac
export WINEPREFIX
WINEPREFIX="$(realpath -m "$(dirname "$program")/../wine-dpi-$dpi")"
rm -rf "$WINEPREFIX" "$WINEPREFIX.boot.log"
trap stop_all EXIT INT TERM
start_xvfb
start_wine
for key in 'HKCU\Control Panel\Desktop' 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts'; do
    "$WINE64" reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >>"$WINEPREFIX.boot.log" 2>&1 </dev/null
done
# The value counts from the next start of the prefix.
"$WINESERVER" -k >/dev/null 2>&1 || true
"$WINESERVER" -w >/dev/null 2>&1 || true
"$WINESERVER" -p >/dev/null 2>&1
"$WINE64" wineboot >>"$WINEPREFIX.boot.log" 2>&1 </dev/null
if [ -n "${TESSALY_LAYOUT_SHOTS:-}" ]; then
    mkdir -p "$TESSALY_LAYOUT_SHOTS"
    TESSALY_SHOTS=$(winepath_of "$(realpath "$TESSALY_LAYOUT_SHOTS")")
    export TESSALY_SHOTS
fi
run_win "$program" "$@"
