#!/usr/bin/env bash
# Kills the real tessaly.exe hard, over and over, while it downloads, saves
# and refreshes, and checks after every kill that nothing was lost:
#  - every document in the data folder loads;
#  - every picture the documents count as downloaded is on disk, whole (its
#    digest is the catalog's);
#  - pictures on disk whole never become fewer;
#  - (every other start) the start shows the picture at the stored position;
#  - at the end one start without kills downloads every marked picture.
#
#   bash scripts/crash-run.sh [KILLS [SEED]]      defaults: 300 kills, seed 1
#
# It works in .crash/ (a Wine prefix of its own, the catalog, the server's
# log); TESSALY_BUILD picks the build folder (by default build/win32, the
# product, where this machine runs 32-bit programs, else build/win64), which needs the
# tests (fault_probe.exe). The catalog: tessaly-tool sample (24 albums of 6
# pictures) and publish; every 25 kills two more albums are published, so
# starts also meet a changed catalog. The server sends pictures slowly and
# drops some transfers, so kills land in the middle of downloads.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-env.sh"
i386_enter "$0" "$@"

kills=${1:-300}
seed=${2:-1}
build=$(cd "$root" && realpath -m "${TESSALY_BUILD:-$(default_build)}")
bin="$build/bin"
work="$root/.crash"
export WINEPREFIX="$work/wineprefix"
for f in tessaly.exe tessaly-tool.exe utils.dll fault_probe.exe; do
    [ -f "$bin/$f" ] || { echo "crash-run: $bin/$f is missing; build with the tests first" >&2; exit 2; }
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

albums=24
publish() {
    tool sample "$(winepath_of "$work/albums")" --albums "$albums" --pictures 6
    tool publish "$(winepath_of "$work/albums")" "$(winepath_of "$work/server")"
}
publish

python3 "$root/tools/vendor_server.py" --root "$work/server" --port 0 --port-file "$work/port" \
    --lifetime 86400 >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "crash-run: the server did not start" >&2; exit 2; }
url="http://127.0.0.1:$(cat "$work/port")"
for view in 64 32; do
    "$WINE64" reg add 'HKLM\Software\Korvane\Tessaly' /v ServerURL /t REG_SZ /d "$url" /f /reg:$view >/dev/null 2>&1
done
# Pictures go out in 4 KiB chunks 40 ms apart, and a fifth of the transfers
# break off (at most twice per file), reproducibly from the seed.
curl -s "$url/_control/fault?path=/wallpaper/&slow=40&chunk=4096&droprate=0.2&dropmax=2&seed=$seed" >/dev/null

data="$WINEPREFIX/drive_c/ProgramData/Tessaly"
start_app() {
    "$(wine_for "$bin/tessaly.exe")" "$bin/tessaly.exe" >>"$work/tessaly.log" 2>&1 </dev/null &
    app_pid=$!
}

# First start: the catalog arrives, then every subject is marked for download
# and put on the wallpaper list, as a user would do it.
start_app
for _ in $(seq 600); do
    [ -f "$data/Receive/filetotalold.xmz" ] && break
    sleep 0.2
done
probe quit 30 >/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=""
[ -f "$data/Receive/filetotalold.xmz" ] || { echo "crash-run: the first start fetched no catalog" >&2; exit 2; }
probe seed 15

RANDOM=$seed
done_kills=0
checks=0
checks_passed=0
resumes=0
resumes_passed=0
present_before=0
faults=0
fault() {
    faults=$((faults + 1))
    echo "kill $done_kills: $*"
}
for ((i = 1; i <= kills; i++)); do
    if ((i % 25 == 0)); then
        albums=$((albums + 2))
        publish
    fi
    expected=$(probe expect)
    start_app
    if ((i % 2 == 0)); then
        # Wait for the start to show the stored position, then go on a while.
        resumes=$((resumes + 1))
        if out=$(probe resumed "$expected" 30); then
            resumes_passed=$((resumes_passed + 1))
        else
            fault "$out"
        fi
    fi
    if ((RANDOM % 3 == 0)); then
        sleep "0.$((RANDOM % 10))"
        probe step >/dev/null || true
    fi
    # Anywhere from the first moments of the start to three seconds in.
    sleep "$((RANDOM % 3)).$(printf '%03d' $((RANDOM % 1000)))"
    kill -9 "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    done_kills=$((done_kills + 1))

    checks=$((checks + 1))
    out=$(probe check) && ok=1 || ok=0
    present=$(sed -n 's/.*marked pictures \([0-9]*\)\/.*/\1/p' <<<"$out" | tail -n1)
    if ((ok == 1)) && [ -n "$present" ] && ((present >= present_before)); then
        checks_passed=$((checks_passed + 1))
    else
        [ -n "$present" ] && ((present < present_before)) && fault "pictures lost: $present_before before, $present now"
        ((ok == 1)) || fault "$out"
    fi
    present_before=${present:-$present_before}
    ((i % 25 == 0)) && echo "after $i kills: $(tail -n1 <<<"$out")"
done

# One start without kills resumes and ends every download.
start_app
final_ok=0
for _ in $(seq 200); do
    sleep 3
    if probe check final >/dev/null; then final_ok=1; break; fi
done
probe quit 30 >/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=""
final=$(probe check final) || final_ok=0
echo "final: $(tail -n1 <<<"$final")"

echo "crash run: seed $seed, kills $done_kills, checks passed $checks_passed of $checks," \
    "resumed positions $resumes_passed of $resumes, faults $faults," \
    "final download $([ $final_ok = 1 ] && echo complete || echo INCOMPLETE)"
[ "$faults" = 0 ] && [ "$final_ok" = 1 ] && [ "$checks_passed" = "$checks" ]
