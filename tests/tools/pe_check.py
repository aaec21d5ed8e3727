#!/usr/bin/env python3
"""The programs of one build, read on the host with objdump: what a user's
Windows needs of them before any of them runs.

    pe_check.py OBJDUMP BINDIR

- every program is of the build's kind, and all of them of one kind;
- no MinGW runtime DLL is imported (they are linked statically, and nothing
  but the programs travels to users);
- tessaly.exe imports the wallpaper functions of utils.dll under exactly
  the names utils.dll exports (a stdcall suffix on one side only would fail
  the program's start on 32-bit Windows);
- every program asks for ASLR and DEP, the 32-bit ones also for the 4 GiB
  address space a 64-bit Windows gives a large-address-aware program;
- every program users get carries a signature (test builds sign with a
  test certificate; updates are installed only when signed like the
  program).
Prints one line per failed check and exits 1 when any failed.
"""
import os
import re
import subprocess
import sys

SHIPPED = ["tessaly.exe", "update.exe", "utils.dll"]
PROGRAMS = SHIPPED + ["tessaly-tool.exe"]
RUNTIME_DLLS = re.compile(r"^(libstdc\+\+.*|libgcc.*|libwinpthread.*|zlib1)\.dll$", re.I)
WALLPAPER_FUNCTIONS = {"ChangeWallpaper", "ChangeMonitorWallpapers", "ClearWallpaper", "SetWallpaperFade"}


def headers(objdump, path):
    # objdump's words are read below: never in a translation.
    env = dict(os.environ, LC_ALL="C", LANGUAGE="")
    return subprocess.run([objdump, "-p", path], check=True, capture_output=True, text=True, env=env).stdout


def imports(text):
    """{dll name (lower case): set of imported names}"""
    found = {}
    current = None
    for line in text.splitlines():
        m = re.match(r"\s*DLL Name: (\S+)", line)
        if m:
            current = found.setdefault(m.group(1).lower(), set())
            continue
        if current is not None:
            m = re.match(r"\s*[0-9a-f]+\s+\d+\s+(\S+)\s*$", line)
            if m:
                current.add(m.group(1))
            elif not line.strip():
                current = None
    return found


def exports(text):
    names = set()
    inside = False
    for line in text.splitlines():
        if "[Ordinal/Name Pointer] Table" in line:
            inside = True
            continue
        if inside:
            m = re.match(r"\s*\[\s*\d+\]\s+(\S+)", line)
            if not m:
                break
            names.add(m.group(1))
    return names


def main():
    objdump, bindir = sys.argv[1], sys.argv[2]
    failures = []
    kinds = set()
    texts = {}
    for name in PROGRAMS:
        path = os.path.join(bindir, name)
        if not os.path.isfile(path):
            failures.append(f"{name}: missing")
            continue
        text = texts[name] = headers(objdump, path)
        kind = re.search(r"file format (\S+)", text).group(1)
        kinds.add(kind)
        for dll in imports(text):
            if RUNTIME_DLLS.match(dll):
                failures.append(f"{name}: imports the MinGW runtime {dll}")
        flags = re.search(r"DllCharacteristics\s+[0-9a-f]+\n((?:\t+\S.*\n)*)", text)
        flags = flags.group(1).split() if flags else []
        for flag in ("DYNAMIC_BASE", "NX_COMPAT"):
            if flag not in flags:
                failures.append(f"{name}: {flag} not set")
        if kind == "pei-i386" and name.endswith(".exe") and "large address aware" not in text:
            failures.append(f"{name}: not large address aware")
        security = re.search(r"Entry 4 ([0-9a-f]+) ([0-9a-f]+) Security Directory", text)
        if name in SHIPPED and (not security or int(security.group(2), 16) == 0):
            failures.append(f"{name}: not signed")
    if len(kinds) > 1:
        failures.append("programs of different kinds: " + ", ".join(sorted(kinds)))
    if "tessaly.exe" in texts and "utils.dll" in texts:
        wanted = imports(texts["tessaly.exe"]).get("utils.dll", set())
        offered = exports(texts["utils.dll"])
        if wanted != WALLPAPER_FUNCTIONS:
            failures.append(f"tessaly.exe imports {sorted(wanted)} from utils.dll")
        if not WALLPAPER_FUNCTIONS <= offered:
            failures.append(f"utils.dll exports {sorted(offered)}")
    for f in failures:
        print("pe_check: " + f)
    print(f"pe_check: {', '.join(sorted(kinds))}: {len(PROGRAMS)} programs, {len(failures)} failed checks")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
