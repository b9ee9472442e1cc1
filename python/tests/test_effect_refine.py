"""tarnwick.effect's refinement keywords: despill, cleanup and the garbage and holdout mattes on
the matte the effect's pass made, giving what `tarnwick effect` writes with the options of the
same names; the filter's key's keywords refused, as the command line refuses them."""

import numpy as np
import pytest

import tarnwick
from conftest import run_tool
from test_refine import green_plate, soft_mask

COLOUR = "#33b840"  # the plate's backing, 51,184,64
THRESHOLD = 20


def green_plate_of(dtype):
    """The refinement tests' green plate (a shadowed strip the key leaves opaque and green, a
    skin block, a soft band, a speck), 8- or 16-bit."""
    img = green_plate()
    return img if dtype == np.uint8 else img.astype(np.uint16) * 257 + np.arange(32, dtype=np.uint16)[None, :, None]


def tool_effect(tmp_path, src, *options):
    """What `tarnwick effect` writes for the plate file `src` with these options, read back."""
    out = tmp_path / "out.png"
    r = run_tool("effect", src, "-o", out, "-q", "--color", COLOUR, "--threshold", str(THRESHOLD), *options)
    assert r.returncode == 0, r.stderr
    return tarnwick.read(str(out))


@pytest.mark.parametrize("dtype", [np.uint8, np.uint16], ids=["8bit", "16bit"])
@pytest.mark.parametrize("keywords,options", [
    (dict(despill=True), ["--despill"]),
    (dict(despill_strength=0.5, despill_limit="max"), ["--despill-strength", "0.5", "--despill-limit", "max"]),
    (dict(despill=True, despeckle=4, garbage=(0, 0, 26, 8)), ["--despill", "--despeckle", "4", "--garbage", "0,0,26,8"]),
    (dict(despeckle=4, grow=1, feather=2, holdout=(5, 0, 3, 8)), ["--despeckle", "4", "--grow", "1", "--feather", "2",
                                                                  "--holdout", "5,0,3,8"]),
    (dict(shrink=1, despill=True, invert=True), ["--shrink", "1", "--despill", "--invert"]),
], ids=["despill", "strength_limit", "despill_despeckle_garbage", "cleanup_holdout", "shrink_inverted"])
def test_keywords_give_what_the_command_line_writes(tmp_path, dtype, keywords, options):
    img = green_plate_of(dtype)
    src = tmp_path / "plate.png"
    tarnwick.write(str(src), img)
    expected = tool_effect(tmp_path, src, *options)
    result = tarnwick.effect(img, color=COLOUR, threshold=THRESHOLD, **keywords)
    assert result.dtype == dtype
    np.testing.assert_array_equal(result, expected)
    # Each case changes the effect's own result, so the keywords were not left unused.
    plain = tarnwick.effect(img, color=COLOUR, threshold=THRESHOLD, invert=keywords.get("invert", False))
    assert not np.array_equal(result, plain)


@pytest.mark.parametrize("keyword", ["garbage", "holdout"])
def test_mask_files_and_arrays_weigh_as_the_command_line_does(tmp_path, keyword):
    img = green_plate()
    ramp = soft_mask(*img.shape[:2])
    src, mask_file = tmp_path / "plate.png", tmp_path / "mask.png"
    tarnwick.write(str(src), img)
    tarnwick.write(str(mask_file), ramp)
    expected = tool_effect(tmp_path, src, "--despill", f"--{keyword}", mask_file)
    for given in (mask_file, str(mask_file), ramp):
        result = tarnwick.effect(img, color=COLOUR, threshold=THRESHOLD, despill=True, **{keyword: given})
        np.testing.assert_array_equal(result, expected, err_msg=f"{keyword}={type(given).__name__}")
    alpha = expected[..., 3]
    assert ((alpha > 0) & (alpha < 255)).any(), "the mask's weights are soft"


def test_values_at_frames_with_refinement_are_the_command_lines_frames(tmp_path):
    """effect() at frame f with animated parameters and refinement is `tarnwick effect`'s frame f
    of a sequence run with --frames."""
    img = green_plate()
    frames = [1, 5, 10]  # the key moves from the backing to its shadow, the thresholds widen
    for f in frames:
        tarnwick.write(str(tmp_path / f"plate.{f:04d}.png"), img)
    r = run_tool("effect", tmp_path / "plate.####.png", "--frames", ",".join(map(str, frames)), "-o",
                 tmp_path / "out.####.png", "-q", "--color", COLOUR + "@1", "--color", "#1f6e26@10",
                 "--threshold", "2@1", "--threshold", "40@10", "--despill", "--despeckle", "3",
                 "--garbage", "0,0,30,8")
    assert r.returncode == 0, r.stderr
    results = []
    for f in frames:
        expected = tarnwick.read(str(tmp_path / f"out.{f:04d}.png"))
        result = tarnwick.effect(img, color={1: COLOUR, 10: "#1f6e26"}, threshold={1: 2, 10: 40}, frame=f,
                                 despill=True, despeckle=3, garbage=(0, 0, 30, 8))
        np.testing.assert_array_equal(result, expected, err_msg=f"frame {f}")
        results.append(result)
    assert not np.array_equal(results[0], results[1]) and not np.array_equal(results[1], results[2])


