#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora into fuzz/corpus/.

The configuration seeds are written from the block layout, the scene seeds from the scene
format, the option seeds from the command line's own examples; the dialog seeds are the
compiled resource files of a build (the plug-in's and the dialog tests'), the whole files and
each dialog template in them. Usage: make_seeds.py BUILD_DIR
"""
import json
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


EFFECT_CLASS = ["0x64e53c27", "0x1e6118a0"]


def effect(refs, state=()):
    return {"kind": "effect", "className": "Tarnwick Effect", "superClassId": 4240,
            "classId": EFFECT_CLASS, "state": list(state), "refs": refs}


def keyed(pid, ptype, *keys):
    return {"id": pid, "type": ptype, "animatable": True,
            "keys": [{"time": t, "value": v} for t, v in keys]}


def fixed(pid, ptype, value):
    return {"id": pid, "type": ptype, "animatable": False, "value": value}


def scene(effects, objects):
    return json.dumps({"format": "tarnwick-scene", "version": 1, "ticksPerFrame": 160,
                       "effects": effects, "objects": objects}, indent=1).encode()


def scene_seeds():
    v2 = {"kind": "paramBlock", "version": 2, "params": [
        keyed(0, "color", (0, [0, 0, 1]), (1600, [0, 1, 1])),
        keyed(1, "int", (0, 2)), keyed(2, "int", (0, 2)), keyed(3, "int", (0, 2), (800, 40)),
        fixed(4, "int", 1), keyed(5, "int", (0, 0), (1600, 255)), fixed(6, "int", 1)]}
    v1 = {"kind": "paramBlock", "version": 1, "params": [
        keyed(0, "color", (0, [1, 0, 0])), keyed(1, "int", (0, 10)),
        keyed(2, "int", (0, 30), (1600, 60)), keyed(3, "int", (0, 20))]}
    named = [{"id": 256, "data": "0400000053686f74"}, {"id": 272, "data": "05000000"}]
    write("fuzz_scene", "version_two.tscene", scene([0], [effect([1], named), v2]))
    write("fuzz_scene", "version_one.tscene", scene([0], [effect([1]), v1]))
    write("fuzz_scene", "two_effects.tscene",
          scene([0, 2], [effect([1], named), v2, effect([3]), v1]))
    write("fuzz_scene", "no_block.tscene", scene([0], [effect([None])]))
    write("fuzz_scene", "nested_chunks.tscene", scene([0], [effect([1], [
        {"id": 256, "data": "", "chunks": [{"id": 1, "data": "ff"}, {"id": 2, "data": "00"}]}]), v2]))
    write("fuzz_scene", "empty.tscene", scene([], []))


def option_seeds():
    texts = [
        (0, "0,0,255"), (0, "#1030e0"), (0, " 255, 0 ,0 "), (1, "40"), (1, "30,40,60"),
        (2, "0,0,1"), (2, "#0000ff"), (2, "0.5,.25,1e-3"), (3, "1-240"), (3, "1-240x2"),
        (3, "1,5,10-20"), (4, "plate.####.exr"), (4, "shot.%04d.exr"), (4, "a%%b.%d.png"),
        (4, "plate.png"), (5, "-12"), (5, "+3"), (6, "2@1"), (6, "0,0,1@100"), (7, "10,10"),
        (8, "8"), (9, "half"), (10, "zip:6"), (10, "dwaa"), (10, "9"),
    ]
    for i, (which, text) in enumerate(texts):
        write("fuzz_cli_options", f"option_{i:02d}", bytes([which]) + text.encode())


def refine_seeds():
    texts = [
        '{"version": 1}',
        '{"version": 1, "softness": 12, "screen_light": [0.5, 1.5], "despill": true, "despill_limit": "max", '
        '"despeckle": 50}',
        '{"version": 1, "despill_strength": 0.25, "shrink": 2, "grow": 3, "feather": 10, "keep_alpha": true}',
        '{"version": 1, "garbage": [10, 10, 600, 340], "holdout": "hold.####.png"}',
        '{"version": 1, "feathr": 3}',
        '{"version": 2}',
        '{"version": 1, "distance": "difference", "screen_light": [0.3, 2.0], "despeckle": 2}',
        '{"version": 1, "distance": "chroma"}',
    ]
    for i, text in enumerate(texts):
        write("fuzz_refine_settings", f"refine_{i:02d}.json", text.encode())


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
    scene_seeds()
    option_seeds()
    refine_seeds()
    dialog_seeds(pathlib.Path(sys.argv[1]))
