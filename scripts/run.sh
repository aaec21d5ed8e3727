#!/usr/bin/env bash
# The main job: Tessaly under Wine against a local demo catalog.
#  - makes the demo catalog once (tessaly-tool sample + publish, with a
#    newer, signed variant of the program) in .run/demo;
#  - serves it with the test vendor server on a free loopback port;
#  - prepares a Wine prefix of its own (.run/wineprefix, Chinese locale)
#    whose "ServerURL" points at that server;
#  - copies the programs into .run/program (so an update the user accepts
#    lands there, never in out/) and starts tessaly.exe from there. Without
#    a display it runs under Xvfb and saves a screenshot every few seconds.
# It runs the 32-bit build, the product, where this machine runs 32-bit
# programs (natively or under the i386 emulation), else the 64-bit build.
# TESSALY_ARCH=win32 or win64 picks one.
# TESSALY_RUN_FOLDER=/some/pictures puts that folder alone on the
# wallpaper list first; TESSALY_RUN_DESKTOP=1280x1024 runs the program in a
# Wine desktop window of that size, which draws the wallpaper (Wine draws
# none on an X screen of its own).
# Ctrl+C, or quitting the program, stops everything this script started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-env.sh"
i386_enter "$0" "$@"

arch=${TESSALY_ARCH:-$(basename "$(default_build)")}
bin="$root/out/$arch"
# The newer version the demo offers: the same program signed anew.
next="$root/build/$arch/bin/signing/next/tessaly.exe"
run="$root/.run"
demo="$run/demo"
program="$run/program"
shots="$run/screenshots"
export WINEPREFIX="$run/wineprefix"
mkdir -p "$run"
for f in tessaly.exe tessaly-tool.exe update.exe utils.dll; do
    [ -f "$bin/$f" ] || { echo "run: $bin/$f is missing; make build first" >&2; exit 1; }
done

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

# The demo catalog, made once per kind of build; delete .run/demo to make it
# anew.
if [ ! -f "$demo/server/wallfiles/filetotal.xmz" ] || [ "$(cat "$demo/arch" 2>/dev/null)" != "$arch" ]; then
    echo "Making the demo catalog in $demo ..."
    rm -rf "$demo"
    mkdir -p "$demo"
    # Under the i386 emulation the 64-bit tool makes the catalog (the same
    # catalog; the program files published are this build's).
    tool=$(catalog_tool "$bin")
    run_win "$tool" sample "$(winepath_of "$demo/albums")" --albums 12 --pictures 6 \
        >>"$run/demo.log" 2>&1 </dev/null
    # A newer version: a program file that differs from the running one and
    # is signed by the same publisher, so the updater asks to install it.
    # Without the variant (a build without the tests) the programs as built.
    offered="$next"
    [ -f "$offered" ] || offered="$bin/tessaly.exe"
    run_win "$tool" publish "$(winepath_of "$demo/albums")" "$(winepath_of "$demo/server")" \
        --version 9.0.0.0 --program "$(winepath_of "$offered")" --program "$(winepath_of "$bin/utils.dll")" \
        >>"$run/demo.log" 2>&1 </dev/null
    echo "$arch" >"$demo/arch"
fi

# A fresh copy of the programs at every start: the update offered above
# installs into it.
rm -rf "$program"
mkdir -p "$program"
for f in tessaly.exe update.exe utils.dll default.wma; do
    [ ! -f "$bin/$f" ] || cp "$bin/$f" "$program/"
done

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
# Both registry views: a 32-bit program reads HKLM\Software through Wow6432Node.
for view in 64 32; do
    "$WINE64" reg add 'HKLM\Software\Korvane\Tessaly' /v ServerURL /t REG_SZ /d "$url" /f /reg:$view >/dev/null 2>&1
done

# TESSALY_RUN_FOLDER: a folder of pictures (a Linux path) put alone on the
# wallpaper list before the start, through the test build's tessaly-bench.
if [ -n "${TESSALY_RUN_FOLDER:-}" ]; then
    seeder="$root/build/$arch/bin/tessaly-bench.exe"
    [ -f "$seeder" ] || { echo "run: $seeder is missing; make build first" >&2; exit 1; }
    run_win "$seeder" seed-folders "$(winepath_of "$(realpath "$TESSALY_RUN_FOLDER")")" >>"$run/demo.log" 2>&1 </dev/null
    echo "Wallpaper list: $TESSALY_RUN_FOLDER"
fi

echo "Demo catalog served at $url"
how=""
[ "$(pe_machine "$program/tessaly.exe")" != 14c ] || [ "$(i386_mode)" != emulated ] ||
    how=" under i386 emulation (slower than on a machine that runs 32-bit programs natively)"
echo "Starting the $arch build of Tessaly$how from $program (prefix: $WINEPREFIX)"
if [ -n "${TESSALY_RUN_DESKTOP:-}" ]; then
    "$(wine_for "$program/tessaly.exe")" explorer "/desktop=Tessaly,$TESSALY_RUN_DESKTOP" \
        "$(winepath_of "$program/tessaly.exe")" "$@" >"$run/tessaly.log" 2>&1 &
else
    "$(wine_for "$program/tessaly.exe")" "$program/tessaly.exe" "$@" >"$run/tessaly.log" 2>&1 &
fi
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
