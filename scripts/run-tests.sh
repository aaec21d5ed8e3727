#!/usr/bin/env bash
# Runs the test suite of the 64-bit build under Wine: a fresh prefix, one
# persistent wineserver, a private Xvfb display and the test vendor server;
# all of it is stopped when the run ends, also on failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# TESSALY_BUILD picks another build folder (one per person working in the tree).
build=$(cd "$root" && realpath -m "${TESSALY_BUILD:-build/win64}")
. "$root/scripts/wine-env.sh"

export WINEPREFIX="$build/wine-test"
rm -rf "$WINEPREFIX" "$WINEPREFIX.boot.log"

# The test vendor server (tools/vendor_server.py) on a free loopback port,
# serving a scratch folder; the tests find it through TESSALY_VENDOR_URL
# (Wine hands the environment to Windows programs). It also stops by itself.
vendor_pid=""
vendor_dir=""
start_vendor() {
    vendor_dir=$(mktemp -d)
    python3 "$root/tools/vendor_server.py" --root "$vendor_dir/root" --port 0 \
        --port-file "$vendor_dir/port" --lifetime 7200 >"$vendor_dir/server.log" 2>&1 &
    vendor_pid=$!
    for _ in $(seq 100); do
        [ -s "$vendor_dir/port" ] && break
        sleep 0.1
    done
    if [ ! -s "$vendor_dir/port" ]; then
        echo "run-tests: the test vendor server did not start:" >&2
        cat "$vendor_dir/server.log" >&2
        exit 1
    fi
    export TESSALY_VENDOR_URL="http://127.0.0.1:$(cat "$vendor_dir/port")"
}
# The forward proxy (tools/forward_proxy.py) of the proxy tests, on another
# free loopback port: it resolves the host name "catalog.tessaly.test" (which
# nothing else resolves) to the vendor server. The tests find it through
# TESSALY_PROXY_ADDR (127.0.0.1:PORT).
proxy_pid=""
start_proxy() {
    python3 "$root/tools/forward_proxy.py" --port 0 --port-file "$vendor_dir/proxy-port" --lifetime 7200 \
        --map "catalog.tessaly.test=127.0.0.1:$(cat "$vendor_dir/port")" >"$vendor_dir/proxy.log" 2>&1 &
    proxy_pid=$!
    for _ in $(seq 100); do
        [ -s "$vendor_dir/proxy-port" ] && break
        sleep 0.1
    done
    if [ ! -s "$vendor_dir/proxy-port" ]; then
        echo "run-tests: the forward proxy did not start:" >&2
        cat "$vendor_dir/proxy.log" >&2
        exit 1
    fi
    export TESSALY_PROXY_ADDR="127.0.0.1:$(cat "$vendor_dir/proxy-port")"
}
stop_vendor() {
    if [ -n "$proxy_pid" ]; then
        kill "$proxy_pid" 2>/dev/null || true
        wait "$proxy_pid" 2>/dev/null || true
        proxy_pid=""
    fi
    if [ -n "$vendor_pid" ]; then
        kill "$vendor_pid" 2>/dev/null || true
        wait "$vendor_pid" 2>/dev/null || true
        vendor_pid=""
    fi
    if [ -n "$vendor_dir" ]; then
        rm -rf "$vendor_dir"
        vendor_dir=""
    fi
}
stop_everything() {
    stop_vendor
    stop_all
}
trap stop_everything EXIT INT TERM

start_xvfb
start_wine
# The prefix's desktop and COM services start with the first process that
# draws or uses COM, and inherit its output: let that be this warm-up, with
# its output in a file, and not a test whose output CTest reads to the end.
warm_up "$build/bin/tessaly-tool.exe"
start_vendor
start_proxy

cd "$build"
# A failed test runs once more: now and then Wine fails to start a process
# at all (no output, a hundredth of a second). Both results stay in the log.
ctest --output-on-failure --timeout 300 -j2 --repeat until-pass:2 "$@"
