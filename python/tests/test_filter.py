"""tarnwick.key and tarnwick.composite: the filter's pass on arrays of every sample type and
layout, its settings block as the command line builds it, and work in place."""

import numpy as np
import pytest

import tarnwick
from conftest import SAMPLE, filter_matches, from16, plate, run_tool, to16

DTYPES = [np.uint8, np.uint16, np.float32]


@pytest.mark.parametrize("settings,args", [
    (dict(), []),                                                   # the filter's defaults: red, 512
    (dict(key=(0, 0, 255), threshold=40), ["--key", "0,0,255", "--threshold", "40"]),
    (dict(key="#0000ff", threshold=(30, 40, 60)), ["--key", "#0000ff", "--threshold", "30,40,60"]),
    (dict(threshold=10), ["--threshold", "10"]),                    # the key as the dialog shows the default
], ids=["defaults", "tuple", "hex_and_triplet", "threshold_only"])
def test_filter_block_is_the_one_the_command_line_keys_with(tmp_path, settings, args):
    saved = tmp_path / "block.tflt"
    r = run_tool("key", SAMPLE, "-o", tmp_path / "o.png", "--save-config", saved, "-q", *args)
    assert r.returncode == 0, r.stderr
    assert tarnwick.filter_block(**settings) == saved.read_bytes()


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("channels", [1, 2, 3, 4])
def test_key_matches_the_oracle_for_every_type_and_channel_count(dtype, channels):
    image = plate(dtype=dtype, channels=channels)
    # A grey plate's screen is black (its red channel).
    k = (0, 0, 255) if channels >= 3 else (0, 0, 0)
    block = tarnwick.filter_block(key=k, threshold=30)
    result = tarnwick.key(image, key=k, threshold=30)
    assert result.shape == image.shape[:2] + (4,) and result.dtype == dtype
    matched = filter_matches(image, block)
    assert 0 < matched.sum() < matched.size
    expected_alpha = from16(np.where(matched, 0, 65535), dtype)
    np.testing.assert_array_equal(result[..., 3], expected_alpha)
    # Colour comes back as stored (grey as red, green and blue).
    src = image if image.ndim == 3 else image[:, :, None]
    for c in range(3):
        np.testing.assert_array_equal(result[..., c], src[..., c if channels >= 3 else 0])


def test_threshold_zero_still_matches_differences_below_255_of_65535():
    # The key stored is 0x00FF for red and green, 0xFFFF for blue; the threshold 0x00FF.
    base = np.array([[[255, 255, 65535 - 254], [255, 255, 65535 - 255], [255 + 254, 0 + 1, 65535],
                      [255 + 255, 255, 65535]]], np.uint16)
    result = tarnwick.key(base, key=(0, 0, 255), threshold=0)
    block = tarnwick.filter_block(key=(0, 0, 255), threshold=0)
    np.testing.assert_array_equal(result[0, :, 3], np.where(filter_matches(base, block)[0], 0, 65535))
    assert list(result[0, :, 3]) == [0, 65535, 0, 65535]


def test_float_input_keeps_its_own_colour_values():
    image = np.array([[[0.0, 0.0, 1.0], [2.5, -1.0, 0.5], [np.nan, 0.0, 1.0]]], np.float32)
    result = tarnwick.key(image, key=(0, 0, 255), threshold=10)
    np.testing.assert_array_equal(result[..., :3], image)  # NaN compares equal here
    # NaN is 0 for the pass, so (NaN, 0, 1) matches blue; 2.5 and -1 are clamped.
    assert list(result[0, :, 3]) == [0.0, 1.0, 0.0]


def _laid_out(base, layout):
    if layout == "packed":
        return np.ascontiguousarray(base)
    if layout == "sliced":
        big = np.zeros((base.shape[0] * 2, base.shape[1] * 2, base.shape[2]), base.dtype)
        big[::2, ::2] = base
        return big[::2, ::2]
    if layout == "fortran":
        return np.asfortranarray(base)
    if layout == "reversed":
        return np.ascontiguousarray(base[::-1, ::-1])[::-1, ::-1]
    wide = np.zeros(base.shape[:2] + (base.shape[2] + 2,), base.dtype)
    wide[..., : base.shape[2]] = base
    return wide[..., : base.shape[2]]


