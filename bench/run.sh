#!/usr/bin/env bash
# The benchmarks, side by side with their references,
# printed as one table. Each figure is a ratio against a reference measured
# in this run on the same data (or, for latency, idle cost, start-up and
# memory, an absolute figure with its target). Nothing here is a test:
# the targets are printed, never enforced.
#
#   bash bench/run.sh            (make bench builds first)
#
# BENCH_ROUNDS (3) runs of each timed pair, alternating program and
# reference; the best of each counts, as these machines are shared.
# BENCH_DATA keeps the generated data between runs (default: the build
# folder's bench-data). BENCH_PARTS picks sections ("digest containers
# catalog sync shaped program idleday large folders" by default; e.g. BENCH_PARTS=shaped
# runs that one alone). The parts timed inside
# tessaly-bench are the 64-bit build's; the program sections (start-up,
# idle, memory, the large catalog) time the 32-bit product too where this
# machine runs 32-bit programs. BENCH_PROGRAM times one other tessaly.exe
# there instead. The private Wine prefix,
# display and servers are stopped at the end, also on failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$root" && realpath -m "${TESSALY_BUILD:-build/win64}")
bin="$build/bin"
rounds=${BENCH_ROUNDS:-3}
data=$(realpath -m "${BENCH_DATA:-$build/bench-data}")
idle_seconds=${BENCH_IDLE_SECONDS:-60}
parts=" ${BENCH_PARTS:-digest containers catalog sync shaped program idleday large folders} "
# The shaped link: a delay per request and a rate per connection; the long
# link has the same rate and a longer delay.
shaped_delay_ms=${BENCH_SHAPED_DELAY_MS:-30}
long_delay_ms=${BENCH_LONG_DELAY_MS:-150}
shaped_mbit=${BENCH_SHAPED_MBIT:-20}
# Restarts of the program whose summary checks the idle day is counted from.
idle_checks=${BENCH_IDLE_CHECKS:-3}
part() { [[ "$parts" == *" $1 "* ]]; }
. "$root/scripts/wine-env.sh"
i386_enter "$0" "$@"

for f in tessaly.exe tessaly-tool.exe tessaly-bench.exe; do
    [ -f "$bin/$f" ] || { echo "bench: $bin/$f is missing; run make bench" >&2; exit 1; }
done
version=$(sed -n 's/^TESSALY_FILE_VERSION:STRING=//p' "$build/CMakeCache.txt")
# The program sections measure the 32-bit product beside the 64-bit build
# (address space and memory matter most for the 32-bit one).
programs=()
why32=""
if [ -n "${BENCH_PROGRAM:-}" ]; then
    programs=("$(realpath -m "$BENCH_PROGRAM")")
else
    why32=$(win32_refusal)
    if [ -z "$why32" ]; then
        [ -f "$root/build/win32/bin/tessaly.exe" ] && programs+=("$root/build/win32/bin/tessaly.exe") ||
            why32="build/win32 is not built"
    fi
    programs+=("$bin/tessaly.exe")
fi
kind_of() { if [ "$(pe_machine "$1")" = 14c ]; then echo "32-bit$emulated"; else echo 64-bit; fi; }
# Under the i386 emulation a 32-bit program's times are the emulator's:
# printed, but marked as not comparable with a machine that runs it natively
# (its memory figures are the program's own either way).
emulated=""
[ "$(i386_mode)" != emulated ] || emulated=", emulated"
# "Met" of a time of the program given: yes/NO, or "n/c" under emulation.
met_time() { if [[ "$1" == *emulated* ]]; then echo n/c; else check "$2"; fi; }