def test_a_mask_sequence_in_a_refinement_file_is_read_at_the_frame(tmp_path):
    """A refinement file's mask given as a frame pattern: effect() at frame f reads frame f's mask,
    as `tarnwick effect --frames` does for frame f."""
    img = green_plate()
    frames = [2, 3]
    for f in frames:
        tarnwick.write(str(tmp_path / f"plate.{f:04d}.png"), img)
        hold = np.zeros(img.shape[:2], np.uint8)
        hold[:, 4 * f:4 * f + 3] = 255
        tarnwick.write(str(tmp_path / f"hold.{f:04d}.png"), hold)
    settings = tmp_path / "fx.refine.json"
    settings.write_text(f'{{"version": 1, "despill": true, "holdout": "{tmp_path / "hold.####.png"}"}}')
    r = run_tool("effect", tmp_path / "plate.####.png", "--frames", "2,3", "-o", tmp_path / "out.####.png", "-q",
                 "--color", COLOUR, "--threshold", str(THRESHOLD), "--refine-file", settings)
    assert r.returncode == 0, r.stderr
    results = [tarnwick.effect(img, color=COLOUR, threshold=THRESHOLD, frame=f, refine_file=settings) for f in frames]
    for f, result in zip(frames, results):
        np.testing.assert_array_equal(result, tarnwick.read(str(tmp_path / f"out.{f:04d}.png")), err_msg=f"frame {f}")
    assert not np.array_equal(results[0], results[1])


@pytest.mark.parametrize("keywords,says", [
    (dict(softness=3), "softness belongs to the filter's key"),
    (dict(softness=0), "softness belongs to the filter's key"),
    (dict(screen_light=(1, 1)), "screen_light belongs to the filter's key"),
    (dict(distance="box"), "distance belongs to the filter's key"),
    (dict(keep_alpha=True), "keep_alpha belongs to the filter's key"),
    (dict(softness=12, distance="difference", keep_alpha=True, despill=True),
     "softness, distance and keep_alpha belong to the filter's key"),
    (dict(refine=True), "refine belongs to the filter's key.*despill=True, despill_limit='max', despeckle=2"),
], ids=["softness", "softness_0", "screen_light", "distance", "keep_alpha", "three", "refine"])
def test_the_filters_key_keywords_are_refused_before_any_work(keywords, says):
    img = green_plate()
    out = np.full(img.shape[:2] + (4,), 7, np.uint8)
    with pytest.raises(ValueError, match=says) as refused:
        tarnwick.effect(img, color=COLOUR, threshold=THRESHOLD, out=out, **keywords)
    assert "the effect keys by its own rule" in str(refused.value)
    assert (out == 7).all(), "refused before any work"


@pytest.mark.parametrize("keywords,error,says", [
    (dict(despill_strength=2.0), ValueError, "effect: refinement: --despill-strength 2 is outside 0..1"),
    (dict(despill_limit="most"), ValueError, "despill_limit"),
    (dict(despeckle=-1), ValueError, "despeckle"),
    (dict(grow=-1), ValueError, "grow"),
    (dict(feather=5000), ValueError, "feather"),
    (dict(garbage=(0, 0, 0, 4)), ValueError, "garbage"),
    (dict(garbage=(1, 2, 3)), ValueError, "garbage: give"),
    (dict(holdout=5), TypeError, "holdout: give"),
    (dict(holdout=np.zeros((8, 31), np.uint8)), ValueError, "effect: holdout: the mask is 31 x 8 but the image is 32 x 8"),
    (dict(garbage="no-such-mask.png"), Exception, "garbage"),
])
def test_bad_values_name_the_keyword(keywords, error, says):
    """As key()'s: the same checks and the same words, said of the effect."""
    with pytest.raises(error, match=says):
        tarnwick.effect(green_plate(), color=COLOUR, threshold=THRESHOLD, **keywords)


