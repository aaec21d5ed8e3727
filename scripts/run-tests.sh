#!/usr/bin/env bash
# Runs the test suite of the 64-bit build under Wine: a fresh prefix, one
# persistent wineserver, a private Xvfb display; all of it is stopped when
# the run ends, also on failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# TESSALY_BUILD picks another build folder (one per person working in the tree).
build=$(cd "$root" && realpath -m "${TESSALY_BUILD:-build/win64}")
. "$root/scripts/wine-env.sh"

export WINEPREFIX="$build/wine-test"
rm -rf "$WINEPREFIX" "$WINEPREFIX.boot.log"
trap stop_all EXIT INT TERM

start_xvfb
start_wine

cd "$build"
ctest --output-on-failure --timeout 300 -j2 "$@"