export WINEPREFIX="$build/wine-bench"
rm -rf "$WINEPREFIX" "$WINEPREFIX.boot.log"
work=$(mktemp -d)
server_pid=""
stop_server() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
        server_pid=""
    fi
}
cleanup() {
    stop_server
    stop_all
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

log="$work/bench.log"
say() { echo "bench: $*" >&2; }
win() { winepath_of "$1"; }
bench() { "$WINE64" "$bin/tessaly-bench.exe" "$@" </dev/null 2>>"$log"; }
# The value of a key in "key value" lines.
value() { tr -d '\r' | sed -n "s/^$1 //p" | head -n1; }
# Smallest of the numbers on standard input.
least() { sort -g | head -n1; }
ratio() { python3 -c "import sys; a, b = float(sys.argv[1]), float(sys.argv[2]); print('%.2f' % (a / b) if b > 0 else 'n/a')" "$1" "$2"; }
fmt() { python3 -c "import sys; print('%.${2:-2}f' % float(sys.argv[1]))" "$1"; }

# Serves a folder with the test vendor server (further arguments go to
# it: the shaping); sets url.
serve() {
    stop_server
    rm -f "$work/port"
    local folder=$1
    shift
    python3 "$root/tools/vendor_server.py" --root "$folder" --port 0 --port-file "$work/port" \
        --lifetime 7200 "$@" >>"$work/server.log" 2>&1 &
    server_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/port" ] && break
        sleep 0.1
    done
    [ -s "$work/port" ] || { echo "bench: the vendor server did not start" >&2; exit 1; }
    url="http://127.0.0.1:$(cat "$work/port")"
}
# Requests the server has logged so far.
served() { curl -s "$url/_control/log?prefix=/" | wc -l; }
# Waits until the server has seen no request for $1 seconds (at most $2).
wait_quiet() {
    local last=-1 now same=0 waited=0
    while [ "$waited" -lt "$2" ]; do
        now=$(served)
        if [ "$now" = "$last" ]; then same=$((same + 1)); else same=0; fi
        [ "$same" -ge "$1" ] && return 0
        last=$now
        sleep 1
        waited=$((waited + 1))
    done
    return 1
}

rows=()
# name, program figure, reference figure, ratio, target, met
row() { rows+=("$1|$2|$3|$4|$5|$6"); }
check() { python3 -c "import sys; print('yes' if eval(sys.argv[1]) else 'NO')" "$1"; }

say "data in $data (made once)"
python3 "$root/bench/make_data.py" "$data" "$version"

say "Wine prefix $WINEPREFIX"
start_xvfb
start_wine
warm_up "$bin/tessaly-tool.exe"

# ---- 1. Digest -----------------------------------------------------------------
if part digest; then
say "1. digest of 512 MiB, $rounds rounds"
prog=(); ref=()
for _ in $(seq "$rounds"); do
    cat "$data/big.bin" >/dev/null   # both read from the page cache
    out=$(bench digest "$(win "$data/big.bin")")
    prog+=("$(value seconds <<<"$out")")
    digest_program=$(value digest <<<"$out")
    out=$(python3 "$root/bench/reference.py" md5sum "$data/big.bin")
    ref+=("$(value seconds <<<"$out")")
    [ "$digest_program" = "$(value digest <<<"$out")" ] || { echo "bench: the digests differ" >&2; exit 1; }
done
p=$(printf '%s\n' "${prog[@]}" | least); r=$(printf '%s\n' "${ref[@]}" | least)
t=$(ratio "$r" "$p")   # throughput: the reference's time over the program's
row "Digest: FileDigest / md5sum throughput" "$(fmt "$p")s" "$(fmt "$r")s" "$t" ">= 0.9" "$(check "$t >= 0.9")"
fi

# ---- 2. Containers --------------------------------------------------------------------
if part containers; then
say "2. pack and unpack of 100 MiB, $rounds rounds"
mkdir -p "$work/zip"
pp=(); pr=(); up=(); ur=(); dp=(); dr=()
for _ in $(seq "$rounds"); do
    dp+=("$(bench deflate "$(win "$data/mixed.bin")" | value deflate_seconds)")
    dr+=("$(python3 "$root/bench/reference.py" deflate "$data/mixed.bin" | value deflate_seconds)")
    pp+=("$(bench pack "$(win "$data/mixed.bin")" "$(win "$work/zip/p.xmz")" | value seconds)")
    pr+=("$(python3 "$root/bench/reference.py" pack "$data/mixed.bin" "$work/zip/r.xmz" | value seconds)")
    rm -rf "$work/zip/pu" "$work/zip/ru"
    up+=("$(bench unpack "$(win "$work/zip/p.xmz")" "$(win "$work/zip/pu")" | value seconds)")
    ur+=("$(python3 "$root/bench/reference.py" unpack "$work/zip/p.xmz" "$work/zip/ru" | value seconds)")
    cmp -s "$data/mixed.bin" "$work/zip/pu/mixed.bin" || { echo "bench: unpack changed the file" >&2; exit 1; }
done
p=$(printf '%s\n' "${pp[@]}" | least); r=$(printf '%s\n' "${pr[@]}" | least); t=$(ratio "$p" "$r")
row "Containers: Pack / zlib level 6 time" "$(fmt "$p")s" "$(fmt "$r")s" "$t" "<= 1.1" "$(check "$t <= 1.1")"
p=$(printf '%s\n' "${dp[@]}" | least); r=$(printf '%s\n' "${dr[@]}" | least); t=$(ratio "$p" "$r")
row "  of which zlib alone (MinGW's libz.a / the system's libz.so)" "$(fmt "$p")s" "$(fmt "$r")s" "$t" "-" "-"
p=$(printf '%s\n' "${up[@]}" | least); r=$(printf '%s\n' "${ur[@]}" | least); t=$(ratio "$p" "$r")
row "Containers: Unpack / zlib time" "$(fmt "$p")s" "$(fmt "$r")s" "$t" "<= 1.1" "$(check "$t <= 1.1")"
rm -rf "$work/zip"
fi

# ---- 3. Catalog -------------------------------------------------------------------
if part catalog; then
say "3. catalog of 5,000 subjects x 20 images, $rounds rounds"
declare -A best=()
keep_least() {   # key value
    if [ -z "${best[$1]:-}" ] || python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < float(sys.argv[2]) else 1)" "$2" "${best[$1]}"; then
        best[$1]=$2
    fi
}
for _ in $(seq "$rounds"); do
    rm -rf "$work/catalog"
    out=$(bench catalog "$(win "$data/catalog/file.xmz")" "$(win "$work/catalog")")
    for k in read_seconds read_peak_mib write_setup_seconds read_setup_seconds view_assign_ms view_merge_ms; do
        keep_least "p_$k" "$(value "$k" <<<"$out")"
    done
    out=$(python3 "$root/bench/reference.py" catalog "$data/catalog/file.xmz" "$work/catalog/Receive/setupfile.xmz")
    for k in read_seconds read_peak_mib write_setup_seconds read_setup_seconds; do
        keep_least "r_$k" "$(value "$k" <<<"$out")"
    done
