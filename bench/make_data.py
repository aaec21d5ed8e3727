#!/usr/bin/env python3
"""Makes the benchmark data: a large file, a mixed file, a 5,000-subject
catalog and a vendor tree of 300 pictures. The same arguments always make
the same bytes (a seeded generator), so every run measures the same data.

    make_data.py DIR VERSION

DIR gets:
  big.bin              512 MiB for the digest
  mixed.bin            100 MiB: text, repeated records and incompressible runs
  catalog/file.xml     the subject list of 5,000 subjects of 20 images each
  catalog/file.xmz     the same packed as the program's container
  sync/root/...        a vendor tree: summary, categories, a subject list of
                       15 subjects of 20 pictures (200 to 600 KiB each), the
                       pictures and previews, and an empty program list
  sync/urls.txt        the 300 picture addresses, relative to the server
  large/root/...       a vendor tree of the 5,000-subject catalog with small
                       previews, for the program's start-up and memory
"""
import hashlib
import os
import random
import struct
import sys
import zlib

MIB = 1024 * 1024
# The sizes a subject offers (indexes into the program's size table:
# 1024x768, 1280x800, 1280x960, 1600x1200, 1920x1200), each with its digest,
# as a publish writes them.
OFFERED_SIZES = (0, 3, 4, 8, 11)


def container(name, data):
    """The program's xmz container: zlib of the bytes, an INI header and
    the header's length."""
    header = ("[file1]\r\nFileName=%s\r\nPassword=kivorpet\r\nFileSize=%d\r\nFileDate=0\r\n"
              % (name, len(data))).encode("ascii")
    return zlib.compress(data + header + struct.pack("<I", len(header)), 6)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def random_bytes(rng, n):
    return rng.getrandbits(8 * n).to_bytes(n, "little") if n else b""


