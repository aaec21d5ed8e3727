#!/usr/bin/env bash
# Runs the real tessaly.exe while the server publishes a changed catalog
# every second, guide files arrive through second starts, and a driver
# (fault_probe drive) plays a user at random: it opens and closes every
# dialog, ticks and moves things in them, switches pages, clicks rows,
# deletes downloads answering the question, and presses the hot keys. Wine
# checks the heap (WINEDEBUG=warn+heap fills freed blocks), so a window
# that keeps a record the worker replaced shows as a crash or a heap
# warning.
#
#   bash scripts/stress-run.sh [SECONDS [SEED]]      defaults: 600 seconds, seed 1
#
# It works in .stress/ (a Wine prefix of its own, the catalog, program.log)
# unless STRESS_WORK names another folder; TESSALY_BUILD picks the build
# folder (by default build/win32, the product, where this machine runs
# 32-bit programs, else build/win64; built with the tests: fault_probe.exe
# is the driver).
# It prints the counts of actions, deliveries (as the server saw the lists
# fetched), crashes and heap warnings
# and fails on a crash, a heap warning or a dialog that would not close.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEDEBUG="warn+heap"
. "$root/scripts/wine-env.sh"
i386_enter "$0" "$@"

seconds=${1:-600}
seed=${2:-1}
build=$(cd "$root" && realpath -m "${TESSALY_BUILD:-$(default_build)}")
bin="$build/bin"
work=$(realpath -m "${STRESS_WORK:-$root/.stress}")
export WINEPREFIX="$work/wineprefix"
for f in tessaly.exe tessaly-tool.exe utils.dll fault_probe.exe; do
    [ -f "$bin/$f" ] || { echo "stress-run: $bin/$f is missing; build with the tests first" >&2; exit 2; }
done

app_pid=""
server_pid=""
driver_pid=""
cleanup() {
    [ -z "$driver_pid" ] || kill "$driver_pid" 2>/dev/null || true
    [ -z "$app_pid" ] || kill -9 "$app_pid" 2>/dev/null || true
    [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
    stop_all
}
trap cleanup EXIT INT TERM

rm -rf "$work"
mkdir -p "$work"
start_xvfb
start_wine
warm_up "$bin/tessaly-tool.exe"

catalog=$(catalog_tool "$bin")
tool() { run_win "$catalog" "$@" >>"$work/tool.log" 2>&1 </dev/null; }
probe() { run_win "$bin/fault_probe.exe" "$@" 2>>"$work/probe.log" </dev/null | tr -d '\r'; }

# The catalog: 10 of a pool of 14 small albums. Each round changes one
# album's remark; every fourth round one album leaves and another enters,
# and every eighth a category changes with it (a new album's category).
pool=14
shown=10
tool sample "$(winepath_of "$work/pool")" --albums "$pool" --pictures 2
place=0
publish_round() {
    local round=$1 k album
    if ((round % 4 == 0)); then
        place=$((place + 1))
        rm -rf "$work/albums"
        mkdir -p "$work/albums"
        cp "$work/pool/catalog.ini" "$work/albums/"
        for ((k = 0; k < shown; k++)); do
            cp -r "$work/pool/album$(printf '%02d' $(((place + k) % pool + 1)))" "$work/albums/"
        done
        if ((round % 8 == 0)); then
            album=$(find "$work/albums" -mindepth 1 -maxdepth 1 -type d | sort | head -n1)
            sed -i "s/^Category=.*/Category=Cat$((round % 3))/" "$album/album.ini"
        fi
    else
        album=$(find "$work/albums" -mindepth 1 -maxdepth 1 -type d | sort | sed -n "$((round % shown + 1))p")
        sed -i "s/^Remark=.*/Remark=round $round/" "$album/album.ini"
    fi
    tool publish "$(winepath_of "$work/albums")" "$(winepath_of "$work/server")"
}
rm -rf "$work/albums"
mkdir -p "$work/albums"
cp "$work/pool/catalog.ini" "$work/albums/"
for ((k = 0; k < shown; k++)); do cp -r "$work/pool/album$(printf '%02d' $((k + 1)))" "$work/albums/"; done
publish_round 1
# Guide files of the first albums, opened now and then through a second start.
guides=()
for id in 1001 1002 1003 1004; do
    tool guide "$(winepath_of "$work/server")" "$id" "$(winepath_of "$work/guide$id.tsl")" &&
        guides+=("$(winepath_of "$work/guide$id.tsl")")
done

python3 "$root/tools/vendor_server.py" --root "$work/server" --port 0 --port-file "$work/port" \
    --lifetime $((seconds + 1200)) >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "stress-run: the server did not start" >&2; exit 2; }
