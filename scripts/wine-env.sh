# Sourced by the scripts that run Windows programs: the Wine environment,
# a private X display when needed, and cleanup of everything started.
# shellcheck shell=bash

WINE64=/usr/lib/wine/wine64
# The 32-bit Wine (Debian's wine32:i386) shares the 64-bit prefix and
# wineserver. wine64 given a 32-bit program exits 0 without running it, so
# every program is started with the loader of its own kind (wine_for).
WINE32=/usr/lib/wine/wine
WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver)

export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=zh_CN.UTF-8 2>/dev/null  # Wine reads it: code page 936; no Linux locale needed
export WINEARCH=win64

_started_xvfb=""
_started_wineserver=""

# Starts Xvfb on a free display and exports DISPLAY; XVFB_SCREEN
# (WIDTHxHEIGHT) sets the screen's size.
start_xvfb() {
    local fdfile
    fdfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1280x1024}x24" -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
    _started_xvfb=$!
    for _ in $(seq 100); do
        [ -s "$fdfile" ] && break
        sleep 0.1
    done
    export DISPLAY=":$(head -n1 "$fdfile")"
    rm -f "$fdfile"
}

# Registry values a prefix needs before its first program, one
# "KEY|NAME|TYPE|DATA" each (at-dpi.sh adds its DPI); start_wine sets them
# and starts the prefix anew, since Wine reads them when its desktop starts.
prefix_values=()