done
for k in read_seconds:"Catalog: ReadFileList / xml.etree time" read_peak_mib:"Catalog: ReadFileList / xml.etree peak memory" \
         write_setup_seconds:"Catalog: WriteSetup / xml.etree write time" read_setup_seconds:"Catalog: ReadSetup / xml.etree parse time"; do
    key=${k%%:*}; name=${k#*:}
    unit=s; [ "$key" = read_peak_mib ] && unit=MiB
    t=$(ratio "${best[p_$key]}" "${best[r_$key]}")
    row "$name" "$(fmt "${best[p_$key]}")$unit" "$(fmt "${best[r_$key]}")$unit" "$t" "<= 2" "$(check "$t <= 2")"
done
block=$(python3 -c "import sys; print(max(float(a) for a in sys.argv[1:]))" "${best[p_view_assign_ms]}" "${best[p_view_merge_ms]}")
row "Catalog: longest wait of the windows (list copied/merged)" "$(fmt "$block" 0)ms" "-" "-" "< 100ms" "$(check "$block < 100")"
fi

# ---- 4, 5. Sync and latency ------------------------------------------------------------
wineserver_pid() {
    local p
    for p in /proc/[0-9]*; do
        tr '\0' ' ' <"$p/cmdline" 2>/dev/null | grep -q wineserver || continue
        tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" || continue
        echo "${p#/proc/}"
        return 0
    done
    return 1
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# cpu_now: CPU seconds used so far by the processes this script waited for
# (the program, curl), the prefix's wineserver and the test server. Called
# in this shell, never in a subshell, whose children would be none of these.
cpu_used() {
    local ticks=0 p
    times >"$work/times"
    for p in $(wineserver_pid || true) ${server_pid:-}; do
        [ -r "/proc/$p/stat" ] && ticks=$((ticks + $(cpu_ticks "$p")))
    done
    cpu_now=$(awk -v ticks="$ticks" -v hz="$(getconf CLK_TCK)" 'NR == 2 {
        n = 0
        for (i = 1; i <= 2; i++) { split($i, t, "m"); sub("s", "", t[2]); n += t[1] * 60 + t[2] }
        printf "%.3f\n", n + ticks / hz }' "$work/times")
}
cpu_since() { python3 -c "import sys; print('%.3f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$1" "$cpu_now"; }

if part sync; then
say "4. sync of 300 pictures, $rounds rounds; 5. latency of 1,000 commands"
serve "$data/sync/root"
sp=(); sr=(); latency=""; reads=""; pc=(); rc=()
for i in $(seq "$rounds"); do
    rm -rf "$work/sync"
    [ "$i" = 1 ] && latency_round=1 || latency_round=""
    cpu_used; c0=$cpu_now
    out=$(bench sync "$url" "$(win "$work/sync")" "$version" "$([ -n "$latency_round" ] && echo 500 || echo 1)")
    # The first round also times 1,000 commands after the sync: its CPU is not the sync's.
    cpu_used
    [ -z "$latency_round" ] && pc+=("$(cpu_since "$c0")")
    sp+=("$(value sync_seconds <<<"$out")")
    reads=$(value body_reads <<<"$out")
    [ "$i" = 1 ] && latency=$out
    rm -rf "$work/curl"
    cpu_used; c0=$cpu_now
    sr+=("$(python3 "$root/bench/reference.py" curl "$url" "$data/sync/urls.txt" "$work/curl" | value sync_seconds)")
    cpu_used
    rc+=("$(cpu_since "$c0")")
done
stop_server
p=$(printf '%s\n' "${sp[@]}" | least); r=$(printf '%s\n' "${sr[@]}" | least); t=$(ratio "$p" "$r")
row "Sync: worker pool / curl --parallel-max 3 time" "$(fmt "$p")s" "$(fmt "$r")s" "$t" "<= 2.5" "$(check "$t <= 2.5")"
# What a round costs the machine's two cores, whatever else runs: half of it
# is the least time a round can take here.
if [ "${#pc[@]}" -gt 0 ]; then
    pcpu=$(printf '%s\n' "${pc[@]}" | least); rcpu=$(printf '%s\n' "${rc[@]}" | least)
    row "  CPU of a round, with the wineserver and the server" "$(fmt "$pcpu")s" "$(fmt "$rcpu")s" "$(ratio "$pcpu" "$rcpu")" "-" "-"
    row "  least time on two cores (CPU / 2) / curl's time" "$(fmt "$(python3 -c "import sys; print(float(sys.argv[1]) / 2)" "$pcpu")")s" "$(fmt "$r")s" "$(ratio "$(python3 -c "import sys; print(float(sys.argv[1]) / 2)" "$pcpu")" "$r")" "-" "-"
fi
# 315 bodies: the 300 pictures and the 15 previews.
[ -n "$reads" ] && row "  body reads (hand-offs) per picture" "$(fmt "$(python3 -c "import sys; print(float(sys.argv[1]) / 315)" "$reads")" 1)" "-" "-" "-" "-"
m=$(value latency_median_ms <<<"$latency"); q=$(value latency_p99_ms <<<"$latency")
row "Latency: command to effect, median (1,000)" "$(fmt "$m" 1)ms" "-" "-" "-" "-"
row "Latency: command to effect, 99th percentile" "$(fmt "$q" 1)ms" "-" "-" "< 40ms" "$(check "$q < 40")"
row "  of which document saved, median / p99" "$(fmt "$(value save_median_ms <<<"$latency")" 1) / $(fmt "$(value save_p99_ms <<<"$latency")" 1)ms" "-" "-" "-" "-"
row "  of which task started, median / p99" "$(fmt "$(value task_median_ms <<<"$latency")" 1) / $(fmt "$(value task_p99_ms <<<"$latency")" 1)ms" "-" "-" "-" "-"
fi

# ---- 4b. Sync over a shaped link ------------------------------------------------------
# Two links of the same rate: the usual one and a long one (a far server,
# a satellite or mobile link), each timed against curl, alternating.
if part shaped; then
for link in "$shaped_delay_ms:1.10" "$long_delay_ms:1.15"; do
delay=${link%%:*}; target=${link#*:}
say "4b. sync of 300 pictures over a link of ${delay} ms per request and ${shaped_mbit} Mbit/s per connection, $rounds rounds"
serve "$data/sync/root" --delay "$delay" --rate "$shaped_mbit"
sp=(); sr=()
for i in $(seq "$rounds"); do
    rm -rf "$work/sync"
    out=$(bench sync "$url" "$(win "$work/sync")" "$version" 1)
    sp+=("$(value sync_seconds <<<"$out")")
    rm -rf "$work/curl"
    sr+=("$(python3 "$root/bench/reference.py" curl "$url" "$data/sync/urls.txt" "$work/curl" | value sync_seconds)")
    say "  round $i: program $(fmt "${sp[-1]}")s, curl $(fmt "${sr[-1]}")s, load $(cut -d' ' -f1 /proc/loadavg)"
done
requests=$(served)
stop_server
p=$(printf '%s\n' "${sp[@]}" | least); r=$(printf '%s\n' "${sr[@]}" | least); t=$(ratio "$p" "$r")
row "Sync, shaped (${delay} ms, ${shaped_mbit} Mbit/s per connection) / curl" "$(fmt "$p")s" "$(fmt "$r")s" "$t" "<= $target" "$(check "$t <= $target")"
row "  requests the server saw (${rounds} syncs and ${rounds} curls)" "$requests" "-" "-" "-" "-"
done
fi

# ---- 6, 7, 8. The program: start-up, idle cost, memory -----------------------------------
# The unix process of this build's program (its Windows path is its first
# argument), and the wineserver of this prefix.
program_pid() {
    local p want
    want=$(win "$program")
    for p in /proc/[0-9]*; do
        [ "$(tr '\0' '\n' <"$p/cmdline" 2>/dev/null | head -n1)" = "$want" ] || continue
        echo "${p#/proc/}"
        return 0
    done
    return 1
}
# CPU ticks of a process and the context switches of all its threads.
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ {n += $2} END {print n}'; }

# A fresh program state: a folder of two pictures on the wallpaper list,
# automatic change every minute, the server given.
program_state() {
    rm -rf "$WINEPREFIX/drive_c/ProgramData/Tessaly"
    # Both registry views: a 32-bit program reads Wow6432Node.
    for view in 64 32; do
        "$WINE64" reg delete 'HKLM\Software\Korvane\Tessaly' /f /reg:$view >/dev/null 2>&1 || true
        "$WINE64" reg add 'HKLM\Software\Korvane\Tessaly' /v ServerURL /t REG_SZ /d "$url" /f /reg:$view >/dev/null 2>&1
    done
    rm -rf "$work/albums"
    "$WINE64" "$bin/tessaly-tool.exe" sample "$(win "$work/albums")" --albums 1 --pictures 2 >>"$log" 2>&1 </dev/null
    bench seed "$(win "$work/albums/album01")\\" >/dev/null
}

if part program; then
for program in "${programs[@]}"; do
k=$(kind_of "$program")
say "6. start-up, idle cost and memory of the program (small catalog) ($k)"
serve "$data/sync/root"
program_state
# The best of the rounds; the program stays running after the last.
startup=""
for i in $(seq "$rounds"); do
    # The program inherits the output it is started with: a file, never
    # the pipe of a command substitution, which would wait for its end.
    bench startup "$(win "$program")" >"$work/startup.out"
    o=$(cat "$work/startup.out")
    if [ -z "$startup" ] || python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < float(sys.argv[2]) else 1)" "$(value startup_seconds <<<"$o")" "$startup"; then
        out=$o
        startup=$(value startup_seconds <<<"$o")
    fi
    [ "$i" = "$rounds" ] || { wait_quiet 3 60 || true; bench close >/dev/null || say "the program did not close ($k)"; }
done
ws_start=$(value startup_ws_mib <<<"$out")
row "Start-up: process start to bar shown and wallpaper restored ($k)" "$(fmt "$startup")s" "-" "-" "< 1s" "$(met_time "$k" "$startup < 1")"
row "  bar shown / wallpaper restored" "$(fmt "$(value bar_seconds <<<"$out")") / $(fmt "$(value wallpaper_seconds <<<"$out")")s" "-" "-" "-" "-"
wait_quiet 5 120 || say "the program's downloads did not settle ($k)"
pid=$(program_pid) || { echo "bench: the program is not running" >&2; exit 1; }
server=$(wineserver_pid || true)
c0=$(cpu_ticks "$pid"); w0=$(switches "$pid"); s0=${server:+$(cpu_ticks "$server")}
sleep "$idle_seconds"
c1=$(cpu_ticks "$pid"); w1=$(switches "$pid"); s1=${server:+$(cpu_ticks "$server")}
hz=$(getconf CLK_TCK)
idle=$(python3 -c "import sys; print('%.3f' % ((int(sys.argv[2]) - int(sys.argv[1])) * 100.0 / int(sys.argv[3]) / int(sys.argv[4])))" "$c0" "$c1" "$hz" "$idle_seconds")
wakes=$(python3 -c "import sys; print('%.1f' % ((int(sys.argv[2]) - int(sys.argv[1])) / int(sys.argv[3])))" "$w0" "$w1" "$idle_seconds")
row "Idle: CPU of the program over ${idle_seconds}s ($k)" "$idle%" "-" "-" "< 0.2%" "$(met_time "$k" "$idle < 0.2")"
row "  wake-ups (context switches) per second" "$wakes/s" "-" "-" "-" "-"
if [ -n "$server" ]; then
    sidle=$(python3 -c "import sys; print('%.3f' % ((int(sys.argv[2]) - int(sys.argv[1])) * 100.0 / int(sys.argv[3]) / int(sys.argv[4])))" "$s0" "$s1" "$hz" "$idle_seconds")
    row "  CPU of the wineserver meanwhile" "$sidle%" "-" "-" "-" "-"
fi
row "Memory: working set after start-up ($k)" "$(fmt "$ws_start" 1)MiB" "-" "-" "-" "-"
bench close >/dev/null || say "the program did not close ($k)"
done
fi

# ---- 6b. What an idle program costs the vendor: the summary checks -------------------
# The program synced once, then started again idle_checks times with
# nothing new on the server: each start checks the summary as every later
# check of a running program does (once per 100 minutes, 14.4 a day). The
# server's log gives the requests and the bytes of the answers (status
# line, headers and body) per check.
if part idleday; then
for program in "${programs[@]}"; do
k=$(kind_of "$program")
say "6b. summary checks of an idle program, $idle_checks starts ($k)"
serve "$data/sync/root"
program_state
bench startup "$(win "$program")" >"$work/startup.out"
wait_quiet 5 300 || say "the program's downloads did not settle ($k)"
bench close >/dev/null || say "the program did not close ($k)"
curl -s "$url/_control/clear?prefix=/" >/dev/null
for i in $(seq "$idle_checks"); do
    bench startup "$(win "$program")" >"$work/startup.out"
    wait_quiet 3 60 || true
    bench close >/dev/null || say "the program did not close ($k)"
done
curl -s "$url/_control/log?prefix=/" >"$work/idle.log"
stop_server
read -r checks bytes others < <(awk -F'\t' '$2 ~ /filetotal\.xmz$/ {n++; b += $5 + $12; next} {o++} END {printf "%d %d %d\n", n, b, o}' "$work/idle.log")
per_day() { python3 -c "import sys; print('%.1f' % (float(sys.argv[1]) / float(sys.argv[2]) * 14.4))" "$1" "$idle_checks"; }
row "Idle day: summary requests ($k)" "$(per_day "$checks")" "-" "-" "-" "-"
row "  bytes of their answers per day" "$(per_day "$bytes")" "-" "-" "-" "-"
row "  other requests per day" "$(per_day "$others")" "-" "-" "-" "-"
done
fi

if part large; then
for program in "${programs[@]}"; do
k=$(kind_of "$program")
say "8. memory after syncing the 5,000-subject catalog ($k)"
serve "$data/large/root"
program_state
bench startup "$(win "$program")" >"$work/startup.out"
# Synced: every subject's preview fetched and the program quiet again.
fetched() { curl -s "$url/_control/log?prefix=/wallpaper/" | awk '$1 == "GET" && ($4 == 200 || $4 == 206)' | wc -l; }
limit=${BENCH_LARGE_SECONDS:-900}
start_large=$(date +%s)
synced="after ${limit}s, not finished"
while [ $(($(date +%s) - start_large)) -lt "$limit" ]; do
    if [ "$(fetched)" -ge 5000 ]; then
        wait_quiet 5 60 || true
        synced="synced in $(($(date +%s) - start_large))s"
        break
    fi
    sleep 2
done
previews=$(fetched)
out=$(bench memory)
row "Memory: working set after the large catalog ($synced, $previews previews) ($k)" "$(fmt "$(value ws_mib <<<"$out")" 1)MiB" "-" "-" "-" "-"
row "  peak working set" "$(fmt "$(value peak_ws_mib <<<"$out")" 1)MiB" "-" "-" "-" "-"
bench close >/dev/null || say "the program did not close ($k)"
stop_server
done
fi

# ---- 9. Local folders ---------------------------------------------------------------------
if part folders; then
    . "$root/bench/folders.sh"
fi

if { part program || part large || part folders; } && [ -n "$why32" ]; then
    row "The 32-bit product: not measured ($why32)" "-" "-" "-" "-" "-"
fi

# ---- The table ---------------------------------------------------------------------------
echo
printf '%-62s %12s %12s %7s %9s %4s\n' "Benchmark" "Tessaly" "Reference" "Ratio" "Target" "Met"
printf '%s\n' "$(printf '%.0s-' $(seq 110))"
for r in "${rows[@]}"; do
    IFS='|' read -r a b c d e f <<<"$r"
    printf '%-62s %12s %12s %7s %9s %4s\n' "$a" "$b" "$c" "$d" "$e" "$f"
done
if [ -n "$emulated" ] && { part program || part large; }; then
    echo "n/c: not comparable: the 32-bit program ran under i386 emulation (qemu-i386), its times are the emulator's"
fi
