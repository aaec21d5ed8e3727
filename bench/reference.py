#!/usr/bin/env python3
"""The references of bench/run.sh, each timed here and printed as
"key value" lines, like tessaly-bench prints its own figures.

    reference.py md5sum FILE
    reference.py pack FILE CONTAINER         zlib level 6, written and synced
    reference.py unpack CONTAINER FOLDER     inflated, written and synced
    reference.py deflate FILE                zlib level 6 alone, in memory
    reference.py catalog FILEXMZ SETUPXMZ    xml.etree on the same documents
    reference.py curl BASEURL URLLIST FOLDER curl --parallel --parallel-max 3
"""
import os
import resource
import struct
import subprocess
import sys
import time
import xml.etree.ElementTree as ET
import zlib


def put(key, value):
    print("%s %.6f" % (key, value) if isinstance(value, float) else "%s %s" % (key, value), flush=True)


def peak_mib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def md5sum(path):
    start = time.perf_counter()
    out = subprocess.run(["md5sum", path], check=True, capture_output=True, text=True).stdout
    put("seconds", time.perf_counter() - start)
    put("digest", out.split()[0])


def header_for(name, size):
    return ("[file1]\r\nFileName=%s\r\nPassword=kivorpet\r\nFileSize=%d\r\nFileDate=0\r\n"
            % (name, size)).encode("ascii")


def write_synced(path, data):
    # The program syncs what it writes before it puts it in place; so
    # does the reference.
    with open(path, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())


def pack(source, container):
    start = time.perf_counter()
    with open(source, "rb") as f:
        data = f.read()
    header = header_for(os.path.basename(source), len(data))
    write_synced(container, zlib.compress(data + header + struct.pack("<I", len(header)), 6))
    put("seconds", time.perf_counter() - start)


def deflate(path):
    with open(path, "rb") as f:
        data = f.read()
    start = time.perf_counter()
    zlib.compress(data, 6)
    put("deflate_seconds", time.perf_counter() - start)


def payload_of(container):
    with open(container, "rb") as f:
        payload = zlib.decompress(f.read())
    length = struct.unpack("<I", payload[-4:])[0]
    return payload[: len(payload) - 4 - length], payload[len(payload) - 4 - length: -4]


def unpack(container, folder):
    start = time.perf_counter()
    data, header = payload_of(container)
    name = [line.split(b"=", 1)[1] for line in header.split(b"\r\n") if line.lower().startswith(b"filename=")][0]
    os.makedirs(folder, exist_ok=True)
    write_synced(os.path.join(folder, name.decode("ascii")), data)
    put("seconds", time.perf_counter() - start)


def catalog(file_list, setup):
    # Read: the container unpacked and its XML parsed into a tree, the
    # reference's whole model of the list.
    base = peak_mib()
    start = time.perf_counter()
    xml, _ = payload_of(file_list)
    root = ET.fromstring(xml)
    put("read_seconds", time.perf_counter() - start)
    put("read_peak_mib", peak_mib() - base)
    put("subjects", len(root.find("Subject")))
    del root, xml

    # The program's setup document of that list: written (tree to text,
    # packed, synced) and read (unpacked, parsed).
    setup_xml, _ = payload_of(setup)
    tree = ET.fromstring(setup_xml)
    start = time.perf_counter()
    text = ET.tostring(tree, encoding="utf-8")
    header = header_for("setup.xml", len(text))
    write_synced(setup + ".ref", zlib.compress(text + header + struct.pack("<I", len(header)), 6))
    put("write_setup_seconds", time.perf_counter() - start)
    start = time.perf_counter()
    xml, _ = payload_of(setup + ".ref")
    ET.fromstring(xml)
    put("read_setup_seconds", time.perf_counter() - start)
    os.remove(setup + ".ref")


def curl(base, url_list, folder):
    os.makedirs(folder, exist_ok=True)
    config = os.path.join(folder, "curl.config")
    with open(url_list) as f, open(config, "w") as out:
        for n, path in enumerate(line.strip() for line in f if line.strip()):
            out.write('url = "%s%s"\noutput = "%s/%d.jpg"\n' % (base, path, folder, n))
    start = time.perf_counter()
    subprocess.run(["curl", "--silent", "--show-error", "--no-progress-meter", "--fail", "--parallel", "--parallel-max", "3",
                    "--config", config], check=True)
    put("sync_seconds", time.perf_counter() - start)


def main():
    command, args = sys.argv[1], sys.argv[2:]
    {"md5sum": md5sum, "pack": pack, "unpack": unpack, "deflate": deflate, "catalog": catalog,
     "curl": curl}[command](*args)


if __name__ == "__main__":
    main()
