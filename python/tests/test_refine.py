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
    (dict(distance="difference", screen_light=(0.3, 2.0)), ["--distance", "difference", "--screen-light", "0.3,2"]),
    (dict(refine=True, distance="box"), ["--refine", "--distance", "box"]),
], ids=["refine", "soft_despill", "cleanup", "masks", "difference", "refine_box"])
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
    (dict(distance="chroma"), "distance"),
    (dict(grow=-1), "grow"),
])
def test_bad_values_name_the_keyword(keywords, says):
    with pytest.raises(ValueError, match=says):
        tarnwick.key(green_plate(), key=KEY, threshold=20, **keywords)


def background(h, w):
    """An opaque gradient to composite over."""
    bg = np.zeros((h, w, 3), np.uint8)
    bg[..., 0] = np.arange(w)[None, :] * 7 % 256
    bg[..., 2] = np.arange(h)[:, None] * 29 % 256
    bg[..., 1] = 90
    return bg


def with_alpha(img):
    """The plate with an alpha of its own: transparent over most of the skin block, half
    transparent on the band beside it."""
    out = np.dstack([img, np.full(img.shape[:2], 255, np.uint8)])
    out[:, 10:18, 3] = 0
    out[:, 20:24, 3] = 128
    return out


@pytest.mark.parametrize("keywords,options", [
    (dict(refine=True), ["--refine"]),
    (dict(softness=60, feather=2), ["--softness", "60", "--feather", "2"]),
    (dict(refine=True, shrink=1, garbage=(2, 0, 26, 8)), ["--refine", "--shrink", "1", "--garbage", "2,0,26,8"]),
], ids=["refine", "soft_feather", "masks"])
def test_composite_keywords_give_what_the_command_line_writes(tmp_path, keywords, options):
    """A refined composite: FG keyed by the stage with its own alpha kept, then a straight-alpha
    over, as `tarnwick composite` refined writes it."""
    fg = with_alpha(green_plate())
    bg = background(*fg.shape[:2])
    tarnwick.write(str(tmp_path / "fg.png"), fg)
    tarnwick.write(str(tmp_path / "bg.png"), bg)
    out = tmp_path / "out.png"
    r = run_tool("composite", tmp_path / "fg.png", tmp_path / "bg.png", "-o", out, "-q", "--key", "51,184,64",
                 "--threshold", "20", *options)
    assert r.returncode == 0, r.stderr
    expected = tarnwick.read(str(out))
    result = tarnwick.composite(fg, bg, key=KEY, threshold=20, **keywords)
    np.testing.assert_array_equal(result, expected)
    # FG's own alpha is part of the matte (the plug-in's compositor rule ignores it).
    opaque = tarnwick.composite(fg[..., :3], bg, key=KEY, threshold=20, **keywords)
    assert (opaque[:, 13] != result[:, 13]).any()


def test_composite_without_refinement_is_the_plugins_rule():
    fg = with_alpha(green_plate())
    bg = background(*fg.shape[:2])
    plain = tarnwick.composite(fg, bg, key=KEY, threshold=20)
    np.testing.assert_array_equal(plain[:, 13, :3], fg[:, 13, :3])  # FG's own alpha ignored


def soft_mask(h, w):
    """A mask image: a ramp of luminance across, so the weight is soft."""
    return np.repeat(np.linspace(0, 255, w).round().astype(np.uint8)[None, :], h, axis=0)


@pytest.mark.parametrize("kind", ["grey", "rgb", "rgba"])
@pytest.mark.parametrize("keyword", ["garbage", "holdout"])
def test_mask_files_and_arrays_weigh_as_the_command_line_does(tmp_path, kind, keyword):
    """A mask as a path or an array gives what `--garbage FILE`/`--holdout FILE` gives: its alpha
    when it has one, its luminance otherwise."""
    img = green_plate()
    h, w = img.shape[:2]
    ramp = soft_mask(h, w)
    if kind == "grey":
        mask = ramp
    elif kind == "rgb":
        mask = np.dstack([ramp, ramp[:, ::-1], np.full_like(ramp, 40)])
    else:
        mask = np.dstack([np.full_like(ramp, 255), np.zeros_like(ramp), np.zeros_like(ramp), ramp[:, ::-1]])
    src, mask_file, out = tmp_path / "plate.png", tmp_path / "mask.png", tmp_path / "out.png"
    tarnwick.write(str(src), img)
    tarnwick.write(str(mask_file), mask)
    r = run_tool("key", src, "-o", out, "-q", "--key", "51,184,64", "--threshold", "20", "--softness", "30",
                 f"--{keyword}", mask_file)
    assert r.returncode == 0, r.stderr
    expected = tarnwick.read(str(out))
    for given in (mask_file, str(mask_file), mask):
        result = tarnwick.key(img, key=KEY, threshold=20, softness=30, **{keyword: given})
        np.testing.assert_array_equal(result, expected, err_msg=f"{keyword}={type(given).__name__}")
    # The weights are soft: some pixel lies strictly between the two hard answers.
    alpha = expected[..., 3]
    assert ((alpha > 0) & (alpha < 255)).any()


