"""The Python module and the tarnwick command on the same cases: inputs written with
tarnwick.write, keyed by the tool, read back with tarnwick.read, equal to what the module gives
on the arrays. Also read and write themselves: round trips, and refusals naming the file."""

import os

import numpy as np
import pytest

import tarnwick
from conftest import SAMPLE, plate, run_tool

FILES = {  # name: (dtype of the array, depth written)
    "plate8.png": (np.uint8, None),
    "plate16.tif": (np.uint16, None),
    "platef.exr": (np.float32, "float"),
}


@pytest.fixture
def inputs(tmp_path):
    made = {}
    for i, (name, (dtype, depth)) in enumerate(FILES.items()):
        image = plate(h=12, w=16, dtype=dtype, channels=4, seed=10 + i)
        tarnwick.write(tmp_path / name, image, depth=depth)
        made[name] = image
    tarnwick.write(tmp_path / "bg16.tif", plate(h=12, w=16, dtype=np.uint16, channels=3, seed=40))
    return made


CASES = [
    # (name, tool command line after the command, the module's call)
    ("key_defaults", ["key", "{in}"], lambda im, d: tarnwick.key(im)),
    ("key_key_threshold", ["key", "{in}", "--key", "0,0,255", "--threshold", "40"],
     lambda im, d: tarnwick.key(im, key=(0, 0, 255), threshold=40)),
    ("key_hex_triplet", ["key", "{in}", "--key", "#0a0af0", "--threshold", "30,40,60"],
     lambda im, d: tarnwick.key(im, key="#0a0af0", threshold=(30, 40, 60))),
    ("key_pick", ["key", "{in}", "--pick", "1,1", "--threshold", "24"],
     lambda im, d: tarnwick.key(im, pick=(1, 1), threshold=24)),
    ("composite", ["composite", "{in}", "{dir}/bg16.tif", "--key", "0,0,255", "--threshold", "40"],
     lambda im, d: tarnwick.composite(im, tarnwick.read(d / "bg16.tif"), key=(0, 0, 255), threshold=40)),
    ("composite_pick", ["composite", "{in}", "{dir}/bg16.tif", "--pick", "3,2", "--threshold", "40"],
     lambda im, d: tarnwick.composite(im, tarnwick.read(d / "bg16.tif"), pick=(3, 2), threshold=40)),
    ("effect_pick", ["effect", "{in}", "--pick", "3,2", "--threshold", "40", "--frame", "7"],
     lambda im, d: tarnwick.effect(im, pick=(3, 2), threshold=40, frame=7)),
    ("effect_animated", ["effect", "{in}", "--threshold", "2@1", "--threshold", "60@100", "--frame", "50"],
     lambda im, d: tarnwick.effect(im, threshold={1: 2, 100: 60}, frame=50)),
    ("effect_invert_ignore_bg", ["effect", "{in}", "--color", "0,0,1f", "--threshold", "40", "--invert",
                                 "--ignore-background", "--alpha", "200"],
     lambda im, d: tarnwick.effect(im, color=(0.0, 0.0, 1.0), threshold=40, invert=True, ignore_background=True, alpha=200)),
]


@pytest.mark.parametrize("name", list(FILES))
@pytest.mark.parametrize("case,args,call", CASES, ids=[c[0] for c in CASES])
def test_same_result_as_the_tool(tmp_path, inputs, name, case, args, call):
    out = tmp_path / ("out" + os.path.splitext(name)[1])
    line = [a.format(**{"in": tmp_path / name, "dir": tmp_path}) for a in args]
    r = run_tool(*line, "-o", out, "-q")
    assert r.returncode == 0, r.stderr
    from_tool = tarnwick.read(out)
    mine = call(tarnwick.read(tmp_path / name), tmp_path)
    assert from_tool.shape == mine.shape
    np.testing.assert_array_equal(from_tool, mine.astype(from_tool.dtype))


@pytest.mark.parametrize("name,dtype,depth", [
    ("a.png", np.uint8, None), ("a16.png", np.uint16, None), ("a.tif", np.uint16, None),
    ("a.exr", np.float32, "float"), ("grey.png", np.uint8, None), ("a.tga", np.uint8, None),
])
def test_write_then_read_gives_the_samples_back(tmp_path, name, dtype, depth):
    channels = 1 if name.startswith("grey") else 4
    image = plate(dtype=dtype, channels=channels)
    tarnwick.write(tmp_path / name, image, depth=depth)
    back = tarnwick.read(tmp_path / name)
    np.testing.assert_array_equal(back, image if channels > 1 else image[..., None])
    assert sorted(os.listdir(tmp_path)) == [name]  # no temporary left


def test_read_of_the_sample_is_what_the_tool_keys(tmp_path):
    r = run_tool("key", SAMPLE, "-o", tmp_path / "k.png", "--pick", "2,2", "--threshold", "24", "-q")
    assert r.returncode == 0, r.stderr
    np.testing.assert_array_equal(tarnwick.key(tarnwick.read(SAMPLE), pick=(2, 2), threshold=24),
                                  tarnwick.read(tmp_path / "k.png"))


@pytest.mark.parametrize("call,error,words", [
    (lambda d: tarnwick.read(d / "missing.png"), tarnwick.TarnwickError, ["missing.png"]),
    (lambda d: tarnwick.read(d / "text.png"), tarnwick.TarnwickError, ["text.png"]),
    (lambda d: tarnwick.write(d / "o.xyz", plate()), ValueError, ["o.xyz", ".png"]),
    (lambda d: tarnwick.write(d / "o.jpg", plate(channels=4)), ValueError, ["o.jpg", "no alpha"]),
    (lambda d: tarnwick.write(d / "o.jpg", plate(), depth=16), ValueError, ["o.jpg", "8-bit"]),
    (lambda d: tarnwick.write(d / "o.png", plate(), compression="piz"), ValueError, ["compression \"piz\"", "PNG"]),
    (lambda d: tarnwick.write(d / "no" / "o.png", plate()), FileNotFoundError, ["No such file", "no/o.png'"]),
    (lambda d: tarnwick.write(d / "text.png" / "o.png", plate()), NotADirectoryError, ["text.png/o.png'"]),
])
def test_file_errors_name_the_file(tmp_path, call, error, words):
    (tmp_path / "text.png").write_text("not an image")
    before = sorted(os.listdir(tmp_path))
    with pytest.raises(error) as raised:
        call(tmp_path)
    for w in words:
        assert w in str(raised.value)
    assert "/.o." not in str(raised.value), "the message names the temporary file"
    if isinstance(raised.value, OSError) and raised.value.filename is not None:
        assert os.fspath(raised.value.filename).endswith("o.png")
    assert sorted(os.listdir(tmp_path)) == before


def test_write_replaces_a_file_whole_and_keeps_its_mode(tmp_path):
    path = tmp_path / "o.png"
    tarnwick.write(path, plate(seed=1))
    os.chmod(path, 0o640)
    tarnwick.write(path, plate(seed=2))
    assert os.stat(path).st_mode & 0o777 == 0o640
    np.testing.assert_array_equal(tarnwick.read(path), plate(seed=2))
