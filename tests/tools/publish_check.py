#!/usr/bin/env python3
"""Checks "tessaly-tool sample", "publish" and "guide" from the outside: the
server tree is taken apart here with Python's zlib, hashlib and ElementTree,
and nothing of the program's code.

- sample writes albums of real JPEG pictures with their descriptions;
- publish builds the tree: catalog documents in xmz containers, every
  picture in every size its subject offers, previews, digests that match
  the files, program-file containers under encoded names;
- publishing again without changes keeps every document and token; a
  changed album changes only the "File" token; bad input fails cleanly;
- guide writes a download guide holding the subject as published;
- the test vendor server serves the tree at the published addresses.

Usage: publish_check.py TESSALY-TOOL.EXE   (runs it through Wine)
"""
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET
import zlib

WINE = os.environ.get("TESSALY_WINE", "/usr/lib/wine/wine64")
HERE = os.path.dirname(os.path.abspath(__file__))
VENDOR_SERVER = os.path.join(HERE, "..", "..", "tools", "vendor_server.py")
failures = []

SIZES = ["1024x768", "1024x1280", "1200x1920", "1280x800", "1280x960", "1280x1024", "1366x768", "1440x900",
         "1600x1200", "1600x3200", "1680x1050", "1920x1200", "1920x1440", "2560x1024", "2560x1600", "2880x900",
         "2880x1200"]
SUBJECT_ATTRIBUTES = ["Id", "Desc", "Remark", "Category", "Total", "GoURL", "Counts", "Date", "SizeType",
                      "SizeList", "Author", "LocalPath", "FileName", "CRC", "WebPath"]
DIGEST = re.compile(r"^[0-9a-f]{32}$")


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
    # set; the Chinese locale is not installed everywhere, C.UTF-8 is.
    env["LC_ALL"] = "C.UTF-8"
    # Output goes through files, not pipes: the Wine service that the tool's
    # first COM call starts inherits them, and would hold a pipe open (and
    # this script waiting) until it ends.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        done = subprocess.run([WINE, tool, *args], stdout=out, stderr=err, stdin=subprocess.DEVNULL, env=env,
                              timeout=300)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(done.args, done.returncode, out.read(), err.read())


def one_line_failure(result, code, what):
    check(result.returncode == code, "%s: exit %d (got %d)" % (what, code, result.returncode))
    check(result.stderr.startswith(b"tessaly-tool: ") and result.stderr.count(b"\n") == 1,
          "%s: one line of error %r" % (what, result.stderr))


# ---- the formats, written from their description -------------------------

def unpack(path):
    """The packed file's name and bytes of an xmz container."""
    with open(path, "rb") as f:
        payload = zlib.decompress(f.read())
    length = struct.unpack("<I", payload[-4:])[0]
    header = payload[-4 - length:-4].decode("gbk")
    name = re.search(r"^FileName=(.*)$", header, re.M | re.I).group(1).strip()
    return name, payload[:-4 - length]


def document(path):
    return ET.fromstring(unpack(path)[1])


def encode_name(plain):
    if not plain:
        return "F7D531"
    return "".join("%02X" % ((b + i + 1) % 256) for i, b in enumerate(plain))[::-1]


