#!/usr/bin/env bash
# The main job: starts the program under Wine in a prefix of its own
# (Chinese locale). With no display it runs under Xvfb and saves a
# screenshot every few seconds. Ctrl+C or quitting the program stops
# everything this script started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-env.sh"

export WINEPREFIX="$root/.run/wineprefix"
shots="$root/.run/screenshots"
mkdir -p "$root/.run"

app_pid=""
shooter_pid=""
cleanup() {
    [ -z "$shooter_pid" ] || kill "$shooter_pid" 2>/dev/null || true
    [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
    stop_all
}
trap cleanup EXIT INT TERM

headless=""
if [ -z "${DISPLAY:-}" ]; then
    headless=1
    start_xvfb
fi
start_wine

echo "Starting Tessaly (prefix: $WINEPREFIX)"
"$WINE64" "$root/out/win64/tessaly.exe" "$@" >"$root/.run/tessaly.log" 2>&1 &
app_pid=$!

if [ -n "$headless" ]; then
    rm -rf "$shots"
    mkdir -p "$shots"
    echo "No display: running under Xvfb ($DISPLAY); a screenshot every 5 s goes to $shots"
    echo "Press Ctrl+C to stop."
    (
        n=0
        while kill -0 "$app_pid" 2>/dev/null; do
            sleep 5
            n=$((n + 1))
            import -window root "$shots/shot-$(printf '%04d' $n).png" 2>/dev/null || true
        done
    ) &
    shooter_pid=$!
fi

wait "$app_pid" || true
app_pid=""
echo "Tessaly has ended."
