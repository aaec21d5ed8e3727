#!/usr/bin/env bash
# Runs the test suites under Wine: the 32-bit build (the product users
# install) and the 64-bit build, one after the other, each in a fresh prefix
# with one persistent wineserver, a private Xvfb display and the test vendor
# server; all of it is stopped when a suite ends, also on failure.
#
#   bash scripts/run-tests.sh [CTEST OPTIONS]     e.g. -R RunningInstance
#
# TESSALY_BUILD names one build folder to test instead of both;
# TESSALY_LABELS_32 (a CTest label expression) limits a 32-bit build's suite
# to those labels (make test sets it). Where the kernel refuses 32-bit
# programs they run under the i386 emulation (scripts/i386-emulation.sh). A
# machine that cannot run them at all skips the 32-bit suite with a line that
# says so, here and in the summary; TESSALY_REQUIRE_WIN32=1 makes that a
# failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-env.sh"
i386_enter "$0" "$@"

if [ -n "${TESSALY_BUILD:-}" ]; then
    builds=("$(cd "$root" && realpath -m "$TESSALY_BUILD")")
else
    builds=("$root/build/win32" "$root/build/win64")
fi

# The test vendor server (tools/vendor_server.py) on a free loopback port,
# serving a scratch folder; the tests find it through TESSALY_VENDOR_URL
# (Wine hands the environment to Windows programs). It also stops by itself.
vendor_pid=""
vendor_dir=""
# Waits up to ten seconds for a server's port file; says why not from its log.
wait_started() {
    local port_file=$1 log=$2 what=$3
    for _ in $(seq 100); do
        [ -s "$port_file" ] && return 0
        sleep 0.1
    done
    echo "run-tests: $what did not start:" >&2
    cat "$log" >&2
    return 1
}
start_vendor() {
    vendor_dir=$(mktemp -d)
    python3 "$root/tools/vendor_server.py" --root "$vendor_dir/root" --port 0 --hold \
        --port-file "$vendor_dir/port" --lifetime 7200 >"$vendor_dir/server.log" 2>&1 &
    vendor_pid=$!
    wait_started "$vendor_dir/port" "$vendor_dir/server.log" "the test vendor server" || return 1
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
    wait_started "$vendor_dir/proxy-port" "$vendor_dir/proxy.log" "the forward proxy" || return 1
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

# The kind of a build's programs and how this machine runs them, for the
# lines below: "64-bit", "32-bit", "32-bit, under i386 emulation".
kind_of() {
    if [ "$(pe_machine "$1")" != 14c ]; then
        echo 64-bit
    elif [ "$(i386_mode)" = emulated ]; then
        echo "32-bit, under i386 emulation"
    else
        echo 32-bit
    fi
}

# Runs core_tests' platform check alone and shows its line: the process is
# of the build's kind. wine64 given a 32-bit program exits 0 without running
# it, so a suite counts only once its own program has been seen running.
show_platform() {
    local build=$1 out
    out=$(run_win "$build/bin/core_tests.exe" --gtest_filter=Platform.TheProcessIsOfTheBuildsKind 2>&1 </dev/null |
        tr -d '\r') || true
    if grep -q '^process: ' <<<"$out" && grep -q '^\[  PASSED  \] 1 test' <<<"$out"; then
        echo "run-tests: $(grep '^process: ' <<<"$out")"
        return 0
    fi
    echo "run-tests: the platform check of ${build#"$root"/} did not pass:" >&2
    echo "$out" >&2
    return 1
}

# One build's suite; its CTest output also goes to <build>/ctest.log.
run_suite() {
    local build=$1
    shift
    export WINEPREFIX="$build/wine-test"
    rm -rf "$WINEPREFIX" "$WINEPREFIX.boot.log"
    start_xvfb
    start_wine
    # The prefix's desktop and COM services start with the first process that
    # draws or uses COM, and inherit its output: let that be this warm-up, with
    # its output in a file, and not a test whose output CTest reads to the end.
    warm_up "$build/bin/tessaly-tool.exe"
    local status=0
    show_platform "$build" || status=1
    start_vendor || return 1
    start_proxy || return 1
    # A failed test runs once more: now and then Wine fails to start a process
    # at all (no output, a hundredth of a second). Both results stay in the log.
    # A test's time limit (the tests without one of their own): two minutes,
    # six where the i386 emulation runs a 32-bit build's programs, several
    # times slower.
    local limit=120
    unset TESSALY_TOOL
    if [ "$(kind_of "$build/bin/tessaly-tool.exe")" = "32-bit, under i386 emulation" ]; then
        limit=360
        # The catalogs the tests publish are made by the 64-bit tool, where
        # it is built (tests/support/RunTool.cpp says why).
        [ ! -f "$root/build/win64/bin/tessaly-tool.exe" ] ||
            export TESSALY_TOOL="$(winepath_of "$root/build/win64/bin/tessaly-tool.exe")"
    fi
    (cd "$build" && ctest --output-on-failure --timeout "$limit" -j2 --repeat until-pass:2 --no-tests=error "$@") 2>&1 |
        tee "$build/ctest.log" || status=$?
    stop_everything
    return $status
}

# CTest's own count in a log: "F T" from "N% tests passed, F tests failed out of T".
ctest_counts() {
    [ -f "$1" ] || return 0
    sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\1 \2/p' "$1" | tail -n1
}

summary=()
failed=0
passed_total=0
failed_total=0
for build in "${builds[@]}"; do
    name=${build#"$root"/}
    tool="$build/bin/tessaly-tool.exe"
    why=""
    rm -f "$build/ctest.log"
    if [ ! -f "$tool" ]; then
        echo "run-tests: $name is not built (make build)" >&2
        summary+=("$name: not built")
        failed=1
        continue
    fi
    # Which tests of this build: all, or those a label expression names
    # (TESSALY_LABELS_32 for a 32-bit build; make test sets it).
    args=("$@")
    selection="all tests"
    labels=""
    [ "$(pe_machine "$tool")" != 14c ] || labels=${TESSALY_LABELS_32:-}
    if [ -n "$labels" ]; then
        args=(-L "$labels" "${args[@]}")
        selection="the tests labelled $labels"
    fi
    [ $# -eq 0 ] || selection="$selection, $*"
    started=$SECONDS
    if [ "$(pe_machine "$tool")" = 14c ]; then
        why=$(win32_refusal)
        if [ -n "$why" ]; then
            echo "run-tests: the 32-bit suite ($name) is NOT run: $why" >&2
            echo "run-tests: $name: only the checks that need no Wine (tests/host)"
            [ "${TESSALY_REQUIRE_WIN32:-0}" = 1 ] && failed=1
            # Like the suite's, a failed check runs once more: the server checks
            # time a real link on a machine that may be loaded.
            if ctest --test-dir "$build/tests/host" --output-on-failure --repeat until-pass:2 "$@" 2>&1 |
                tee "$build/ctest.log"; then
                summary+=("$name: NOT RUN under Wine ($why); its host checks passed")
            else
                summary+=("$name: NOT RUN under Wine ($why); its host checks FAILED")
                failed=1
            fi
        fi
    fi
    if [ -z "${why:-}" ]; then
        kind=$(kind_of "$tool")
        echo "run-tests: $name ($kind, loader $(wine_for "$tool")): $selection"
        result=passed
        run_suite "$build" "${args[@]}" || { result="FAILED (its log: $name/ctest.log)"; failed=1; }
        counts=$(ctest_counts "$build/ctest.log")
        ran="no test"
        if [ -n "$counts" ]; then
            read -r f t <<<"$counts"
            ran="$((t - f)) of $t tests passed"
        fi
        summary+=("$name ($kind): $result; $selection; $ran in $((SECONDS - started)) s")
    fi
    counts=$(ctest_counts "$build/ctest.log")
    if [ -n "$counts" ]; then
        read -r f t <<<"$counts"
        failed_total=$((failed_total + f))
        passed_total=$((passed_total + t - f))
    fi
done

echo
echo "run-tests: summary"
for line in "${summary[@]}"; do echo "  $line"; done
echo "tests: $passed_total passed, $failed_total failed"
exit $failed