def md5_file(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def jpeg_size(path):
    """Width and height from the frame header, or None when not a JPEG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"\xff\xd8":
        return None
    i = 2
    while i + 9 < len(data):
        if data[i] != 0xFF:
            return None
        marker = data[i + 1]
        if marker == 0xFF:
            i += 1
            continue
        if 0xD0 <= marker <= 0xD9 or marker == 0x01:
            i += 2
            continue
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width = struct.unpack(">HH", data[i + 5:i + 9])
            return width, height
        i += 2 + length
    return None


def write_bmp(path, width, height, seed):
    """A 24-bit picture with a gradient, which GDI+ reads like any other."""
    row = (width * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(height):
        line = bytearray()
        for x in range(width):
            line += bytes(((x * 255 // width + seed) % 256, (y * 255 // height) % 256, (seed * 40) % 256))
        pixels += line + b"\0" * (row - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def tokens(server):
    total = document(os.path.join(server, "wallfiles", "filetotal.xmz")).find("Total")
    return {name: total.get(name) for name in ("Category", "File", "LastVer")}


def tree_state(server):
    """Every file of the tree with its bytes' digest and time."""
    state = {}
    for folder, _, files in os.walk(server):
        for name in files:
            path = os.path.join(folder, name)
            state[os.path.relpath(path, server)] = (md5_file(path), os.stat(path).st_mtime_ns)
    return state


def ini_value(path, key, encoding):
    with open(path, "rb") as f:
        text = f.read().decode(encoding)
    return re.search(r"^%s=(.*)$" % key, text, re.M).group(1).strip()


# ---- checks --------------------------------------------------------------

def check_sample(tool, albums):
    result = run_tool(tool, "sample", win_path(albums), "--albums", "3", "--pictures", "2")
    check(result.returncode == 0, "sample: exit 0 " + repr(result.stderr))
    check(os.path.isfile(os.path.join(albums, "catalog.ini")), "sample: catalog.ini written")
    shapes = [(1920, 1200), (1920, 1200), (1920, 1080)]
    titles = set()
    for i, shape in enumerate(shapes):
        folder = os.path.join(albums, "album%02d" % (i + 1))
        description = os.path.join(folder, "album.ini")
        if not check(os.path.isfile(description), "sample: %s has album.ini" % folder):
            continue
        titles.add(ini_value(description, "Title", "utf-8"))
        for n in (1, 2):
            picture = os.path.join(folder, "%02d.jpg" % n)
            check(os.path.isfile(picture) and jpeg_size(picture) == shape,
                  "sample: %s is a %dx%d JPEG" % (picture, shape[0], shape[1]))
        check(md5_file(os.path.join(folder, "01.jpg")) != md5_file(os.path.join(folder, "02.jpg")),
              "sample: the pictures of an album differ")
    check(len(titles) == 3 and all(any("\u4e00" <= c <= "\u9fff" for c in t) for t in titles),
          "sample: three different Chinese titles %r" % titles)

    again = os.path.join(os.path.dirname(albums), "again")
    run_tool(tool, "sample", win_path(again), "--albums", "1", "--pictures", "1")
    check(md5_file(os.path.join(again, "album01", "01.jpg")) == md5_file(os.path.join(albums, "album01", "01.jpg")),
          "sample: the same command draws the same picture")
    shutil.rmtree(again)

    for args in [("--albums", "0"), ("--pictures", "x"), ("--colour", "red")]:
        result = run_tool(tool, "sample", win_path(again), *args)
        one_line_failure(result, 2, "sample %s %s" % args)


def add_portrait_album(albums):
    """A portrait album of pictures made here, described in GBK."""
    folder = os.path.join(albums, "竖版")
    os.makedirs(folder)
    write_bmp(os.path.join(folder, "a.bmp"), 300, 480, 1)
    write_bmp(os.path.join(folder, "b.bmp"), 300, 480, 2)
    with open(os.path.join(folder, "album.ini"), "wb") as f:
        f.write("[Album]\r\nId=77\r\nTitle=古镇小巷\r\nCategory=竖屏\r\nRemark=窄巷 & <灯笼> \"夜色\"\r\n"
                "[Pictures]\r\nb.bmp=第二张\r\n".encode("gbk"))
    return folder


def check_catalog(server, albums, expect_programs):
    wallfiles = os.path.join(server, "wallfiles")
    for name in ("filetotal", "category", "file", "lastver"):
        path = os.path.join(wallfiles, name + ".xmz")
        if not check(os.path.isfile(path), "publish: %s.xmz exists" % name):
            return
        check(unpack(path)[1].startswith(b'<?xml version="1.0" encoding="UTF-8"?>'),
              "publish: %s.xmz holds an XML document in UTF-8" % name)

    summary = tokens(server)
    check(all(summary.values()), "publish: three tokens %r" % summary)
    check(document(os.path.join(wallfiles, "filetotal.xmz")).find("Server") is not None,
          "publish: the summary has a Server section")

    categories = {c.get("Id"): c.get("Desc") for c in document(os.path.join(wallfiles, "category.xmz")).find(
        "Category")}
    file_list = document(os.path.join(wallfiles, "file.xmz"))
    ads = file_list.find("Ad")
    check(ads.get("Interval") == "15" and [a.get("Text") for a in ads] == ["欢迎使用 Tessaly 壁纸", "每周更新精选壁纸专辑"],
          "publish: advertisement lines from catalog.ini")

    subjects = list(file_list.find("Subject"))
    folders = sorted(d for d in os.listdir(albums) if os.path.isdir(os.path.join(albums, d)))
    check(len(subjects) == len(folders), "publish: one subject per album (%d)" % len(subjects))
    ids = [int(s.get("Id")) for s in subjects]
    check(len(set(ids)) == len(ids) and ids == sorted(ids, reverse=True), "publish: unique Ids, newest first %r" % ids)
    titles = {ini_value(os.path.join(albums, d, "album.ini"), "Title", "utf-8" if d.startswith("album") else "gbk")
              for d in folders}
    check({s.get("Desc") for s in subjects} == titles, "publish: titles survive in Chinese")
    check(set(categories.values()) == {"花卉", "风景", "竖屏"} and
          all(categories.get(s.get("Category")) for s in subjects), "publish: categories by name, every one used")

    for subject in subjects:
        label = "subject %s" % subject.get("Id")
        check(list(subject.attrib) == SUBJECT_ATTRIBUTES, label + ": attributes in order")
        web, local = subject.get("WebPath"), subject.get("LocalPath")
        check(web.startswith("/") and web.endswith("/") and local.startswith("\\") and local.endswith("\\"),
              label + ": WebPath %s and LocalPath %s" % (web, local))
        sizes = subject.get("SizeList").split(",")
        check(len(sizes) >= 3 and all(s in SIZES for s in sizes), label + ": at least three sizes %r" % sizes)
        shapes = {int(s.split("x")[1]) > int(s.split("x")[0]) for s in sizes}
        check(len(shapes) == 1, label + ": all sizes of one orientation")
        preview = os.path.join(server, web.strip("/"), "160", subject.get("FileName"))
        check(os.path.isfile(preview) and jpeg_size(preview) == (160, 120) and
              DIGEST.match(subject.get("Total")) and md5_file(preview) == subject.get("Total"),
              label + ": 160x120 preview with its digest")
        images = list(subject)
        check(subject.get("Counts") == str(len(images)) and [i.get("No") for i in images] ==
              [str(n) for n in range(1, len(images) + 1)], label + ": Counts and numbers of the images")
        for image in images:
            offered = {int(k[5:]) for k in image.attrib if re.match(r"^Total\d+$", k)}
            check(offered == {SIZES.index(s) for s in sizes}, label + ": a digest for each offered size")
            for size in sizes:
                path = os.path.join(server, web.strip("/"), size, image.get("FileName"))
                width, height = map(int, size.split("x"))
                digest = image.get("Total%d" % SIZES.index(size))
                check(os.path.isfile(path) and jpeg_size(path) == (width, height) and DIGEST.match(digest) and
                      md5_file(path) == digest, "%s image %s: %s picture with its digest" %
                      (label, image.get("No"), size))

    portrait = [s for s in subjects if s.get("Id") == "77"]
    if check(len(portrait) == 1, "publish: the Id of the description is kept"):
        p = portrait[0]
        check(p.get("Remark") == "窄巷 & <灯笼> \"夜色\"", "publish: markup characters survive in a GBK text")
        check(all(int(s.split("x")[1]) > int(s.split("x")[0]) for s in p.get("SizeList").split(",")),
              "publish: a portrait album offers portrait sizes")
        check([i.get("Desc") for i in p] == ["a", "第二张"], "publish: picture names from [Pictures] or the file")

    last = document(os.path.join(wallfiles, "lastver.xmz")).find("File")
    check(last.get("LastVer") == "3.1.4.1", "publish: LastVer from --version")
    entries = list(last)
    check(len(entries) == len(expect_programs), "publish: one entry per program file")
    for entry, (name, data) in zip(entries, expect_programs):
        container = os.path.join(wallfiles, "lastver", entry.get("Id") + ".xyz")
        check(entry.get("Id") == encode_name(name.encode("gbk")), "program %s: encoded name" % name)
        check(entry.get("Total") == hashlib.md5(data).hexdigest(), "program %s: digest of the file" % name)
        if check(os.path.isfile(container), "program %s: container under lastver" % name):
            check(entry.get("Totalxyz") == md5_file(container), "program %s: digest of the container" % name)
            check(unpack(container) == (name, data), "program %s: container holds the file under its name" % name)


def check_republish(tool, server, albums):
    before_tokens, before = tokens(server), tree_state(server)
    time.sleep(1.1)
    result = run_tool(tool, "publish", win_path(albums), win_path(server))
    check(result.returncode == 0, "republish: exit 0 " + repr(result.stderr))
    check(tokens(server) == before_tokens, "republish: tokens kept")
    after = tree_state(server)
    check(after == before, "republish: no file of the tree rewritten (%s)" %
          sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))[:5])

    # A changed title: only the subject list changes.
    description = os.path.join(albums, "竖版", "album.ini")
    with open(description, "rb") as f:
        text = f.read().decode("gbk")
    with open(description, "wb") as f:
        f.write(text.replace("古镇小巷", "古镇小巷·夜").encode("gbk"))
    result = run_tool(tool, "publish", win_path(albums), win_path(server))
    now = tokens(server)
    check(result.returncode == 0 and now["File"] != before_tokens["File"] and
          now["Category"] == before_tokens["Category"] and now["LastVer"] == before_tokens["LastVer"],
          "changed title: only the File token changes %r" % now)
    subjects = document(os.path.join(server, "wallfiles", "file.xmz")).find("Subject")
    check(any(s.get("Desc") == "古镇小巷·夜" for s in subjects), "changed title: published")

    # A changed picture: only that subject's pictures are made again.
    before_tokens, before = now, tree_state(server)
    shutil.copyfile(os.path.join(albums, "album02", "01.jpg"), os.path.join(albums, "album01", "02.jpg"))
    result = run_tool(tool, "publish", win_path(albums), win_path(server))
    now, after = tokens(server), tree_state(server)
    check(result.returncode == 0 and now["File"] != before_tokens["File"] and
          now["Category"] == before_tokens["Category"] and now["LastVer"] == before_tokens["LastVer"],
          "changed picture: only the File token changes")
    changed = {k.split(os.sep)[1] for k in set(before) | set(after)
               if k.startswith("wallpaper") and before.get(k) != after.get(k)}
    subject = document(os.path.join(server, "wallfiles", "file.xmz")).find("Subject")
    first = [s for s in subject if s.get("GoURL", "").endswith("/01")][0]
    check(changed == {first.get("Id")}, "changed picture: only its subject's files change %r" % changed)

    # A picture that cannot be read: nothing published changes.
    before = tree_state(server)
    broken = os.path.join(albums, "album01", "03.jpg")
    with open(broken, "wb") as f:
        f.write(b"not a picture")
    one_line_failure(run_tool(tool, "publish", win_path(albums), win_path(server)), 1,
                     "publish with a broken picture")
    check(tree_state(server) == before, "broken picture: the published tree is untouched")
    os.remove(broken)

    # A removed album takes its only category and its pictures with it.
    before_tokens = now
    shutil.move(os.path.join(albums, "竖版"), os.path.join(os.path.dirname(albums), "竖版"))
    result = run_tool(tool, "publish", win_path(albums), win_path(server))
    now = tokens(server)
    check(result.returncode == 0 and now["Category"] != before_tokens["Category"] and
          now["File"] != before_tokens["File"] and now["LastVer"] == before_tokens["LastVer"],
          "removed album: Category and File tokens change, LastVer stays")
    check(not os.path.exists(os.path.join(server, "wallpaper", "77")), "removed album: its pictures are gone")
    shutil.move(os.path.join(os.path.dirname(albums), "竖版"), os.path.join(albums, "竖版"))
    result = run_tool(tool, "publish", win_path(albums), win_path(server))
    ids = [s.get("Id") for s in document(os.path.join(server, "wallfiles", "file.xmz")).find("Subject")]
    check(result.returncode == 0 and "77" in ids, "returned album: published again under its Id")


