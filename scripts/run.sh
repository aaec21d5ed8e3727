#!/usr/bin/env bash
# The main job: Tessaly under Wine against a local demo catalog.
#  - makes the demo catalog once (tessaly-tool sample + publish, with program
#    files of a newer version) in .run/demo;
#  - serves it with the test vendor server on a free loopback port;
#  - prepares a Wine prefix of its own (.run/wineprefix, Chinese locale)
#    whose "ServerURL" points at that server;
#  - starts tessaly.exe. Without a display it runs under Xvfb and saves a
#    screenshot every few seconds.
# Ctrl+C, or quitting the program, stops everything this script started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-env.sh"

bin="$root/out/win64"
run="$root/.run"
demo="$run/demo"
shots="$run/screenshots"
export WINEPREFIX="$run/wineprefix"
mkdir -p "$run"

app_pid=""
shooter_pid=""
server_pid=""
cleanup() {
    [ -z "$shooter_pid" ] || kill "$shooter_pid" 2>/dev/null || true
    [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
    [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
    stop_all
}
trap cleanup EXIT INT TERM

headless=""
if [ -z "${DISPLAY:-}" ]; then
    headless=1
    start_xvfb
fi
start_wine

# The demo catalog, made once; delete .run/demo to make it anew.
if [ ! -f "$demo/server/wallfiles/filetotal.xmz" ]; then
    echo "Making the demo catalog in $demo ..."
    rm -rf "$demo"
    mkdir -p "$demo"
    "$WINE64" "$bin/tessaly-tool.exe" sample "$(winepath_of "$demo/albums")" --albums 12 --pictures 6 \
        >>"$run/demo.log" 2>&1 </dev/null
    # Program files of a newer version: the program offers to update itself.
    "$WINE64" "$bin/tessaly-tool.exe" publish "$(winepath_of "$demo/albums")" "$(winepath_of "$demo/server")" \
        --version 9.0.0.0 --program "$(winepath_of "$bin/tessaly.exe")" --program "$(winepath_of "$bin/utils.dll")" \
        >>"$run/demo.log" 2>&1 </dev/null
fi

python3 "$root/tools/vendor_server.py" --root "$demo/server" --port 0 --port-file "$run/port" \
    --lifetime 86400 >"$run/server.log" 2>&1 &
server_pid=$!
rm -f "$run/port"
for _ in $(seq 100); do
    [ -s "$run/port" ] && break
    sleep 0.1
done
[ -s "$run/port" ] || { echo "The demo server did not start; see $run/server.log" >&2; exit 1; }
url="http://127.0.0.1:$(cat "$run/port")"
"$WINE64" reg add 'HKLM\Software\Korvane\Tessaly' /v ServerURL /t REG_SZ /d "$url" /f >/dev/null 2>&1

echo "Demo catalog served at $url"
echo "Starting Tessaly (prefix: $WINEPREFIX)"
"$WINE64" "$bin/tessaly.exe" "$@" >"$run/tessaly.log" 2>&1 &
app_pid=$!

if [ -n "$headless" ]; then
    rm -rf "$shots"
    mkdir -p "$shots"
    echo "No display: running under Xvfb ($DISPLAY); a screenshot every 5 s goes to $shots"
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
echo "Press Ctrl+C to stop (or choose 退出 in the bar's menu)."

wait "$app_pid" || true
app_pid=""
echo "Tessaly has ended."
