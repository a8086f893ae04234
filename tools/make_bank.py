#!/usr/bin/env python3
"""Writes the synthesiser's bank "presets.v2b" (a "v2p0" file of today's layout) from the
readable table resources/presets.txt.

The parameter order and the default patch come from the synthesiser's own tables
(dsp/V2Params.cpp), so that the table only names what a patch changes.

Table lines:
    globals <23 numbers>
    speech <text number> <phrase>
    patch <slot> "<name>" [param=value ...] [mod=source:amount:destination ...]
A patch starts from the default patch; `mod=` entries follow its three default entries, and
`mods=none` drops those.
"""
import re
import shlex
import struct
import sys


def tables(source):
    text = open(source, encoding="utf-8").read()
    block = text[text.index("const PARAM params"):text.index("const PARAM globalParams")]
    names = re.findall(r'\{\d+, \{[^}]*\}, "([^"]+)"', block)
    start = text.index("const PatchBinary defaultPatch")
    body = text[start:text.index("};", start)]
    values = [int(x) for x in re.findall(r"\d+", body[:body.index("}")])]
    entries = [tuple(int(x) for x in m) for m in re.findall(r"\{(\d+), (\d+), (\d+)\}", body)]
    if len(names) != 89 or len(values) != 89:
        sys.exit("make_bank: the parameter table could not be read")
    return names, values, entries


def main():
    source, table, target = sys.argv[1:4]
    names, defaults, default_entries = tables(source)
    index = {n: i for i, n in enumerate(names)}
    patches = {}
    globals_ = None
    speech = {}
    for number, line in enumerate(open(table, encoding="utf-8"), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        words = shlex.split(line)
        where = f"{table}:{number}"
        if words[0] == "globals":
            globals_ = [int(x) for x in words[1:]]
            if len(globals_) != 23:
                sys.exit(f"{where}: 23 global values expected")
        elif words[0] == "speech":
            speech[int(words[1])] = " ".join(words[2:])
        elif words[0] == "patch":
            slot, name = int(words[1]), words[2]
            if not 0 <= slot < 128 or slot in patches or len(name.encode()) > 31:
                sys.exit(f"{where}: bad or repeated slot, or a name over 31 bytes")
            params = list(defaults)
            entries = list(default_entries)
            for item in words[3:]:
                key, value = item.split("=", 1)
                if key == "mods" and value == "none":
                    entries = []
                elif key == "mod":
                    entries.append(tuple(int(x) for x in value.split(":")))
                elif key in index:
                    params[index[key]] = int(value)
                else:
                    sys.exit(f"{where}: unknown parameter {key}")
            if any(not 0 <= v <= 255 for v in params) or len(entries) > 255:
                sys.exit(f"{where}: value out of range")
            patches[slot] = (name, params, entries)
        else:
            sys.exit(f"{where}: unknown line")
    if len(patches) != 128 or globals_ is None:
        sys.exit("make_bank: 128 patches and the globals are needed")

    out = bytearray(b"v2p0")
    for slot in range(128):
        out += patches[slot][0].encode().ljust(32, b"\0")
    data = bytearray()
    for slot in range(128):
        _, params, entries = patches[slot]
        record = bytearray(params) + bytes([len(entries)])
        for e in entries:
            record += bytes(e)
        data += record.ljust(855, b"\0")
    out += struct.pack("<I", len(data)) + data
    out += struct.pack("<I", 23) + bytes(globals_)
    block = bytearray(64 * 256)
    for i, text in speech.items():
        encoded = text.encode()[:255]
        block[i * 256:i * 256 + len(encoded)] = encoded
    out += struct.pack("<I", len(block)) + block
    open(target, "wb").write(out)


if __name__ == "__main__":
    main()