def big_file(path, size):
    if os.path.exists(path) and os.path.getsize(path) == size:
        return
    rng = random.Random(512)
    with open(path, "wb") as f:
        block = random_bytes(rng, 4 * MIB)
        for i in range(size // len(block)):
            # Each block differs, so no layer below can shortcut the reads.
            f.write(struct.pack("<Q", i) + block[8:])


def mixed_file(path, size):
    if os.path.exists(path) and os.path.getsize(path) == size:
        return
    rng = random.Random(100)
    words = [("word%d" % i).encode() for i in range(2000)]
    with open(path, "wb") as f:
        written = 0
        while written < size:
            kind = rng.randrange(3)
            if kind == 0:   # prose-like text
                part = b" ".join(rng.choice(words) for _ in range(20000))
            elif kind == 1:   # records that repeat with small changes
                part = b"".join(b"<I No=\"%d\" FileName=\"p%d.jpg\" Total0=\"%032x\"/>\r\n"
                                % (n, n, rng.getrandbits(40)) for n in range(3000))
            else:   # already compressed data (pictures)
                part = random_bytes(rng, 256 * 1024)
            part = part[: size - written]
            f.write(part)
            written += len(part)


def subject_xml(sid, images, digest_of):
    n = str(sid)
    parts = ['<S Id="%s" Category="%d" Desc="专辑%s" Remark="备注 %s" Counts="%d" Date="2024-03-12" '
             'SizeType="0" SizeList="1024x768,1280x800,1280x960,1600x1200,1920x1200" Author="Tessaly" '
             'LocalPath="\\%s\\" FileName="%s.jpg" Total="%s" GoURL="https://tessaly.example/%s" '
             'WebPath="/wallpaper/%s/">'
             % (n, 1 + sid % 5, n, n, images, n, n, digest_of(sid, 0), n, n)]
    for no in range(1, images + 1):
        d = digest_of(sid, no)
        totals = "".join(' Total%d="%s"' % (size, d) for size in OFFERED_SIZES)
        parts.append('<I No="%d" Desc="图%d" FileName="%s_%02d.jpg"%s/>' % (no, no, n, no, totals))
    parts.append("</S>")
    return "".join(parts)


def file_list(subject_ids, images, digest_of):
    body = "".join(subject_xml(sid, images, digest_of) for sid in subject_ids)
    return ('<?xml version="1.0" encoding="UTF-8"?>\r\n<Root><Ad Interval="30">'
            '<A Text="欢迎使用 Tessaly 壁纸" URL="https://tessaly.example/"/></Ad>'
            '<Subject>%s</Subject></Root>' % body).encode("utf-8")


def jpeg_bytes(rng, size):
    # Passes the program's JPEG test (FF D8 first); the rest is noise, as
    # compressed picture data is.
    return b"\xff\xd8\xff\xe0" + random_bytes(rng, size - 4)


def vendor_tree(root, subject_ids, images, picture_size, preview_size, version, seed):
    """Summary, categories, subject list, program list, previews and, unless
    picture_size is None, every picture. Returns the picture paths (server
    paths) in catalog order."""
    rng = random.Random(seed)
    digests = {}
    paths = []
    for sid in subject_ids:
        for no in range(images + 1):
            if no > 0 and picture_size is None:
                digests[(sid, no)] = hashlib.md5(b"%d.%d" % (sid, no)).hexdigest()
                continue
            size = preview_size if no == 0 else picture_size(rng)
            data = jpeg_bytes(rng, size)
            if no == 0:
                rel = "wallpaper/%d/160/%d.jpg" % (sid, sid)
            else:
                rel = "wallpaper/%d/1024x768/%d_%02d.jpg" % (sid, sid, no)
                paths.append("/" + rel)
            write(os.path.join(root, rel), data)
            digests[(sid, no)] = hashlib.md5(data).hexdigest()
    files = file_list(subject_ids, images, lambda s, n: digests[(s, n)])
    categories = ('<?xml version="1.0" encoding="UTF-8"?>\r\n<Root><Category>%s</Category></Root>'
                  % "".join('<C Id="%d" Desc="分类%d" Remark=""/>' % (c, c) for c in range(1, 6))).encode()
    lastver = ('<?xml version="1.0" encoding="UTF-8"?>\r\n<Root><File LastVer="%s"></File></Root>'
               % version).encode()
    docs = {"category.xml": categories, "file.xml": files, "lastver.xml": lastver}
    tokens = {name: hashlib.md5(data).hexdigest() for name, data in docs.items()}
    total = ('<?xml version="1.0" encoding="UTF-8"?>\r\n<Root><Total Category="%s" File="%s" LastVer="%s"/>'
             '<Server><S IP="127.0.0.1" Timeout="30"/></Server></Root>'
             % (tokens["category.xml"], tokens["file.xml"], tokens["lastver.xml"])).encode()
    docs["filetotal.xml"] = total
    for name, data in docs.items():
        write(os.path.join(root, "wallfiles", name[:-4] + ".xmz"), container(name, data))
    return paths


def main():
    out, version = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    big_file(os.path.join(out, "big.bin"), 512 * MIB)
    mixed_file(os.path.join(out, "mixed.bin"), 100 * MIB)

    stamp = os.path.join(out, "trees.done")
    if os.path.exists(stamp) and open(stamp).read() == version:
        return
    # The large catalog: its digests are made up (no pictures behind them).
    ids = list(range(100000 + 5000, 100000, -1))
    xml = file_list(ids, 20, lambda s, n: hashlib.md5(b"%d.%d" % (s, n)).hexdigest())
    write(os.path.join(out, "catalog", "file.xml"), xml)
    write(os.path.join(out, "catalog", "file.xmz"), container("file.xml", xml))

    # 300 pictures of 200 to 600 KiB for the download comparison.
    paths = vendor_tree(os.path.join(out, "sync", "root"), list(range(1015, 1000, -1)), 20,
                        lambda rng: rng.randrange(200 * 1024, 600 * 1024), 8 * 1024, version, 300)
    write(os.path.join(out, "sync", "urls.txt"), ("\n".join(paths) + "\n").encode())

    # The large catalog served, its previews small, for start-up and memory.
    vendor_tree(os.path.join(out, "large", "root"), ids, 20, None, 2 * 1024, version, 5000)
    write(stamp, version.encode())


if __name__ == "__main__":
    main()
