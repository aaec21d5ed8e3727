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
    osslsigncode openssl curl
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
echo "setup: done"
