# Sourced by the scripts that run Windows programs: the Wine environment,
# a private X display when needed, and cleanup of everything started.
# shellcheck shell=bash

WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver)

export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=zh_CN.UTF-8 2>/dev/null  # Wine reads it: code page 936; no Linux locale needed
export WINEARCH=win64

_started_xvfb=""
_started_wineserver=""

# Starts Xvfb on a free display and exports DISPLAY.
start_xvfb() {
    local fdfile
    fdfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
    _started_xvfb=$!
    for _ in $(seq 100); do
        [ -s "$fdfile" ] && break
        sleep 0.1
    done
    export DISPLAY=":$(head -n1 "$fdfile")"
    rm -f "$fdfile"
}

# Creates (or reuses) the prefix and keeps one wineserver running for it.
# Wine's background services inherit the output of the first process, so
# it goes to a file, never to a pipe someone waits on.
start_wine() {
    mkdir -p "$WINEPREFIX"
    "$WINESERVER" -p >/dev/null 2>&1
    _started_wineserver=1
    "$WINE64" wineboot -i >"$WINEPREFIX.boot.log" 2>&1 </dev/null
}

# Starts what a prefix runs in the background on first use (desktop, COM),
# drawing and parsing a little with the given tessaly-tool.
warm_up() {
    local tool=$1 dir
    [ -x "$tool" ] || return 0
    dir=$(mktemp -d)
    {
        "$WINE64" "$tool" sample "$(winepath_of "$dir/albums")" --albums 1 --pictures 1
        "$WINE64" "$tool" publish "$(winepath_of "$dir/albums")" "$(winepath_of "$dir/server")"
    } >>"$WINEPREFIX.boot.log" 2>&1 </dev/null || true
    rm -rf "$dir"
}

# Z: is the Linux root in every prefix.
winepath_of() {
    printf 'Z:%s' "${1//\//\\}" | tr '/' '\\'
}

stop_all() {
    if [ -n "$_started_wineserver" ]; then
        "$WINESERVER" -k >/dev/null 2>&1 || true
        _started_wineserver=""
    fi
    if [ -n "$_started_xvfb" ]; then
        kill "$_started_xvfb" 2>/dev/null || true
        wait "$_started_xvfb" 2>/dev/null || true
        _started_xvfb=""
    fi
}
