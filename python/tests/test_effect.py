"""tarnwick.effect: the render effect at a frame's time, with values at frames, invert,
ignore-background and scene files, held to the effect's own arithmetic and to the scene the
command line writes."""

import numpy as np
import pytest

import tarnwick
from conftest import SAMPLE, effect_alpha, from16, plate, run_tool


@pytest.mark.parametrize("dtype", [np.uint8, np.uint16, np.float32])
@pytest.mark.parametrize("options,oracle", [
    (dict(), dict(colour=(0, 0, 1), thr=(2, 2, 2))),
    (dict(color=(0.0, 0.0, 1.0), threshold=40), dict(colour=(0, 0, 1), thr=(40, 40, 40))),
    (dict(color="#0000ff", threshold=(30, 40, 60), invert=True), dict(colour=(0, 0, 1), thr=(30, 40, 60), invert=True)),
    (dict(threshold=40, ignore_background=True, alpha=100),
     dict(colour=(0, 0, 1), thr=(40, 40, 40), ignore_bg=True, alpha=100)),
    (dict(threshold=0), dict(colour=(0, 0, 1), thr=(0, 0, 0))),  # keys nothing
], ids=["defaults", "plain", "invert", "ignore_background", "threshold_0"])
def test_effect_matches_the_oracle(dtype, options, oracle):
    image = plate(dtype=dtype, channels=4)
    result = tarnwick.effect(image, **options)
    assert result.dtype == dtype and result.shape == image.shape
    np.testing.assert_array_equal(result[..., :3], image[..., :3])
    # An alpha left alone by ignore_background is the pass's 16-bit value of it, in every type.
    np.testing.assert_array_equal(result[..., 3], from16(effect_alpha(image, **oracle), dtype))


def test_values_at_frames_hold_at_their_frames_and_between_them():
    image = plate(dtype=np.uint16, channels=3)
    keys = {10: 2, 20: 60}
    at10 = tarnwick.effect(image, threshold=keys, frame=10)
    at20 = tarnwick.effect(image, threshold=keys, frame=20)
    np.testing.assert_array_equal(at10, tarnwick.effect(image, threshold=2))
    np.testing.assert_array_equal(at20, tarnwick.effect(image, threshold=60))
    # Before the first key and after the last the ends hold.
    np.testing.assert_array_equal(tarnwick.effect(image, threshold=keys, frame=0), at10)
    np.testing.assert_array_equal(tarnwick.effect(image, threshold=keys, frame=99), at20)
    between = tarnwick.effect(image, threshold=keys, frame=15)
    keyed = [int((r[..., 3] == 0).sum()) for r in (at10, between, at20)]
    assert keyed[0] <= keyed[1] <= keyed[2] and keyed[0] < keyed[2]


def test_scene_text_is_the_command_lines_and_reads_back(tmp_path):
    options = dict(color=(0.0, 0.0, 1.0), threshold={1: 2, 100: 40}, alpha=12, ignore_background=True)
    text = tarnwick.effect_scene(**options)
    saved = tmp_path / "tool.tscene"
    r = run_tool("effect", SAMPLE, "-o", tmp_path / "o.png", "--save-scene", saved, "-q", "--color", "0,0,1f",
                 "--threshold", "2@1", "--threshold", "40@100", "--alpha", "12", "--ignore-background")
    assert r.returncode == 0, r.stderr
    assert text == saved.read_text()
    image = plate(dtype=np.uint8, channels=4)
    np.testing.assert_array_equal(tarnwick.effect(image, scene=saved, frame=50), tarnwick.effect(image, frame=50, **options))
    # Values given with a scene change only their own parameters.
    np.testing.assert_array_equal(tarnwick.effect(image, scene=saved, threshold=60, frame=50),
                                  tarnwick.effect(image, frame=50, **dict(options, threshold=60)))


def test_pick_takes_the_key_colour_from_a_pixel():
    image = plate(dtype=np.uint8, channels=3)
    r, g, b = (int(v) for v in image[3, 1])
    np.testing.assert_array_equal(tarnwick.effect(image, pick=(1, 3), threshold=20),
                                  tarnwick.effect(image, color="#%02x%02x%02x" % (r, g, b), threshold=20))


def test_colours_take_the_command_lines_notations():
    image = plate(dtype=np.uint8, channels=3)
    blue = tarnwick.effect(image, color=(0.0, 0.0, 1.0), threshold=30)
    # The effect's (R, G, B) is 0..1 as its block stores it; texts are the tool's notations.
    for same in [(0, 0, 1), "#0000ff", "0,0,255", "0,0,1f", np.array([0.0, 0.0, 1.0], np.float32)]:
        np.testing.assert_array_equal(tarnwick.effect(image, color=same, threshold=30), blue)
    # The text "0,0,1" is refused as the tool refuses it, with both readings.
    with pytest.raises(ValueError) as refused:
        tarnwick.effect(image, color="0,0,1")
    assert "0,0,1f" in str(refused.value) and "#000001" in str(refused.value)
    assert "--" not in str(refused.value)
    # The filter's key: whole numbers are bytes, floats 0..1.
    np.testing.assert_array_equal(tarnwick.key(image, key=(0.0, 0.0, 1.0), threshold=30),
                                  tarnwick.key(image, key=(0, 0, 255), threshold=30))
