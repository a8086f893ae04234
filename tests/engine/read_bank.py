#!/usr/bin/env python3
"""An independent reader of a version-6 synthesiser bank: prints each name, the globals and
every patch's bytes in hexadecimal, one line each."""
import struct
import sys

data = open(sys.argv[1], "rb").read()
assert data[:4] == b"v2p0"
at = 4
names = [data[at + 32 * i:at + 32 * i + 32].split(b"\0")[0].decode("latin-1") for i in range(128)]
at += 4096
(size,) = struct.unpack_from("<I", data, at)
at += 4
patches = [data[at + 855 * i:at + 855 * (i + 1)] for i in range(128)]
at += size
(gsize,) = struct.unpack_from("<I", data, at)
at += 4
globals_ = data[at:at + gsize]
for name in names:
    print(name)
print(globals_.hex())
for p in patches:
    print(p.hex())