# Packed 8- and 16-bit rows take fast paths of their own; every other layout is read and
# written sample by sample, so each must give what the other gives.
@pytest.mark.parametrize("layout", ["packed", "sliced", "reversed", "view_of_wider"])
@pytest.mark.parametrize("dtype,channels", [(np.uint16, 4), (np.uint8, 1), (np.uint8, 2), (np.uint8, 3),
                                            (np.uint8, 4)])
def test_any_memory_layout_gives_the_same_result(layout, dtype, channels):
    base = plate(h=8, w=12, dtype=dtype, channels=channels).reshape(8, 12, channels)
    if channels in (2, 4):
        base[..., -1] = np.arange(base.shape[1], dtype=dtype) * (17 if dtype == np.uint8 else 4369)
    bg = plate(h=8, w=12, dtype=dtype, channels=channels, seed=2).reshape(8, 12, channels)
    settings = dict(key=(0, 0, 255), threshold=30)
    # The sample-by-sample reading of a Fortran-ordered array is the reference.
    expected_key = tarnwick.key(_laid_out(base, "fortran"), **settings)
    expected_over = tarnwick.composite(_laid_out(base, "fortran"), _laid_out(bg, "fortran"), **settings)
    np.testing.assert_array_equal(tarnwick.key(_laid_out(base, layout), **settings), expected_key)
    np.testing.assert_array_equal(
        tarnwick.composite(_laid_out(base, layout), _laid_out(bg, layout), **settings), expected_over)
    out = _laid_out(np.zeros(base.shape[:2] + (4,), dtype), layout)
    tarnwick.key(_laid_out(base, layout), out=out, **settings)
    np.testing.assert_array_equal(out, expected_key)


def test_uint16_rgba_in_place_runs_on_the_arrays_own_memory():
    image = plate(dtype=np.uint16, channels=4)
    expected = tarnwick.key(image.copy(), key=(0, 0, 255), threshold=30)
    before = image.__array_interface__["data"][0]
    result = tarnwick.key(image, key=(0, 0, 255), threshold=30, out=image)
    assert result is image and image.__array_interface__["data"][0] == before
    np.testing.assert_array_equal(image, expected)


def test_pick_takes_the_key_from_a_pixel_as_the_dialog_swatch_shows_it():
    image = plate(dtype=np.uint16, channels=3)
    x, y = 1, 2
    expected = tarnwick.key(image, key=tuple(int(v) >> 8 for v in image[y, x]), threshold=24)
    np.testing.assert_array_equal(tarnwick.key(image, pick=(x, y), threshold=24), expected)


def test_config_block_as_bytes_or_file(tmp_path):
    block = tarnwick.filter_block(key=(10, 20, 30), threshold=5)
    path = tmp_path / "shot.tflt"
    path.write_bytes(block)
    assert tarnwick.filter_block(config=path) == block
    assert tarnwick.filter_block(config=block) == block
    # Options given as well change only what they set.
    changed = tarnwick.filter_block(config=path, threshold=9)
    assert changed[:12] == block[:12] and changed[12:] != block[12:]
    image = plate(channels=3)
    np.testing.assert_array_equal(tarnwick.key(image, config=block), tarnwick.key(image, key=(10, 20, 30), threshold=5))


@pytest.mark.parametrize("fg_dtype,bg_dtype,out_dtype", [
    (np.uint8, np.uint8, np.uint8),
    (np.uint16, np.uint8, np.uint16),
    (np.uint8, np.float32, np.float32),
])
def test_composite_lays_fg_over_bg_in_the_deeper_type(fg_dtype, bg_dtype, out_dtype):
    fg = plate(dtype=fg_dtype, channels=4, seed=2)
    bg = plate(dtype=bg_dtype, channels=3, seed=3)
    block = tarnwick.filter_block(key=(0, 0, 255), threshold=30)
    result = tarnwick.composite(fg, bg, key=(0, 0, 255), threshold=30)
    assert result.dtype == out_dtype
    keyed = filter_matches(fg, block)
    assert 0 < keyed.sum() < keyed.size
    expected = np.where(keyed[..., None], to16(bg), to16(fg))
    np.testing.assert_array_equal(result, from16(expected, out_dtype))


def test_composite_in_place_over_bg():
    fg = plate(dtype=np.uint16, channels=4, seed=2)
    bg = plate(dtype=np.uint16, channels=4, seed=3)
    expected = tarnwick.composite(fg, bg.copy(), key=(0, 0, 255), threshold=30)
    assert tarnwick.composite(fg, bg, key=(0, 0, 255), threshold=30, out=bg) is bg
    np.testing.assert_array_equal(bg, expected)
