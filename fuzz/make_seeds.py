#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora into fuzz/corpus/.

The configuration seeds are written from the block layout; the dialog seeds are the compiled
resource files of a build (the plug-in's and the dialog tests'), the whole files and each
dialog template in them. Usage: make_seeds.py BUILD_DIR
"""
import pathlib
import struct
import sys

here = pathlib.Path(__file__).resolve().parent


def write(target, name, data):
    folder = here / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def block(version=100, key=(0xFF00, 0, 0, 0), thr=(0x200, 0x200, 0x200)):
    return struct.pack("<i4H3i", version, *key, *thr)


def pixels(*px):
    return b"".join(struct.pack("<4H", *p) for p in px)


def config_seeds():
    red, blue, near = (0xFF00, 0, 0, 0x5151), (0, 0, 0xFF00, 0x5151), (0xFD01, 1, 0x1FF, 9)
    row = pixels(red, blue, near, red)
    write("fuzz_filter_config", "default_filter", block() + bytes([4]) + row * 2)
    write("fuzz_filter_config", "default_composite", block() + bytes([0x84]) + row * 4)
    write("fuzz_filter_config", "negative_thresholds",
          block(thr=(-1, 0x200, 0x7FFFFFFF)) + bytes([2]) + row)
    write("fuzz_filter_config", "huge_thresholds",
          block(key=(0, 0xFFFF, 0x8000, 0x1234), thr=(0x10000, 0x10000, 0x10000)) + bytes([0x83]) + row * 2)
    write("fuzz_filter_config", "zero_thresholds", block(thr=(0, 0, 0)) + bytes([1]) + row)
    write("fuzz_filter_config", "dialog_values",
          block(key=(0x80FF, 0x40FF, 0x20FF, 0), thr=(0x0AFF, 0x0AFF, 0x0AFF)) + bytes([4]) + row)
    write("fuzz_filter_config", "version_99", block(version=99) + bytes([4]) + row)
    write("fuzz_filter_config", "short_block", block()[:10])


def res_entries(data):
    """(type, name, payload) of each entry of a .res file, for ordinal types and names."""
    at = 0
    while at + 8 <= len(data):
        size, header = struct.unpack_from("<II", data, at)
        t = struct.unpack_from("<HH", data, at + 8)
        n = struct.unpack_from("<HH", data, at + 12)
        payload = data[at + header: at + header + size]
        if t[0] == 0xFFFF and n[0] == 0xFFFF:
            yield t[1], n[1], payload
        at = (at + header + size + 3) & ~3


def dialog_seeds(build):
    for res in (build / "plugin" / "Tarnwick.res", build / "tests" / "dialogs" / "TestDialogs.res"):
        if not res.exists():
            print(f"skipping {res}: not built", file=sys.stderr)
            continue
        data = res.read_bytes()
        write("fuzz_dialog_template", res.stem + ".res", data)
        for rtype, name, payload in res_entries(data):
            if rtype == 5:
                write("fuzz_dialog_template", f"{res.stem}_dialog_{name}", payload)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    config_seeds()
    dialog_seeds(pathlib.Path(sys.argv[1]))
