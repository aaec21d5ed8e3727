#!/usr/bin/env bash
# Runs the caching-proxy scenario (scenario_tests.exe) with a real nginx
# between the program and the test vendor server: tools/caching_proxy.sh
# starts it on a free port in a scratch folder and stops it at the end.
# Without nginx (Debian's nginx-light, which scripts/setup.sh installs) or
# the vendor server the test is skipped (status 77).
#
#   bash tests/scenario/caching-proxy.sh path/to/scenario_tests.exe
set -euo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
proxy="$here/../../tools/caching_proxy.sh"
if [ -z "${TESSALY_VENDOR_URL:-}" ]; then
    echo "caching-proxy: no test vendor server (TESSALY_VENDOR_URL); skipped"
    exit 77
fi
if ! command -v nginx >/dev/null && [ ! -x /usr/sbin/nginx ]; then
    echo "caching-proxy: nginx is missing (scripts/setup.sh installs nginx-light); skipped"
    exit 77
fi
work=$(mktemp -d /tmp/tessaly-cache.XXXXXX)
cleanup() {
    bash "$proxy" stop "$work" || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
TESSALY_CACHE_URL=$(bash "$proxy" start "$TESSALY_VENDOR_URL" "$work")
export TESSALY_CACHE_URL
"${TESSALY_WINE:-/usr/lib/wine/wine64}" "$exe" --gtest_also_run_disabled_tests \
    --gtest_filter='CachingProxy.DISABLED_*' "${@:2}"