@pytest.mark.parametrize("keywords", [
    dict(despill=True, despeckle=4),
    dict(despill=True, garbage=(0, 0, 26, 8), holdout=(5, 0, 3, 8), feather=1),
    dict(despeckle=4, invert=True),
], ids=["despill_despeckle", "masks_feather", "inverted"])
def test_refined_in_place_is_refined_into_a_new_array(keywords):
    # The plug-in's own layout is keyed where it lies, the stage after the pass included.
    rgba = np.empty((8, 32, 4), np.uint16)
    rgba[..., :3] = green_plate().astype(np.uint16) * 257
    rgba[..., 3] = 65535
    expected = tarnwick.effect(rgba, color=COLOUR, threshold=THRESHOLD, **keywords)
    in_place = rgba.copy()
    result = tarnwick.effect(in_place, color=COLOUR, threshold=THRESHOLD, out=in_place, **keywords)
    assert result is in_place
    np.testing.assert_array_equal(in_place, expected)
    plain = tarnwick.effect(rgba, color=COLOUR, threshold=THRESHOLD, invert=keywords.get("invert", False))
    assert not np.array_equal(expected, plain)


def test_float_input_despilled_is_the_16bit_result():
    """Without despill a float input keeps its own colour values; despilled, every sample is the
    result's, as a despilled key gives them."""
    img = green_plate().astype(np.float32) / 255
    plain = tarnwick.effect(img, color=COLOUR, threshold=THRESHOLD, despeckle=4)
    np.testing.assert_array_equal(plain[..., :3], img)
    despilled = tarnwick.effect(img, color=COLOUR, threshold=THRESHOLD, despill=True)
    from16 = tarnwick.effect((img * 65535 + 0.5).astype(np.uint16), color=COLOUR, threshold=THRESHOLD, despill=True)
    np.testing.assert_array_equal(despilled, from16.astype(np.float32) / np.float32(65535))


@pytest.mark.parametrize("keywords,options", [
    (dict(), []),
    (dict(despeckle=1, despill_limit="average"), ["--despeckle", "1", "--despill-limit", "average"]),
    (dict(holdout=(5, 0, 3, 8)), ["--holdout", "5,0,3,8"]),
], ids=["file", "keywords_over_it", "rectangle_over_its_mask"])
def test_a_refinement_file_gives_what_refine_file_gives(tmp_path, keywords, options):
    """refine_file is read as --refine-file: its settings first (a mask it names by its file read
    as the command line reads it), each keyword given overriding its part."""
    img = green_plate()
    src, mask_file, settings = tmp_path / "plate.png", tmp_path / "hold.png", tmp_path / "fx.refine.json"
    tarnwick.write(str(src), img)
    tarnwick.write(str(mask_file), soft_mask(*img.shape[:2]))
    settings.write_text('{"version": 1, "despill": true, "despill_limit": "max", "despeckle": 4, '
                        f'"garbage": [0, 0, 26, 8], "holdout": "{mask_file}"}}')
    expected = tool_effect(tmp_path, src, "--refine-file", settings, *options)
    for given in (settings, str(settings)):
        result = tarnwick.effect(img, color=COLOUR, threshold=THRESHOLD, refine_file=given, **keywords)
        np.testing.assert_array_equal(result, expected)


@pytest.mark.parametrize("text,error,says", [
    ('{"version": 1, "despill": true, "softness": 3}', ValueError,
     r'refine_file .*fx.json: "softness" belongs to the filter\'s key; the effect keys by its own rule'),
    ('{"version": 1, "screen_light": [0.5, 1.5], "keep_alpha": true}', ValueError,
     r'"screen_light" and "keep_alpha" belong to the filter\'s key'),
    ('{"version": 1, "despill": tru', tarnwick.TarnwickError, r"refine_file .*fx.json: not JSON"),
    ('{"version": 1, "despeckel": 4}', tarnwick.TarnwickError, r'unknown key "despeckel"'),
    ('{"version": 1, "holdout": "MISSING"}', tarnwick.TarnwickError, r"refine_file: holdout mask: .*missing.png"),
    ('{"version": 1, "holdout": "SMALL"}', tarnwick.TarnwickError, r"refine_file: holdout mask .*small.png is 4 x 4 but the frame is 32 x 8"),
    (None, tarnwick.TarnwickError, r"refine_file .*fx.json: cannot be read"),
], ids=["softness", "two_of_the_filters", "damaged", "misspelt", "mask_missing", "mask_of_another_size", "missing"])
def test_bad_refinement_files_name_the_file(tmp_path, text, error, says):
    tarnwick.write(str(tmp_path / "small.png"), np.zeros((4, 4), np.uint8))
    path = tmp_path / "fx.json"
    if text is not None:
        path.write_text(text.replace("MISSING", str(tmp_path / "missing.png")).replace("SMALL", str(tmp_path / "small.png")))
    out = np.full((8, 32, 4), 7, np.uint8)
    with pytest.raises(error, match=says):
        tarnwick.effect(green_plate(), color=COLOUR, threshold=THRESHOLD, refine_file=path, out=out)
    assert (out == 7).all(), "refused before any work"
