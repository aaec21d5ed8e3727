#!/usr/bin/env python3
"""Checks tessaly-tool against an implementation of its formats written here
with Python's zlib, hashlib and nothing of the program's code:

- containers built byte by byte here are unpacked by the tool;
- containers packed by the tool are taken apart here and their layout checked;
- digests and encoded names are compared with hashlib and the algorithm here.

Usage: container_check.py TESSALY-TOOL.EXE   (runs it through Wine)
"""
import calendar
import hashlib
import os
import random
import struct
import subprocess
import sys
import tempfile
import time
import zlib

WINE = os.environ.get("TESSALY_WINE", "/usr/lib/wine/wine64")
failures = []


def check(ok, what):
    print(("ok:   " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)
    return ok


def win_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_tool(tool, *args):
    env = dict(os.environ)
    # Wine converts arguments and file names with the Unix locale's character
    # set; the Chinese locale is not installed here, C.UTF-8 is.
    env["LC_ALL"] = "C.UTF-8"
    return subprocess.run([WINE, tool, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, env=env, timeout=120)


# ---- the formats, written from their description -------------------------

def utc_offset():
    # Windows turns local file times into UTC with the bias in force now,
    # not the one of the file's date.
    return time.localtime().tm_gmtoff


def dos_date(mtime):
    t = time.gmtime(int(mtime) + utc_offset())
    value = ((t.tm_year - 1980) << 25) | (t.tm_mon << 21) | (t.tm_mday << 16) | \
            (t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec // 2)
    return value - (1 << 32) if value >= 1 << 31 else value


def mtime_of_local(year, month, day, hour, minute, second):
    return calendar.timegm((year, month, day, hour, minute, second, 0, 0, 0)) - utc_offset()


def header(name, size, date, keys=("FileName", "Password", "FileSize", "FileDate"), eol=b"\r\n",
           section=b"[file1]"):
    values = {"filename": name, "password": b"kivorpet", "filesize": str(size).encode(),
              "filedate": str(date).encode()}
    text = section + eol
    for key in keys:
        text += key.encode() + b"=" + values[key.lower()] + eol
    return text


def container(data, head, level=-1):
    return zlib.compress(data + head + struct.pack("<I", len(head)), level)


def encode_name(plain):
    if not plain:
        return "F7D531"
    return "".join("%02X" % ((b + i + 1) % 256) for i, b in enumerate(plain))[::-1]


# ---- checks --------------------------------------------------------------

def check_tool_unpacks_python_containers(tool, work):
    stamp = mtime_of_local(2021, 7, 4, 8, 30, 44)
    rng = random.Random(5)
    cases = [
        ("GBK name with a 0x5C trail byte", "壁纸乗.txt".encode("gbk"), rng.randbytes(100_000),
         lambda n, d: header(n, len(d), dos_date(stamp)), -1),
        ("keys in other case and order, other sections, LF lines", b"doc.xml", b"<a>\xb1\xed</a>",
         lambda n, d: b"[other]\nFileName=wrong.txt\n" +
         header(n, len(d), dos_date(stamp), keys=("filedate", "FILESIZE", "filename"), eol=b"\n",
                section=b"[FILE1]"), 9),
        ("empty file, fastest level", b"empty.bin", b"", lambda n, d: header(n, 0, dos_date(stamp)), 1),
    ]
    for what, name, data, make_header, level in cases:
        box = os.path.join(work, "in.xmz")
        out = os.path.join(work, "out")
        with open(box, "wb") as f:
            f.write(container(data, make_header(name, data), level))
        result = run_tool(tool, "unpack", win_path(box), win_path(out))
        target = os.path.join(out, name.decode("gbk"))
        check(result.returncode == 0, "unpack " + what + ": exit 0 " + repr(result.stderr))
        check(result.stdout.rstrip(b"\r\n") == (win_path(out) + "\\").encode("gbk") + name,
              "unpack " + what + ": prints the extracted path")
        if check(os.path.isfile(target), "unpack " + what + ": file exists"):
            with open(target, "rb") as f:
                check(f.read() == data, "unpack " + what + ": same bytes")
            check(int(os.stat(target).st_mtime) == stamp, "unpack " + what + ": recorded date")
            os.remove(target)
        check(os.listdir(out) == [], "unpack " + what + ": nothing else written")


def check_python_reads_tool_containers(tool, work):
    name = "图片.bin"
    source = os.path.join(work, name)
    data = random.Random(9).randbytes(70_000) + b"\x00" * 50_000
    with open(source, "wb") as f:
        f.write(data)
    stamp = mtime_of_local(2020, 2, 29, 23, 59, 58)
    os.utime(source, (stamp, stamp))
    box = os.path.join(work, "packed", "deep", "out.xmz")
    result = run_tool(tool, "pack", win_path(source), win_path(box))
    if not check(result.returncode == 0 and os.path.isfile(box), "pack: exit 0 and container written " +
                 repr(result.stderr)):
        return
    with open(box, "rb") as f:
        raw = f.read()
    check(raw[:2] == b"\x78\x9c", "pack: zlib stream at the default level")
    inflater = zlib.decompressobj()
    payload = inflater.decompress(raw) + inflater.flush()
    check(inflater.eof and inflater.unused_data == b"", "pack: one whole zlib stream, nothing after it")
    length = struct.unpack("<I", payload[-4:])[0]
    expected = header(name.encode("gbk"), len(data), dos_date(stamp))
    check(length == len(expected), "pack: header length %d, expected %d" % (length, len(expected)))
    check(payload[-4 - length:-4] == expected, "pack: header text %r" % payload[-4 - length:-4])
    check(payload[:-4 - length] == data, "pack: file bytes first and unchanged")
    check(os.listdir(os.path.dirname(box)) == ["out.xmz"], "pack: no temporary file left")


def check_hostile_container(tool, work):
    box = os.path.join(work, "evil.xmz")
    out = os.path.join(work, "deeper", "out")
    with open(box, "wb") as f:
        f.write(container(b"evil", header(b"..\\..\\tessaly_evil.txt", 4, 0)))
    result = run_tool(tool, "unpack", win_path(box), win_path(out))
    check(result.returncode == 1 and result.stdout == b"", "hostile name: exit 1, no path printed")
    check(result.stderr.count(b"\n") == 1, "hostile name: one line of error")
    check(not any("tessaly_evil" in f for _, _, files in os.walk(work) for f in files) and
          not os.path.exists(os.path.join(os.path.dirname(work), "tessaly_evil.txt")),
          "hostile name: nothing written")
    check(not os.path.exists(out) or os.listdir(out) == [], "hostile name: target folder left empty")


def check_digest_and_names(tool, work):
    path = os.path.join(work, "digest.bin")
    data = random.Random(3).randbytes(300_001)
    with open(path, "wb") as f:
        f.write(data)
    result = run_tool(tool, "digest", win_path(path))
    check(result.stdout.rstrip(b"\r\n").decode() == hashlib.md5(data).hexdigest(), "digest: matches hashlib")
    for plain in ["update.exe", "ab", "壁纸.dll", "x" * 300]:
        encoded = encode_name(plain.encode("gbk"))
        result = run_tool(tool, "encode", plain)
        check(result.stdout.rstrip(b"\r\n").decode() == encoded, "encode %r" % plain[:20])
        result = run_tool(tool, "decode", encoded)
        check(result.stdout == plain.encode("gbk"), "decode %r: raw bytes" % plain[:20])
    result = run_tool(tool, "decode", "X" + encode_name(b"update.exe"))
    check(result.stdout == b"update.exe", "decode: odd length ignores the leading character")


def check_wrong_usage(tool):
    for args in [(), ("frobnicate",), ("pack", "only-one")]:
        result = run_tool(tool, *args)
        check(result.returncode == 2 and result.stderr.strip() != b"", "wrong usage %r: exit 2 and a message" %
              (args,))


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="tessaly-container-") as top:
        for name, check_fn in [("unpack", check_tool_unpacks_python_containers),
                               ("pack", check_python_reads_tool_containers),
                               ("hostile", check_hostile_container),
                               ("digest", check_digest_and_names)]:
            work = os.path.join(top, name)
            os.makedirs(work)
            check_fn(tool, work)
    check_wrong_usage(tool)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
