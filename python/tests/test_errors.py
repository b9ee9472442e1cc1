"""Wrong arguments and failures: each raises the exception a Python caller expects, naming the
argument, file or module, and nothing is written."""

import os
import subprocess
import sys

import numpy as np
import pytest

import tarnwick
from conftest import plate

IMAGE = plate(dtype=np.uint8, channels=3)


@pytest.mark.parametrize("call,error,words", [
    (lambda: tarnwick.key(IMAGE.astype(np.float64)), TypeError, ["image", "float64", "uint8, uint16 or float32"]),
    (lambda: tarnwick.key(IMAGE.astype(">u2")), TypeError, ["image", "uint16"]),
    (lambda: tarnwick.key(np.zeros((2, 2, 5), np.uint8)), ValueError, ["image", "5 channels"]),
    (lambda: tarnwick.key(np.zeros((2, 2, 2, 2), np.uint8)), ValueError, ["image", "4 dimensions"]),
    (lambda: tarnwick.key(IMAGE, key=(0, 0, 300)), ValueError, ["key", "300", "0..255"]),
    (lambda: tarnwick.key(IMAGE, key=(0, 0)), ValueError, ["key", "three values"]),
    (lambda: tarnwick.key(IMAGE, key="blue"), ValueError, ["key", "blue"]),
    (lambda: tarnwick.key(IMAGE, threshold=-1), ValueError, ["threshold"]),
    (lambda: tarnwick.key(IMAGE, threshold=1.5), TypeError, ["threshold"]),
    # Values at frames are the effect's, said as the command line says it.
    (lambda: tarnwick.key(IMAGE, threshold="2@1"), ValueError,
     ['threshold "2@1": values at frames ({frame: value}) are for the effect only (tarnwick.effect); the filter '
      'takes one threshold']),
    (lambda: tarnwick.composite(IMAGE, IMAGE, key="0,0,255@3"), ValueError,
     ['key "0,0,255@3": values at frames', "the filter takes one key colour"]),
    (lambda: tarnwick.key(IMAGE, key=(0, 0, 255), pick=(0, 0)), ValueError, ["key and pick"]),
    (lambda: tarnwick.key(IMAGE, pick=(10, 0)), ValueError, ["pick", "10,0", "outside"]),
    (lambda: tarnwick.composite(IMAGE, IMAGE, key="#0000ff", pick=(1, 1)), ValueError,
     ["key and pick both give the key colour; give one"]),
    (lambda: tarnwick.effect(IMAGE, color=(0, 0, 1), pick=(1, 1)), ValueError,
     ["color and pick both give the key colour; give one"]),
    (lambda: tarnwick.effect(IMAGE, pick=(0, 6)), ValueError, ["pick", "0,6", "outside the 10 x 6 image"]),
    (lambda: tarnwick.key(IMAGE, config=b"\x63" + bytes(23)), tarnwick.TarnwickError, ["version 99", "100"]),
    (lambda: tarnwick.key(IMAGE, config=bytes(5)), tarnwick.TarnwickError, ["5 bytes", "24"]),
    (lambda: tarnwick.key(IMAGE, config="/no/such.tflt"), tarnwick.TarnwickError, ["/no/such.tflt"]),
    (lambda: tarnwick.key(IMAGE, out=np.zeros((6, 10, 4), np.uint16)), TypeError, ["out", "uint8"]),
    (lambda: tarnwick.key(IMAGE, out=np.zeros((6, 10, 3), np.uint8)), ValueError, ["out", "(6, 10, 4)"]),
    (lambda: tarnwick.composite(IMAGE, plate(h=7, channels=3)), ValueError, ["fg is 10 x 6", "bg is 10 x 7"]),
    (lambda: tarnwick.effect(IMAGE, frame=-1), ValueError, ["frame", "-1"]),
    (lambda: tarnwick.effect(IMAGE, color=(0, 0, 2)), ValueError, ["color", "2"]),
    (lambda: tarnwick.effect(IMAGE, threshold={1: 300}), ValueError, ["threshold", "300"]),
    (lambda: tarnwick.effect(IMAGE, alpha={1.5: 3}), TypeError, ["frame"]),
    (lambda: tarnwick.effect(IMAGE, invert=True, scene="/no/such.tscene"), tarnwick.TarnwickError, ["/no/such.tscene"]),
    (lambda: tarnwick.key(IMAGE, plugin="/no/such.dlv"), tarnwick.TarnwickError, ["/no/such.dlv", "plugin="]),
])
def test_refused_with_a_message_naming_what_is_wrong(call, error, words):
    with pytest.raises(error) as raised:
        call()
    for w in words:
        assert w in str(raised.value)
    # Python callers are not told about the command line's options.
    assert "--" not in str(raised.value)


def test_read_only_out_is_refused():
    out = np.zeros((6, 10, 4), np.uint8)
    out.setflags(write=False)
    with pytest.raises(ValueError, match="out: the array is read-only"):
        tarnwick.key(IMAGE, out=out)


@pytest.mark.parametrize("make_out,name", [
    (lambda fg, bg: fg, "fg"),
    (lambda fg, bg: bg[::-1], "bg"),
])
def test_out_overlapping_an_input_other_than_in_place_is_refused(make_out, name):
    fg = plate(dtype=np.uint16, channels=4, seed=2)
    bg = plate(dtype=np.uint16, channels=4, seed=3)
    keep = fg.copy(), bg.copy()
    with pytest.raises(ValueError, match=f"out: overlaps {name}"):
        tarnwick.composite(fg, bg, key=(0, 0, 255), threshold=30, out=make_out(fg, bg))
    np.testing.assert_array_equal(fg, keep[0])
    np.testing.assert_array_equal(bg, keep[1])


def test_without_a_module_the_error_lists_where_it_looked(tmp_path):
    env = dict(os.environ, TARNWICK_PLUGIN_PATH=str(tmp_path))
    code = "import tarnwick, numpy\ntarnwick.key(numpy.zeros((1, 1, 3), numpy.uint8))"
    r = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True)
    assert r.returncode != 0
    assert "TarnwickError: Tarnwick.dlv not found" in r.stderr
    assert f"TARNWICK_PLUGIN_PATH ({tmp_path}/Tarnwick.dlv)" in r.stderr
    assert "installed (" in r.stderr


def test_a_file_that_is_not_a_module(tmp_path):
    fake = tmp_path / "Fake.dlv"
    fake.write_text("not a module")
    with pytest.raises(tarnwick.TarnwickError, match="Fake.dlv: not a plug-in module"):
        tarnwick.Plugin(str(fake))


@pytest.mark.parametrize("call,name", [
    (lambda p, block, out: tarnwick._tarnwick.key(p, block, IMAGE, out), "key"),
    (lambda p, block, out: tarnwick._tarnwick.composite(p, block, IMAGE, IMAGE, out), "composite"),
])
def test_a_frame_the_engine_fails_raises_tarnwick_error(call, name):
    # A block the filter itself refuses fails the run's one frame in the engine: the frame's
    # error is raised, not printed, and advises as Python is used.
    out = np.zeros((6, 10, 4), np.uint8)
    with pytest.raises(tarnwick.TarnwickError) as raised:
        call(tarnwick._plugin(None), b"\xff" * 24, out)
    message = str(raised.value)
    assert message.startswith(name + ": ") and "refused the settings block" in message
    assert "plugin=" in message and "--" not in message
