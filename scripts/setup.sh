#!/usr/bin/env bash
# Installs what building and testing need on a Debian 12 machine. Quick and
# silent when everything is already there.
set -euo pipefail

packages=(
    cmake ninja-build make python3 git
    mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
    gcc-mingw-w64-i686-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
    googletest
    wine64 xvfb xauth x11-utils imagemagick fonts-wqy-microhei
    osslsigncode openssl curl locales ffmpeg nsis
)

# Wine runs in the Chinese locale; without the Linux locale it cannot pass
# non-ASCII file names and arguments through.
need_locale=""
locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$' || need_locale=1

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ -z "$need_locale" ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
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
echo "setup: done"