# Creates (or reuses) the prefix and keeps one wineserver running for it.
# Wine's background services inherit the output of the first process, so
# it goes to a file, never to a pipe someone waits on. On a display of
# our own (Xvfb, no window manager) the prefix gets a Wine virtual desktop
# of the screen's size, unless TESSALY_VIRTUAL_DESKTOP=0: without a window
# manager winex11 waits 2 s at every hide and close of a window for an
# answer that never comes.
start_wine() {
    mkdir -p "$WINEPREFIX"
    "$WINESERVER" -p >/dev/null 2>&1
    _started_wineserver=1
    "$WINE64" wineboot -i >"$WINEPREFIX.boot.log" 2>&1 </dev/null
    local values=("${prefix_values[@]}") v key name type data
    if [ -n "$_started_xvfb" ] && [ "${TESSALY_VIRTUAL_DESKTOP:-1}" = 1 ]; then
        values+=('HKCU\Software\Wine\Explorer|Desktop|REG_SZ|Default'
            "HKCU\\Software\\Wine\\Explorer\\Desktops|Default|REG_SZ|${XVFB_SCREEN:-1280x1024}")
    fi
    [ ${#values[@]} -gt 0 ] || return 0
    # Set once per prefix (a reused prefix keeps them).
    [ "$(cat "$WINEPREFIX/.tessaly-values" 2>/dev/null)" != "$(printf '%s\n' "${values[@]}")" ] || return 0
    for v in "${values[@]}"; do
        IFS='|' read -r key name type data <<<"$v"
        "$WINE64" reg add "$key" /v "$name" /t "$type" /d "$data" /f >>"$WINEPREFIX.boot.log" 2>&1 </dev/null
    done
    printf '%s\n' "${values[@]}" >"$WINEPREFIX/.tessaly-values"
    "$WINESERVER" -k >/dev/null 2>&1 || true
    "$WINESERVER" -w >/dev/null 2>&1 || true
    "$WINESERVER" -p >/dev/null 2>&1
    "$WINE64" wineboot >>"$WINEPREFIX.boot.log" 2>&1 </dev/null
}

# Starts what a prefix runs in the background on first use (desktop, COM),
# drawing and parsing a little with the given tessaly-tool.
warm_up() {
    local tool=$1 dir
    [ -f "$tool" ] || return 0
    dir=$(mktemp -d)
    {
        run_win "$tool" sample "$(winepath_of "$dir/albums")" --albums 1 --pictures 1
        run_win "$tool" publish "$(winepath_of "$dir/albums")" "$(winepath_of "$dir/server")"
    } >>"$WINEPREFIX.boot.log" 2>&1 </dev/null || true
    rm -rf "$dir"
}

# The machine field of a Windows program's PE header: 14c (i386), 8664 (x64).
pe_machine() {
    local off
    off=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
    [ -n "$off" ] || return 1
    printf '%x\n' "0x$(od -An -tx2 -j$((off + 4)) -N2 "$1" 2>/dev/null | tr -d ' ')"
}

# The Wine loader for a Windows program.
wine_for() {
    if [ "$(pe_machine "$1")" = 14c ]; then echo "$WINE32"; else echo "$WINE64"; fi
}

# Runs a Windows program with the loader of its kind.
run_win() {
    local exe=$1
    shift
    "$(wine_for "$exe")" "$exe" "$@"
}

# How this machine runs 32-bit Linux programs, Wine's 32-bit loader among
# them: "native", "emulated" (qemu-i386 in a user namespace of its own, see
# scripts/i386-emulation.sh; where the kernel refuses them) or nothing when
# it cannot (win32_refusal says why). TESSALY_EMULATE_I386=1 takes the
# emulation even where the kernel runs them natively: to develop and measure
# the emulation on such a machine as one that refuses them would run.
_i386_emulation="$(dirname "${BASH_SOURCE[0]}")/i386-emulation.sh"
i386_mode() {
    [ -x "$WINE32" ] || return 0
    if [ "${TESSALY_I386_INSIDE:-}" = 1 ]; then
        echo emulated
    elif [ "${TESSALY_EMULATE_I386:-0}" != 1 ] && "$WINE32" --version >/dev/null 2>&1; then
        echo native
    elif bash "$_i386_emulation" ready; then
        echo emulated
    fi
}

# Runs the calling script again inside the i386 emulation when this machine
# needs it for 32-bit programs, before the script starts anything (every
# Wine process of a prefix, the wineserver's 64-bit ones included, must see
# the same rule: a 64-bit test starts 32-bit programs):
#   i386_enter "$0" "$@"
i386_enter() {
    [ "${TESSALY_I386_INSIDE:-}" != 1 ] || return 0
    [ "$(i386_mode)" = emulated ] || return 0
    echo "note: 32-bit programs run under i386 emulation (qemu-i386), several times slower than natively" >&2
    exec bash "$_i386_emulation" run bash "$@"
}

# Empty when this machine runs 32-bit Windows programs (natively or under
# the i386 emulation), else why not.
win32_refusal() {
    [ -z "$(i386_mode)" ] || return 0
    if [ ! -x "$WINE32" ]; then
        echo "the 32-bit Wine ($WINE32, Debian's wine32:i386) is not installed"
    elif [ "${TESSALY_EMULATE_I386:-0}" = 1 ]; then
        echo "TESSALY_EMULATE_I386=1 asks for the i386 emulation, which is not set up (make setup)"
    else
        echo "this machine's kernel does not run 32-bit programs ($WINE32: $( (LC_ALL=C; "$WINE32" --version) 2>&1 | head -n1 | sed 's/^.*: //')) and the i386 emulation is not set up (make setup)"
    fi
}

# The build whose programs the scripts run by default: the 32-bit product
# where this machine runs it, else the 64-bit build (saying so once).
default_build() {
    local why
    why=$(win32_refusal)
    if [ -z "$why" ]; then
        echo build/win32
    else
        echo "note: running the 64-bit build: $why" >&2
        echo build/win64
    fi
}

# The tool that makes catalogs for the programs of a build folder's bin:
# its own, except a 32-bit one under the i386 emulation, which draws and
# scales pictures about 15 times slower (x87 code); there the 64-bit
# build's tool, where it is built, makes the same catalog.
catalog_tool() {
    local bin=$1 other
    other="$root/build/win64/bin/tessaly-tool.exe"
    [ -f "$other" ] || other="$root/out/win64/tessaly-tool.exe"
    if [ "$(pe_machine "$bin/tessaly-tool.exe")" = 14c ] && [ "$(i386_mode)" = emulated ] && [ -f "$other" ]; then
        echo "$other"
    else
        echo "$bin/tessaly-tool.exe"
    fi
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
