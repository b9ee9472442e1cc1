#!/usr/bin/env python3
"""The dialogs in the Windows module are the resource script's, byte for byte.

    compare_dialogs.py Tarnwick.dlv Tarnwick.res

Reads the module's resources back with the resource compiler (windres reads PE files) and
compares them with the .res the same compiler made from the resource script: dialogs
101 to 104 must be there, each equal to the script's, and the module must hold no resource the
script does not.
"""
import os
import struct
import subprocess
import sys
import tempfile

DIALOG = 5


def read_name(data, pos):
    """A .res type or name: 0xFFFF and an ordinal, or a NUL-terminated UTF-16 text."""
    (first,) = struct.unpack_from("<H", data, pos)
    if first == 0xFFFF:
        (ordinal,) = struct.unpack_from("<H", data, pos + 2)
        return ordinal, pos + 4
    end = pos
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[pos:end].decode("utf-16-le"), end + 2


def parse_res(path):
    with open(path, "rb") as f:
        data = f.read()
    entries = {}
    pos = 0
    while pos + 8 <= len(data):
        size, header = struct.unpack_from("<II", data, pos)
        kind, p = read_name(data, pos + 8)
        name, p = read_name(data, p)
        body = data[pos + header : pos + header + size]
        if size > 0:  # the leading empty entry every .res file starts with
            entries[(kind, name)] = body
        pos += header + size
        pos = (pos + 3) & ~3
    return entries


def main():
    module, script_res = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        dumped = os.path.join(tmp, "module.res")
        subprocess.run(["x86_64-w64-mingw32-windres", "-J", "coff", "-i", module, "-O", "res", "-o", dumped],
                       check=True)
        ours = parse_res(dumped)
    theirs = parse_res(script_res)
    failures = 0

    def check(ok, what):
        nonlocal failures
        print(("ok   " if ok else "FAIL ") + what)
        failures += 0 if ok else 1

    for dialog in (101, 102, 103, 104):
        key = (DIALOG, dialog)
        check(key in ours, f"the module holds dialog {dialog}")
        check(key in theirs, f"the resource script holds dialog {dialog}")
        if key in ours and key in theirs:
            check(ours[key] == theirs[key], f"dialog {dialog} is the script's, byte for byte")
    check(set(ours) == set(theirs),
          f"the module holds the script's resources and no others ({sorted(map(str, ours))})")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
