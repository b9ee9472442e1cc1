"""tarnwick.key's refinement keywords: the same stage as the command line's options of the same
names, with the same results, and bad values refused naming the keyword."""

import numpy as np
import pytest

import tarnwick
from conftest import run_tool

KEY = (51, 184, 64)


def green_plate():
    """A green backing with a shadowed strip, a skin block and a soft band between them, and a
    one-pixel speck."""
    img = np.zeros((8, 32, 3), np.uint8)
    backing = np.array(KEY, float)
    skin = np.array([220, 160, 128], float)
    for x in range(32):
        mix = 1.0 if 10 <= x < 20 else (24 - x) / 5.0 if 20 <= x < 24 else 0.0
        c = backing * (0.6 if x < 4 else 1.0)
        img[:, x] = np.round(c * (1 - mix) + skin * mix)
    img[3, 28] = 200
    return img


def test_no_refinement_is_the_pass():
    img = green_plate()
    plain = tarnwick.key(img, key=KEY, threshold=20)
    staged = tarnwick.key(img, key=KEY, threshold=20, despeckle=1, softness=0, screen_light=(1, 1))
    np.testing.assert_array_equal(staged, plain)


@pytest.mark.parametrize("keywords,options", [
    (dict(refine=True), ["--refine"]),
    (dict(softness=60, despill=True, despill_limit="average"), ["--softness", "60", "--despill-limit", "average"]),
    (dict(screen_light=(0.5, 1.2), despeckle=4, grow=1, feather=2), ["--screen-light", "0.5,1.2", "--despeckle", "4",
                                                                     "--grow", "1", "--feather", "2"]),
    (dict(garbage=(0, 0, 26, 8), holdout=(5, 0, 3, 8)), ["--garbage", "0,0,26,8", "--holdout", "5,0,3,8"]),
], ids=["refine", "soft_despill", "cleanup", "masks"])
def test_keywords_give_what_the_command_line_writes(tmp_path, keywords, options):
    img = green_plate()
    src = tmp_path / "plate.png"
    tarnwick.write(str(src), img)
    out = tmp_path / "out.png"
    r = run_tool("key", src, "-o", out, "-q", "--key", "51,184,64", "--threshold", "20", *options)
    assert r.returncode == 0, r.stderr
    expected = tarnwick.read(str(out))
    result = tarnwick.key(img, key=KEY, threshold=20, **keywords)
    np.testing.assert_array_equal(result, expected)


@pytest.mark.parametrize("keywords,says", [
    (dict(softness=-1), "softness"),
    (dict(screen_light=(1.5, 0.5)), "LO is above HI"),
    (dict(despill_strength=2.0), "despill-strength"),
    (dict(despill_limit="most"), "despill_limit"),
    (dict(grow=-1), "grow"),
    (dict(garbage="mask.png"), "garbage"),
])
def test_bad_values_name_the_keyword(keywords, says):
    with pytest.raises(ValueError, match=says):
        tarnwick.key(green_plate(), key=KEY, threshold=20, **keywords)