def check_guide(tool, server, work):
    subjects = list(document(os.path.join(server, "wallfiles", "file.xmz")).find("Subject"))
    subject = subjects[-1]
    out = os.path.join(work, "guide.tsl")
    result = run_tool(tool, "guide", win_path(server), subject.get("Id"), win_path(out))
    if not check(result.returncode == 0 and os.path.isfile(out), "guide: exit 0 " + repr(result.stderr)):
        return
    section = ET.fromstring(unpack(out)[1]).find("Subject")
    check(section is not None and len(section) == 1, "guide: one subject in the Subject section")
    copy = section[0]
    check(copy.attrib == subject.attrib and [i.attrib for i in copy] == [i.attrib for i in subject],
          "guide: the subject and its images as published")
    one_line_failure(run_tool(tool, "guide", win_path(server), "424242", win_path(out)), 1, "guide of an unknown subject")
    one_line_failure(run_tool(tool, "guide", win_path(server), "x1", win_path(out)), 2, "guide of a wrong number")
    one_line_failure(run_tool(tool, "guide", win_path(work), "1", win_path(out)), 1, "guide without a catalog")


def check_bad_input(tool, albums, work):
    cases = [
        ("malformed description", "album.ini", b"[Album]\r\nTitle=x\r\nthis line means nothing\r\n"),
        ("unknown key", "album.ini", b"[Album]\r\nTitel=x\r\n"),
        ("bad Id", "album.ini", b"[Album]\r\nId=-3\r\n"),
        ("picture that is not one", "03.jpg", b"this is not a picture"),
        ("description naming no picture", "album.ini", b"[Pictures]\r\nnone.jpg=x\r\n"),
    ]
    for what, name, data in cases:
        source = os.path.join(work, "bad-albums")
        shutil.rmtree(source, ignore_errors=True)
        shutil.copytree(os.path.join(albums, "album01"), os.path.join(source, "album01"))
        with open(os.path.join(source, "album01", name), "wb") as f:
            f.write(data)
        server = os.path.join(work, "bad-server")
        one_line_failure(run_tool(tool, "publish", win_path(source), win_path(server)), 1, "publish: " + what)
        check(not os.path.exists(os.path.join(server, "wallfiles", "filetotal.xmz")),
              "publish: %s publishes no catalog" % what)
    empty = os.path.join(work, "empty-albums")
    os.makedirs(os.path.join(empty, "nothing-here"))
    one_line_failure(run_tool(tool, "publish", win_path(empty), win_path(os.path.join(work, "s"))), 1,
                     "publish: an album without pictures")
    twice = os.path.join(work, "twice")
    for folder in ("a", "b"):
        shutil.copytree(os.path.join(albums, "album01"), os.path.join(twice, folder))
        with open(os.path.join(twice, folder, "album.ini"), "wb") as f:
            f.write(b"[Album]\r\nId=5\r\n")
    one_line_failure(run_tool(tool, "publish", win_path(twice), win_path(os.path.join(work, "s"))), 1,
                     "publish: two albums with one Id")
    one_line_failure(run_tool(tool, "publish", win_path(albums), win_path(os.path.join(work, "s")), "--program",
                              win_path(os.path.join(work, "missing.exe"))), 1, "publish: a missing program file")
    check(not os.path.exists(os.path.join(work, "s", "wallpaper")), "publish: a missing program file makes nothing")
    one_line_failure(run_tool(tool, "publish", win_path(albums)), 2, "publish: one argument")


