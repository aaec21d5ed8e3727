#!/usr/bin/env bash
# Runs Wine's 32-bit loader on machines whose kernel refuses 32-bit Linux
# programs ("IA-32 emulation off"; /usr/lib/wine/wine: "Exec format error").
# Every i386 ELF program (the loader and whatever it starts) is run by a
# static qemu-i386, registered for i386 ELF files in the binfmt_misc of a
# private user namespace (Linux 6.7 and later), so nothing changes for the
# rest of the machine. Debian's own wine64 and wine32:i386 are used as they
# are; in a 64-bit prefix only the 32-bit programs are emulated, and they see
# themselves as 32-bit processes on 64-bit Windows, as on users' machines.
#
#   i386-emulation.sh setup            fetch qemu-i386 once (root or sudo)
#   i386-emulation.sh run CMD [ARGS]   run CMD with the emulation on
#   i386-emulation.sh check            say whether the emulation works here
#
# qemu must be of version 8 or later (Debian 12's 7.2 spins for minutes in
# Wine's address-space reservation: it ignores MAP_FIXED_NOREPLACE). Setup
# takes qemu-i386 out of Debian 13's qemu-user package (static binaries),
# fetched alone by name with apt from the Debian mirror this machine's apt
# already uses, checked by apt against the archive's signature; the machine's
# own package lists are not touched. Only qemu-i386 is kept, in
# $TESSALY_I386_HOME (/opt/tessaly-i386).
#
# scripts/wine-env.sh decides when the emulation is used: where the kernel
# refuses 32-bit programs, or everywhere with TESSALY_EMULATE_I386=1.
set -euo pipefail

home=${TESSALY_I386_HOME:-/opt/tessaly-i386}
qemu="$home/qemu-i386"
suite=trixie
package=qemu-user

# The standard i386 ELF magic and mask (executables and shared objects).
# F: qemu is opened now, so it works in any mount namespace later;
# P: the program keeps its argv[0].
binfmt_rule() {
    printf ':tessaly-i386:M::%s:%s:%s:FP' \
        '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00' \
        '\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff' \
        "$qemu"
}

# qemu-i386 is there and of version 8 or later.
ready() {
    local major
    [ -x "$qemu" ] || return 1
    major=$("$qemu" --version 2>/dev/null | sed -n '1s/^qemu-i386 version \([0-9]*\)\..*/\1/p')
    [ -n "$major" ] && [ "$major" -ge 8 ]
}

setup() {
    if ready; then
        echo "i386-emulation: $("$qemu" --version | head -n1) ready in $home"
        return 0
    fi
    local sudo="" mirror tmp
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    # The mirror this machine's apt reads its own release from.
    . /etc/os-release
    mirror=$(apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 2>/dev/null |
        awk -v r="$VERSION_CODENAME" '$1 == r { print $2; exit }')
    if [ -z "$mirror" ]; then
        echo "i386-emulation: no Debian mirror for $VERSION_CODENAME in this machine's apt sources" >&2
        return 1
    fi
    tmp=$(mktemp -d)
    # shellcheck disable=SC2064
    trap "rm -rf '$tmp'" RETURN
    mkdir -p "$tmp/lists/partial" "$tmp/cache/archives/partial"
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main" >"$tmp/sources.list"
    local apt=(-qq -o "Dir::Etc::SourceList=$tmp/sources.list" -o Dir::Etc::SourceParts=/dev/null
        -o Dir::Etc::Preferences=/dev/null -o Dir::Etc::PreferencesParts=/dev/null
        -o "Dir::State::Lists=$tmp/lists" -o "Dir::Cache=$tmp/cache" -o Dir::State::status=/dev/null
        -o APT::Architecture=amd64 -o APT::Architectures=amd64 -o Acquire::Languages=none
        -o APT::Sandbox::User=root)
    echo "i386-emulation: fetching $package from Debian $suite for its qemu-i386"
    apt-get "${apt[@]}" update
    (cd "$tmp" && apt-get "${apt[@]}" download "$package")
    dpkg-deb --fsys-tarfile "$tmp"/"$package"_*.deb | tar -x -C "$tmp" ./usr/bin/qemu-i386
    $sudo mkdir -p "$home"
    $sudo install -m 0755 "$tmp/usr/bin/qemu-i386" "$qemu"
    ready || { echo "i386-emulation: $qemu is not a qemu-i386 of version 8 or later" >&2; return 1; }
    echo "i386-emulation: $("$qemu" --version | head -n1) installed in $home"
}

# Runs "$@" in a user namespace of its own (root in it is the caller) whose
# binfmt_misc runs i386 ELF files with qemu-i386. The binfmt_misc stays
# mounted (on an empty folder seen only inside): unmounted, its rules go.
# TESSALY_I386_INSIDE tells the scripts started in it that the emulation is on.
run() {
    ready || { echo "i386-emulation: qemu-i386 is missing; run make setup" >&2; return 1; }
    local mnt
    mnt=$(mktemp -d)
    TESSALY_I386_MNT=$mnt TESSALY_I386_RULE=$(binfmt_rule) TESSALY_I386_INSIDE=1 \
        unshare --user --map-root-user --mount --fork --kill-child \
        sh -c 'mount -t binfmt_misc none "$TESSALY_I386_MNT" &&
               printf "%s" "$TESSALY_I386_RULE" >"$TESSALY_I386_MNT/register" &&
               unset TESSALY_I386_MNT TESSALY_I386_RULE && exec "$@"' sh "$@" ||
        { local status=$?; rmdir "$mnt" 2>/dev/null || true; return $status; }
    rmdir "$mnt" 2>/dev/null || true
}

# The 32-bit loader answers under the emulation, and qemu ran it (its
# system call trace, which QEMU_STRACE asks for, is there), even where the
# kernel would have run it natively.
check() {
    local out
    if ! ready; then
        echo "i386-emulation: not set up (qemu-i386 of version 8 or later missing in $home)" >&2
        return 1
    fi
    if ! out=$(run sh -c 'QEMU_STRACE=1 /usr/lib/wine/wine --version 2>&1 >/dev/null | grep -q "^[0-9]* execve\|^[0-9]* brk" &&
                          /usr/lib/wine/wine --version' 2>&1); then
        echo "i386-emulation: does not work here: $out (it needs Linux 6.7 or later; this is $(uname -r))" >&2
        return 1
    fi
    echo "i386-emulation: works ($out under $("$qemu" --version | head -n1))"
}

case "${1:-}" in
    setup) setup ;;
    run) shift; run "$@" ;;
    check) check ;;
    ready) ready ;;
    *) sed -n '2,24p' "$0" >&2; exit 2 ;;
esac
