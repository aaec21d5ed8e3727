#!/usr/bin/env bash
# Installs what building and testing need on a Debian 12 machine. Quick and
# silent when everything is already there.
set -euo pipefail

packages=(
    cmake ninja-build make python3 git ccache
    mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
    gcc-mingw-w64-i686-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
    googletest
    wine64 xvfb xauth x11-utils imagemagick fonts-wqy-microhei
    osslsigncode openssl curl locales ffmpeg nsis
    # The caching proxy of the bench and of a scenario test (each starts its own nginx).
    nginx-light
    # The 32-bit Wine: runs the 32-bit build, the product, in the same
    # prefix and wineserver as wine64.
    wine32:i386
)

# Wine runs in the Chinese locale; without the Linux locale it cannot pass
# non-ASCII file names and arguments through.
need_locale=""
locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$' || need_locale=1

need_i386=""
dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Where the kernel refuses 32-bit programs (or TESSALY_EMULATE_I386=1 asks
# for it), the i386 emulation that runs Wine's 32-bit loader
# (scripts/i386-emulation.sh); where they run natively nothing changes. Says
# loudly when a machine can run the 32-bit build neither way.
prepare_win32() {
    local dir why
    dir=$(dirname "$0")
    if [ "${TESSALY_EMULATE_I386:-0}" = 1 ] || ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
        if ! bash "$dir/i386-emulation.sh" ready && bash "$dir/i386-emulation.sh" setup &&
            bash "$dir/i386-emulation.sh" check; then
            echo "setup: 32-bit programs run under i386 emulation here (slower than natively)"
        fi
    fi
    why=$(. "$dir/wine-env.sh" && win32_refusal)
    [ -z "$why" ] || echo "setup: WARNING: $why; the 32-bit build is built but its tests and demo cannot run on this machine" >&2
}
if [ ${#missing[@]} -eq 0 ] && [ -z "$need_locale" ]; then
    prepare_win32
    exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
[ -z "$need_i386" ] || $SUDO dpkg --add-architecture i386
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
    echo "setup: generating the zh_CN.UTF-8 locale"
    $SUDO sed -i 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null
fi
prepare_win32
echo "setup: done"
