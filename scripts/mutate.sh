#!/usr/bin/env bash
# The whole mutation run of tests/fuzz under Wine, with the test vendor
# server for the HTTP cases:
#
#   bash scripts/mutate.sh [SEED] [COUNT] [FIRST]   (defaults: 20261216, 10000, 0)
#
# Runs the 32-bit build, the product, where this machine runs 32-bit
# programs, else the 64-bit one (make build; TESSALY_BUILD picks another). Prints the
# count of cases and of failures; exits non-zero on a failure, a crash or a
# hang (a run that takes more than an hour). Each case is reproducible on
# its own: bash scripts/mutate.sh SEED 1 CASE. The number of
# the case running when the process died is the last "case" line of
# <build>/mutate.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-env.sh"
i386_enter "$0" "$@"
build=$(cd "$root" && realpath -m "${TESSALY_BUILD:-$(default_build)}")
seed=${1:-20261216}
count=${2:-10000}
first=${3:-0}

fuzz="$build/bin/tessaly-fuzz.exe"
if [ ! -f "$fuzz" ]; then
    echo "mutate: $fuzz is missing; build the tests first (make build)" >&2
    exit 1
fi

export WINEPREFIX="$build/wine-fuzz"
vendor_pid=""
vendor_dir=""
cleanup() {
    if [ -n "$vendor_pid" ]; then
        kill "$vendor_pid" 2>/dev/null || true
        wait "$vendor_pid" 2>/dev/null || true
    fi
    [ -z "$vendor_dir" ] || rm -rf "$vendor_dir"
    stop_all
}
trap cleanup EXIT INT TERM

start_wine
vendor_dir=$(mktemp -d)
python3 "$root/tools/vendor_server.py" --root "$vendor_dir/root" --port 0 \
    --port-file "$vendor_dir/port" --lifetime 4000 >"$vendor_dir/server.log" 2>&1 &
vendor_pid=$!
for _ in $(seq 100); do
    [ -s "$vendor_dir/port" ] && break
    sleep 0.1
done
[ -s "$vendor_dir/port" ] || { echo "mutate: the vendor server did not start" >&2; exit 1; }
export TESSALY_VENDOR_URL="http://127.0.0.1:$(cat "$vendor_dir/port")"

log="$build/mutate.log"
start=$(date +%s)
status=0
timeout 3600 "$(wine_for "$fuzz")" "$fuzz" --seed "$seed" --count "$count" --first "$first" --verbose >"$log" 2>&1 </dev/null || status=$?
grep -v '^case ' "$log" || true
echo "mutate: exit status $status after $(( $(date +%s) - start )) s; last case started: $(grep '^case ' "$log" | tail -n1)"
exit "$status"
