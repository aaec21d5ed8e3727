#!/usr/bin/env bash
# Runs the signature checks and the updater in a Wine prefix of their own
# that does not trust the test root, as a user's machine knows nothing of
# it: the tests of the suite's own prefix trust it first. It has its own
# display and wineserver, stopped at the end.
#
#   untrusted-root.sh CORE_TESTS.EXE UPDATE_TESTS.EXE
set -euo pipefail
core=$1 update=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/wine-env.sh"

export WINEPREFIX
WINEPREFIX="$(realpath -m "$(dirname "$core")/../wine-untrusted")"
rm -rf "$WINEPREFIX" "$WINEPREFIX.boot.log"
trap stop_all EXIT INT TERM
start_xvfb
start_wine
status=0
run_win "$core" --gtest_also_run_disabled_tests --gtest_filter='AuthenticodeUntrustedRoot.DISABLED_*' || status=1
run_win "$update" --gtest_also_run_disabled_tests --gtest_filter='UpdaterUntrustedRoot.DISABLED_*' || status=1
exit $status
