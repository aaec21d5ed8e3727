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
i386_enter "$0" "$@"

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
# The value counts from the prefix's next start, which start_wine makes.
for key in 'HKCU\Control Panel\Desktop' 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts'; do
    prefix_values+=("$key|LogPixels|REG_DWORD|$dpi")
done
start_xvfb
start_wine
if [ -n "${TESSALY_LAYOUT_SHOTS:-}" ]; then
    mkdir -p "$TESSALY_LAYOUT_SHOTS"
    TESSALY_SHOTS=$(winepath_of "$(realpath "$TESSALY_LAYOUT_SHOTS")")
    export TESSALY_SHOTS
fi
run_win "$program" "$@"
