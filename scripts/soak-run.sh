#!/usr/bin/env bash
# Runs the real tessaly.exe for a set time against a server that publishes
# a changed catalog every few seconds, with faults injected, and samples
# the program's handle count, thread count and memory. They must stay flat.
#
#   bash scripts/soak-run.sh [MINUTES [SEED]]      defaults: 10 minutes, seed 1
#
# It works in .soak/ (a Wine prefix of its own, the catalog, samples.tsv);
# TESSALY_BUILD picks the build folder (by default build/win32, the product,
# where this machine runs 32-bit programs, else build/win64; built with the tests:
# fault_probe.exe reads the figures with GetProcessHandleCount,
# GetProcessMemoryInfo and the Toolhelp thread count).
#
# The catalog: 12 of a pool of 16 sample albums. Each round (a few
# seconds) publishes a new subject list: one album's remark changes, and
# every eighth round one album leaves and another enters. Every subject is
# on the user's download and wallpaper list (categories preset) and the
# wallpaper changes every 5 s. After each publish the program is asked to
# check ("检查最新更新" in its main window). Each round also sets new
# faults (drops, stalls, 404s, time-outs, a slow body, a refused range) on
# the subject list and the pictures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-env.sh"
i386_enter "$0" "$@"

minutes=${1:-10}
seed=${2:-1}
build=$(cd "$root" && realpath -m "${TESSALY_BUILD:-$(default_build)}")
bin="$build/bin"
work="$root/.soak"
export WINEPREFIX="$work/wineprefix"
for f in tessaly.exe tessaly-tool.exe utils.dll fault_probe.exe; do
    [ -f "$bin/$f" ] || { echo "soak-run: $bin/$f is missing; build with the tests first" >&2; exit 2; }
done