def check_served(server):
    """The tree through the test vendor server, at the published addresses."""
    port_file = os.path.join(os.path.dirname(server), "port")
    process = subprocess.Popen([sys.executable, VENDOR_SERVER, "--root", server, "--port-file", port_file,
                                "--lifetime", "60"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            if os.path.exists(port_file):
                break
            time.sleep(0.1)
        base = "http://127.0.0.1:%s" % open(port_file).read().strip()
        with urllib.request.urlopen(base + "/wallfiles/filetotal.xmz", timeout=10) as answer:
            check(answer.read() == open(os.path.join(server, "wallfiles", "filetotal.xmz"), "rb").read(),
                  "served: the catalog summary")
        subject = document(os.path.join(server, "wallfiles", "file.xmz")).find("Subject")[0]
        image = subject[0]
        size = subject.get("SizeList").split(",")[0]
        address = base + urllib.parse.quote(subject.get("WebPath") + size + "/" + image.get("FileName"))
        with urllib.request.urlopen(address, timeout=10) as answer:
            check(hashlib.md5(answer.read()).hexdigest() == image.get("Total%d" % SIZES.index(size)),
                  "served: a picture at its address, with its digest")
    finally:
        process.terminate()
        process.wait(timeout=10)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="tessaly-publish-") as work:
        albums = os.path.join(work, "albums")
        server = os.path.join(work, "server")
        check_sample(tool, albums)
        add_portrait_album(albums)
        programs = [("update.exe", b"MZ" + bytes(range(256)) * 40), ("壁纸.dll", b"library bytes")]
        program_paths = []
        for name, data in programs:
            path = os.path.join(work, "programs", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            program_paths += ["--program", win_path(path)]
        result = run_tool(tool, "publish", win_path(albums), win_path(server), "--version", "3.1.4.1",
                          *program_paths)
        if check(result.returncode == 0, "publish: exit 0 " + repr(result.stderr)):
            check_catalog(server, albums, programs)
            check_republish(tool, server, albums)
            check_catalog(server, albums, programs)
            check_guide(tool, server, work)
            check_served(server)
        check_bad_input(tool, albums, work)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