@pytest.mark.parametrize("call,keywords,error,says", [
    ("key", dict(garbage=np.zeros((4, 4), np.uint8)), ValueError, "garbage: the mask is 4 x 4 but the image is 32 x 8"),
    ("composite", dict(holdout=np.zeros((8, 31), np.uint8)), ValueError, "holdout: the mask is 31 x 8"),
    ("key", dict(holdout=np.zeros((8, 32, 5), np.uint8)), ValueError, "holdout: a mask array"),
    ("key", dict(garbage="no-such-mask.png"), Exception, "garbage"),
    ("key", dict(garbage=(1, 2, 3)), ValueError, "garbage: give"),
    ("key", dict(holdout=5), TypeError, "holdout: give"),
    ("composite", dict(softness=300), ValueError, "softness"),
    ("composite", dict(screen_light=(1.5, 0.5)), ValueError, "LO is above HI"),
    ("composite", dict(garbage=(0, 0, 0, 4)), ValueError, "garbage"),
])
def test_bad_masks_and_composite_values_name_the_keyword(call, keywords, error, says):
    img = green_plate()
    with pytest.raises(error, match=says):
        if call == "key":
            tarnwick.key(img, key=KEY, threshold=20, **keywords)
        else:
            tarnwick.composite(img, background(*img.shape[:2]), key=KEY, threshold=20, **keywords)


@pytest.mark.parametrize("keywords", [
    dict(refine=True),
    dict(refine=True, keep_alpha=True),
    dict(softness=60, despill=True, garbage=(0, 0, 26, 8)),
], ids=["refine", "keep_alpha", "despill_garbage"])
def test_refined_in_place_is_refined_into_a_new_array(keywords):
    # The plug-in's own layout is keyed where it lies, the stage after the pass included: the
    # input's own alpha (which the pass overwrites in that memory) and the despilled colours
    # come out as they do into a new array.
    rgba = np.empty((8, 32, 4), np.uint16)
    rgba[..., :3] = green_plate().astype(np.uint16) * 257
    rgba[..., 3] = 65535
    rgba[2:4, :, 3] = 30000
    expected = tarnwick.key(rgba, key=KEY, threshold=20, **keywords)
    in_place = rgba.copy()
    result = tarnwick.key(in_place, key=KEY, threshold=20, out=in_place, **keywords)
    assert result is in_place
    np.testing.assert_array_equal(in_place, expected)
    assert not np.array_equal(expected, rgba)


# A settings file as `tarnwick key --save-refine` writes one: read over refine=True's defaults and
# under each keyword given, as --refine, --refine-file and the options are on the command line.
REFINE_FILE = '{"version": 1, "softness": 40, "distance": "box", "despeckle": 3, "garbage": [1, 0, 30, 8]}'


@pytest.mark.parametrize("call", ["key", "composite"])
@pytest.mark.parametrize("keywords,options", [
    (dict(), []),
    (dict(refine=True), ["--refine"]),
    (dict(refine=True, softness=8, holdout=(5, 0, 3, 8)), ["--refine", "--softness", "8", "--holdout", "5,0,3,8"]),
], ids=["file", "over_refine_defaults", "keywords_over_it"])
def test_a_refinement_file_gives_what_refine_file_gives(tmp_path, call, keywords, options):
    fg = green_plate() if call == "key" else with_alpha(green_plate())
    bg = background(*fg.shape[:2])
    settings = tmp_path / "shot.refine.json"
    settings.write_text(REFINE_FILE)
    tarnwick.write(str(tmp_path / "fg.png"), fg)
    tarnwick.write(str(tmp_path / "bg.png"), bg)
    inputs = [tmp_path / "fg.png"] + ([tmp_path / "bg.png"] if call == "composite" else [])
    r = run_tool(call, *inputs, "-o", tmp_path / "out.png", "-q", "--key", "51,184,64", "--threshold", "20",
                 "--refine-file", settings, *options)
    assert r.returncode == 0, r.stderr
    expected = tarnwick.read(str(tmp_path / "out.png"))
    images = [fg] + ([bg] if call == "composite" else [])
    for given in (settings, str(settings)):
        result = getattr(tarnwick, call)(*images, key=KEY, threshold=20, refine_file=given, **keywords)
        np.testing.assert_array_equal(result, expected)
    plain = getattr(tarnwick, call)(*images, key=KEY, threshold=20, **keywords)
    assert not np.array_equal(plain, expected), "the file's settings count"


@pytest.mark.parametrize("text,says", [
    ('{"version": 1, "softnes": 3}', r'refine_file .*k.json: unknown key "softnes"'),
    ('{"version": 1, "softness": ', r"refine_file .*k.json: not JSON"),
    (None, r"refine_file .*k.json: cannot be read"),
], ids=["misspelt", "damaged", "missing"])
def test_bad_refinement_files_for_the_key_name_the_file(tmp_path, text, says):
    path = tmp_path / "k.json"
    if text is not None:
        path.write_text(text)
    out = np.full((8, 32, 4), 7, np.uint8)
    with pytest.raises(tarnwick.TarnwickError, match=says):
        tarnwick.key(green_plate(), key=KEY, threshold=20, refine_file=path, out=out)
    assert (out == 7).all(), "refused before any work"