app_pid=""
server_pid=""
cleanup() {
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

pool=16
shown=12
tool sample "$(winepath_of "$work/pool")" --albums "$pool" --pictures 4
# Each round changes one album's remark (a new subject list); every eighth
# round one album leaves and another enters.
place=0
publish_round() {
    local round=$1 k
    if ((round % 8 == 0)); then
        place=$((place + 1))
        rm -rf "$work/albums"
        mkdir -p "$work/albums"
        cp "$work/pool/catalog.ini" "$work/albums/"
        for ((k = 0; k < shown; k++)); do
            cp -r "$work/pool/album$(printf '%02d' $(((place + k) % pool + 1)))" "$work/albums/"
        done
    else
        local album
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

python3 "$root/tools/vendor_server.py" --root "$work/server" --port 0 --port-file "$work/port" \
    --lifetime $((minutes * 60 + 1200)) >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "soak-run: the server did not start" >&2; exit 2; }
url="http://127.0.0.1:$(cat "$work/port")"
for view in 64 32; do
    "$WINE64" reg add 'HKLM\Software\Korvane\Tessaly' /v ServerURL /t REG_SZ /d "$url" /f /reg:$view >/dev/null 2>&1
done

data="$WINEPREFIX/drive_c/ProgramData/Tessaly"
start_app() {
    "$(wine_for "$bin/tessaly.exe")" "$bin/tessaly.exe" >>"$work/tessaly.log" 2>&1 </dev/null &
    app_pid=$!
}
start_app
for _ in $(seq 600); do
    [ -f "$data/Receive/filetotalold.xmz" ] && break
    sleep 0.2
done
probe quit 30 >/dev/null || true
wait "$app_pid" 2>/dev/null || true
[ -f "$data/Receive/filetotalold.xmz" ] || { echo "soak-run: the first start fetched no catalog" >&2; exit 2; }
probe seed 5
start_app
sleep 5

# The faults of a round, one set of them per round, on the catalog
# documents (under /wallfiles/) and the pictures (under /wallpaper/).
doc_faults=("drop=200&times=1" "get=404" "get=timeout" "length=none" "slow=200&chunk=256" "" "" "")
pic_faults=("droprate=0.3&dropmax=2&seed=$seed" "stall=5000" "range=ignore&droprate=0.3&dropmax=1&seed=$seed"
    "slow=30&chunk=8192" "get=404" "" "")
RANDOM=$seed
# What the program fetched (the server forgets its log with the faults).
summaries=0
lists=0
pictures=0
count_requests() {
    local log
    log=$(curl -s "$url/_control/log?prefix=/")
    summaries=$((summaries + $(grep -c $'^GET\t/wallfiles/filetotal.xmz' <<<"$log" || true)))
    lists=$((lists + $(grep -c $'^GET\t/wallfiles/file.xmz' <<<"$log" || true)))
    pictures=$((pictures + $(grep -c $'^GET\t/wallpaper/' <<<"$log" || true)))
}
set_faults() {
    count_requests
    curl -s "$url/_control/clear?prefix=/" >/dev/null
    local d=${doc_faults[$((RANDOM % ${#doc_faults[@]}))]} p=${pic_faults[$((RANDOM % ${#pic_faults[@]}))]}
    [ -z "$d" ] || curl -s "$url/_control/fault?path=/wallfiles/file.xmz&$d" >/dev/null
    [ -z "$p" ] || curl -s "$url/_control/fault?path=/wallpaper/&$p" >/dev/null
}

samples="$work/samples.tsv"
printf 'seconds\thandles\tthreads\tworkingset_kb\trss_kb\tunix_fds\tunix_threads\n' >"$samples"
# Windows' figures from the process list, and the Wine process's own from
# /proc: resident memory, open descriptors and threads.
sample() {
    local elapsed=$1 line rss fds tasks
    line=$(probe stats) || { echo "soak-run: no figures at ${elapsed}s: $line" >&2; return 1; }
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$app_pid/status" 2>/dev/null || echo 0)
    fds=$(ls "/proc/$app_pid/fd" 2>/dev/null | wc -l)
    tasks=$(ls "/proc/$app_pid/task" 2>/dev/null | wc -l)
    read -r _ _ h _ t _ _ _ w <<<"$line"
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$elapsed" "$h" "$t" "$w" "$rss" "$fds" "$tasks" >>"$samples"
}

begin=$(date +%s)
end=$((begin + minutes * 60))
round=0
lost=0
while (($(date +%s) < end)); do
    round=$((round + 1))
    set_faults
    publish_round "$round"
    probe checknew >/dev/null || true
    kill -0 "$app_pid" 2>/dev/null || { echo "soak-run: the program ended at round $round" >&2; lost=1; break; }
    sleep 2
    sample $(($(date +%s) - begin)) || lost=1
done
count_requests
curl -s "$url/_control/clear?prefix=/" >/dev/null
probe quit 60 >/dev/null || lost=1
wait "$app_pid" 2>/dev/null || true
app_pid=""
check=$(probe check) || lost=1

# Flat: the median of the last fifth is no more than the median of the
# first fifth (after the first minute, when the program has settled) plus
# a margin: 10% and 20 handles, 2 threads, 10% and 4 MiB of memory.
python3 - "$samples" "$minutes" "$seed" "$round" "$summaries" "$lists" "$pictures" <<'EOF'
import statistics, sys
path, minutes, seed, rounds, summaries, lists, pictures = sys.argv[1:]
rows = [l.rstrip("\n").split("\t") for l in open(path)][1:]
rows = [[int(x) for x in r] for r in rows if len(r) == 7 and all(x.lstrip("-").isdigit() for x in r)]
settled = [r for r in rows if r[0] >= 60] or rows
n = max(1, len(settled) // 5)
first, last = settled[:n], settled[-n:]
names = ["handles", "threads", "workingset_kb", "rss_kb", "unix_fds", "unix_threads"]
slack = {"handles": (1.10, 20), "threads": (1.0, 2), "workingset_kb": (1.10, 4096), "rss_kb": (1.10, 4096),
         "unix_fds": (1.10, 10), "unix_threads": (1.0, 2)}
flat = True
print(f"soak run: {minutes} min, seed {seed}, {rounds} catalogs published, {len(rows)} samples;"
      f" the program fetched {summaries} summaries, {lists} subject lists, {pictures} pictures")
for i, name in enumerate(names, start=1):
    a = statistics.median(r[i] for r in first)
    b = statistics.median(r[i] for r in last)
    lo, hi = min(r[i] for r in rows), max(r[i] for r in rows)
    f, add = slack[name]
    ok = b <= a * f + add
    flat &= ok
    print(f"  {name:14} first {a:>9.0f}  last {b:>9.0f}  min {lo:>9}  max {hi:>9}  {'flat' if ok else 'GROWS'}")
sys.exit(0 if flat else 1)
EOF
flat=$?
echo "$check"
[ "$flat" = 0 ] && [ "$lost" = 0 ]
