#!/usr/bin/env bash
# Builds one Tessaly installer with makensis.
#   installer/make-installer.sh win32|win64 BUILD_FOLDER OUT_FOLDER [VERSION]
# The programs come from BUILD_FOLDER/bin; VERSION defaults to the build's
# TESSALY_FILE_VERSION, the version its programs carry. Writes
# OUT_FOLDER/tessaly-setup-VERSION-ARCH.exe.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ $# -lt 3 ]; then
    echo "usage: $0 win32|win64 BUILD_FOLDER OUT_FOLDER [VERSION]" >&2
    exit 2
fi
arch=$1
build=$(realpath -m "$2")
out=$(realpath -m "$3")
version=${4:-}

if ! command -v makensis >/dev/null; then
    echo "make-installer: makensis is missing (Debian package nsis; make setup installs it)" >&2
    exit 1
fi
if [ -z "$version" ]; then
    version=$(sed -n 's/^TESSALY_FILE_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
fi
if [ -z "$version" ]; then
    echo "make-installer: no version: $build/CMakeCache.txt has no TESSALY_FILE_VERSION; pass one" >&2
    exit 1
fi
for f in tessaly.exe update.exe utils.dll; do
    if [ ! -f "$build/bin/$f" ]; then
        echo "make-installer: $build/bin/$f is missing; build the $arch programs first" >&2
        exit 1
    fi
done

mkdir -p "$out"
# -V2: warnings (a missing default.wma is one) and errors only.
makensis -V2 -DARCH="$arch" -DVERSION="$version" -DBINDIR="$build/bin" -DOUTDIR="$out" \
    "$here/tessaly.nsi"
echo "make-installer: $out/tessaly-setup-$version-$arch.exe"