url="http://127.0.0.1:$(cat "$work/port")"
for view in 64 32; do
    "$WINE64" reg add 'HKLM\Software\Korvane\Tessaly' /v ServerURL /t REG_SZ /d "$url" /f /reg:$view >/dev/null 2>&1
done

log="$work/program.log"
starts=0
start_app() {
    echo "=== start $((starts + 1))" >>"$log"
    "$(wine_for "$bin/tessaly.exe")" "$bin/tessaly.exe" "$@" >>"$log" 2>&1 </dev/null &
    app_pid=$!
    starts=$((starts + 1))
}
# A first run fetches the catalog; then every subject is marked for
# download and every category preset, so pictures keep arriving.
start_app
data="$WINEPREFIX/drive_c/ProgramData/Tessaly"
for _ in $(seq 600); do
    [ -f "$data/Receive/filetotalold.xmz" ] && break
    sleep 0.2
done
probe quit 30 >/dev/null || true
wait "$app_pid" 2>/dev/null || true
probe seed 5 >/dev/null || true
start_app
sleep 3

probe drive "$seconds" "$seed" >"$work/driver.out" &
driver_pid=$!

begin=$(date +%s)
end=$((begin + seconds))
round=1
crashes=0
handoffs=0
while (($(date +%s) < end)); do
    started=$(date +%s)
    round=$((round + 1))
    publish_round "$round"
    probe checknew >/dev/null 2>&1 || true
    if ((round % 10 == 0)) && ((${#guides[@]} > 0)); then
        "$(wine_for "$bin/tessaly.exe")" "$bin/tessaly.exe" "${guides[$(((round / 10) % ${#guides[@]}))]}" >>"$work/second.log" 2>&1 </dev/null || true
        handoffs=$((handoffs + 1))
    fi
    if ! kill -0 "$app_pid" 2>/dev/null; then
        wait "$app_pid" 2>/dev/null || true
        crashes=$((crashes + 1))
        echo "stress-run: the program ended at round $round; started again" >&2
        start_app
    fi
    # One catalog a second at most.
    (($(date +%s) > started)) || sleep 1
done
wait "$driver_pid" 2>/dev/null || true
driver_pid=""
probe quit 60 >/dev/null || crashes=$((crashes + 1))
wait "$app_pid" 2>/dev/null || true
app_pid=""

# Deliveries, as the server saw them: each subject or category list the
# program fetched is merged into the windows' model; each start loads the
# settings; each guide file handed over replaces the downloaded list.
requests=$(curl -s "$url/_control/log?prefix=/")
lists=$(grep -c $'^GET\t/wallfiles/file.xmz' <<<"$requests" || true)
categories=$(grep -c $'^GET\t/wallfiles/category.xmz' <<<"$requests" || true)
heap=$(grep -c -E "(warn|err):heap" "$log" 2>/dev/null || true)
faults=$(grep -c -E "Unhandled exception|page fault|unexpected error" "$log" 2>/dev/null || true)
driver=$(tr -d '\r' <"$work/driver.out")
echo "stress run: $seconds s, seed $seed, $round catalogs published, $starts starts"
echo "  actions: ${driver#drive: }"
echo "  deliveries: $starts settings loads, $lists subject lists and $categories category lists fetched, $handoffs guide files handed over"
echo "  crashes: $crashes, exceptions or page faults traced: $faults, heap warnings: $heap"
[ "$crashes" = 0 ] && [ "$faults" = 0 ] && [ "$heap" = 0 ] && [[ "$driver" == *" 0 stuck;"* ]]
