"""Copies a signed PE file with one byte in the middle of its code section
changed, so its Authenticode digest no longer matches: tamper.py IN OUT."""
import struct
import sys

data = bytearray(open(sys.argv[1], "rb").read())
pe = struct.unpack_from("<I", data, 0x3C)[0]
sections = struct.unpack_from("<H", data, pe + 6)[0]
optional = struct.unpack_from("<H", data, pe + 20)[0]
table = pe + 24 + optional
for i in range(sections):
    entry = table + 40 * i
    name = bytes(data[entry:entry + 8]).rstrip(b"\0")
    size, offset = struct.unpack_from("<II", data, entry + 16)
    if name == b".text" and size:
        data[offset + size // 2] ^= 0xFF
        break
else:
    sys.exit("no code section in " + sys.argv[1])
open(sys.argv[2], "wb").write(data)
