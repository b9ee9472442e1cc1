"""Tarnwick's key-colour keying on numpy arrays, by the Tarnwick plug-in itself.

Each call loads nothing new: the plug-in module is loaded once (the installed Tarnwick.dlv, or
the first one in the folders of TARNWICK_PLUGIN_PATH, or ``plugin=``) and its filter and render
effect run through the host runtime exactly as the ``tarnwick`` command runs them, with the same
settings notations and checks:

    key(image, key=(0, 0, 255), threshold=40)            # the filter in filter use
    composite(fg, bg, key="#1030e0", threshold=(30, 40, 60))  # the filter in compositor use
    effect(image, color=(0, 0, 1), threshold={1: 2, 100: 40}, frame=50)  # the render effect

Images are arrays of height x width (grey) or height x width x channels (1 to 4: grey, grey and
alpha, RGB, RGBA) of uint8, uint16 or float32 samples, in any memory layout. Results are
height x width x 4 (RGBA) arrays: of the input's own type for ``key`` and ``effect``, which
change only the alpha unless despilled (a float input keeps its own colour values, however far
outside 0..1), and of the deeper of the two inputs' types for ``composite``. Values convert as tarnwick's
image files do: 8-bit v is v x 257 on the plug-in's 16-bit scale, float is clamped to 0..1 and
rounded (NaN is 0). A uint16 RGBA array with rows of packed pixels is the plug-in's own layout:
given as ``out`` (it may be the input itself, to key in place) the pass runs on its memory
without a copy. The interpreter's lock is released while a pass runs, so passes on other
threads run at the same time.

read(path) and write(path, image) go through tarnwick's own image files (TIFF, PNG, OpenEXR and
JPEG directly, other formats through OpenImageIO when it is installed).

Wrong arguments raise TypeError or ValueError naming the argument; a plug-in or settings file
that fails raises TarnwickError (a RuntimeError) saying what failed and on which file.
"""

import json
import os
import tempfile
import threading

import numpy as np

from . import _tarnwick
from ._tarnwick import Plugin, TarnwickError

__all__ = ["key", "composite", "effect", "read", "write", "filter_block", "effect_scene", "Plugin",
           "TarnwickError"]

_default = None
_default_lock = threading.Lock()


def _plugin(plugin):
    """The Plugin to run: the one given, one loaded from a file name, or the default."""
    global _default
    if isinstance(plugin, Plugin):
        return plugin
    if plugin is not None:
        return Plugin(os.fspath(plugin))
    with _default_lock:
        if _default is None:
            _default = Plugin()
        return _default


def _integer(value, name):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name}: {value!r} is not a whole number")
    return str(int(value))


def _number(value, name):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, float, np.integer, np.floating)):
        raise TypeError(f"{name}: {value!r} is not a number")
    return repr(float(value))


def _triplet(value, name, item):
    """"R,G,B" from a sequence of three."""
    try:
        items = list(value)
    except TypeError:
        raise TypeError(f"{name}: give (R, G, B) or a text such as '#RRGGBB', not {value!r}") from None
    if len(items) != 3:
        raise ValueError(f"{name}: three values (R, G, B), not {len(items)}")
    return ",".join(item(v, name) for v in items)


def _key_text(value, name="key"):
    """The filter's key colour: (R, G, B) whole numbers 0..255, (R, G, B) floats 0..1 (the
    'R,G,Bf' notation), or text in tarnwick's colour notations."""
    if isinstance(value, str):
        return value
    try:
        items = list(value)
    except TypeError:
        items = None
    if items is not None and any(isinstance(v, (float, np.floating)) for v in items):
        return _triplet(items, name, _number) + "f"
    return _triplet(value, name, _integer)


def _threshold_text(value, name="threshold"):
    """0..255 thresholds: T, (R, G, B) or their texts."""
    if isinstance(value, str):
        return value
    if isinstance(value, (int, np.integer)) and not isinstance(value, (bool, np.bool_)):
        return str(int(value))
    return _triplet(value, name, _integer)


def _unit_colour_text(value, name="color"):
    """The effect's colour: (R, G, B) on 0..1, or text in tarnwick's colour notations ('0,0,255',
    '#0000ff', '0,0,1f')."""
    return value if isinstance(value, str) else _triplet(value, name, _number) + "f"


def _animated(value, text):
    """An effect parameter: one value, or {frame: value} for values at frames."""
    if value is None:
        return []
    if isinstance(value, dict):
        texts = []
        for frame, v in value.items():
            texts.append(f"{text(v)}@{_integer(frame, 'frame')}")
        return texts
    return [text(value)]


def _image(array, name):
    if not isinstance(array, np.ndarray):
        array = np.asarray(array)
    return array


def _pick(pick):
    """pick's (x, y) as whole numbers, or None."""
    if pick is None:
        return None
    try:
        x, y = pick
    except (TypeError, ValueError):
        raise TypeError(f"pick: give (x, y), not {pick!r}") from None
    return int(x), int(y)


def _config_path(config, stack):
    """A settings block file for config=: a path, or bytes written to a temporary file."""
    if config is None:
        return None
    if isinstance(config, (bytes, bytearray, memoryview)):
        f = tempfile.NamedTemporaryFile(prefix="tarnwick-", suffix=".tflt", delete=False)
        with f:
            f.write(bytes(config))
        stack.append(f.name)
        return f.name
    return os.fspath(config)


def _result(out, shape, dtype, sources):
    """The array written: out (checked) or a new one."""
    if out is None:
        return np.empty(shape, dtype=dtype)
    if not isinstance(out, np.ndarray):
        raise TypeError("out: must be a numpy array")
    if out.shape != shape:
        raise ValueError(f"out: must be {shape}, not {out.shape}")
    if out.dtype != dtype:
        raise TypeError(f"out: must hold {dtype} samples, not {out.dtype}")
    for name, source, same_ok in sources:
        if np.may_share_memory(out, source):
            same = (same_ok and source.shape == out.shape and source.strides == out.strides
                    and source.__array_interface__["data"][0] == out.__array_interface__["data"][0])
            if not same:
                raise ValueError(f"out: overlaps {name}; give {name} itself (to work in place) or a separate array")
    return out


def _filter_settings(plugin, key, threshold, config):
    key_text = _key_text(key) if key is not None else None
    threshold_text = _threshold_text(threshold) if threshold is not None else None
    temporary = []
    try:
        return _tarnwick.filter_block(plugin, _config_path(config, temporary), key_text, threshold_text)
    finally:
        for path in temporary:
            os.unlink(path)


def _filter_texts(key, threshold, pick):
    """The filter's keywords for the module's job: the key and thresholds as notation texts, and
    pick's pixel (the job says when both key and pick are given)."""
    return {"key": _key_text(key) if key is not None else None,
            "threshold": _threshold_text(threshold) if threshold is not None else None,
            "pick": _pick(pick)}


def filter_block(key=None, threshold=None, *, config=None, plugin=None):
    """The filter's 24-byte settings block for these settings, as tarnwick --save-config writes it.

    key: (R, G, B) whole numbers 0..255 or floats 0..1, or a text ('R,G,B', 'R,G,Bf', '#RRGGBB');
    threshold: T or (R, G, B) on 0..255; config:
    a stored block (a file, or bytes) to start from. Without any, the filter's defaults.
    """
    return _filter_settings(_plugin(plugin), key, threshold, config)


# What refine=True turns on, as `tarnwick key --refine` does (the command line's defaults).
_REFINE_DEFAULTS = {"softness": 12, "screen_light": [0.3, 2.0], "distance": "difference", "despill": True,
                    "despill_limit": "max", "despeckle": 2}


def _mask(value, name):
    """A garbage or holdout keyword: (x, y, w, h) for the settings, or an array of weights (a mask
    file's path is read into one). Returns (rectangle or None, array or None)."""
    if value is None:
        return None, None
    if isinstance(value, (str, bytes, os.PathLike)):
        try:
            return None, read(value)
        except TarnwickError as error:
            raise type(error)(f"{name}: {error}") from None
        except OSError as error:
            raise type(error)(error.errno, f"{name}: {error.strerror}", os.fspath(value)) from None
    if isinstance(value, np.ndarray):
        if value.ndim not in (2, 3) or (value.ndim == 3 and value.shape[2] not in (1, 2, 3, 4)):
            raise ValueError(f"{name}: a mask array is height x width (x 1 to 4 channels), not {value.shape}")
        return None, value
    try:
        rect = [v.item() if isinstance(v, np.generic) else v for v in value]
    except TypeError:
        raise TypeError(f"{name}: give (x, y, w, h), a mask file's path or a numpy array, not {value!r}") from None
    if len(rect) != 4:
        raise ValueError(f"{name}: give (x, y, w, h), a mask file's path or a numpy array, not {value!r}")
    return rect, None


def _refinement(refine, settings):
    """The refinement keywords as the settings file's JSON ('' when none is given), and the
    garbage and holdout arrays (None when not given as masks)."""
    chosen = dict(_REFINE_DEFAULTS) if refine else {}
    arrays = {"garbage": None, "holdout": None}
    for name, value in settings.items():
        if value is None:
            continue
        if name in ("garbage", "holdout"):
            value, arrays[name] = _mask(value, name)
            if value is None:
                continue
        elif name == "screen_light":
            value = [v.item() if isinstance(v, np.generic) else v for v in value]
        elif isinstance(value, np.generic):
            value = value.item()
        chosen[name] = value
        if name in ("despill_strength", "despill_limit"):
            chosen["despill"] = True
    text = json.dumps({"version": 1, **chosen}) if chosen else ""
    return text, arrays["garbage"], arrays["holdout"]


def _refine_file(refine, refine_file):
    """A refinement file's keywords for the module: the file, read over refine=True's defaults."""
    if refine_file is None:
        return {}
    return {"refine_file": os.fspath(refine_file), "refine_defaults": bool(refine)}


def key(image, key=None, threshold=None, *, pick=None, config=None, out=None, plugin=None, refine=False,
        softness=None, screen_light=None, distance=None, despill=None, despill_strength=None, despill_limit=None,
        despeckle=None, shrink=None, grow=None, feather=None, garbage=None, holdout=None, keep_alpha=None,
        refine_file=None):
    """The filter in filter use: alpha 0 where a pixel matches the key colour, full elsewhere.

    key: (R, G, B) whole numbers 0..255 or floats 0..1, or a text ('R,G,B', 'R,G,Bf', '#RRGGBB')
    (default: the filter's, red 255,0,0);
    threshold: T or (R, G, B) on 0..255 (default 2), stored as the filter's Control dialog
    stores them, (v << 8) | 0xFF; pick: (x, y), the key from that pixel of the image; config: a
    stored settings block (file or bytes) to start from. Returns the RGBA result (out, if given).

    The matte refinement stage, as the command line's options of the same names: refine=True
    (distance 'difference', screen_light (0.3, 2.0), softness 12, despill with the larger limit,
    despeckle 2; each keyword given overrides its part), softness (0..255), screen_light (lo, hi),
    distance ('box', the thresholds' box with softness beyond it, or 'difference', the
    colour-difference key against the backing estimated under the subject), despill,
    despill_strength (0..1), despill_limit ('average' or 'max'), despeckle (pixels), shrink, grow,
    feather (radii in pixels), garbage and holdout, keep_alpha. garbage (outside forced
    transparent) and holdout (inside forced opaque) each take an (x, y, w, h) rectangle in pixels
    from the top left, a mask file's path, or a numpy array of the image's size (height x width,
    or with 1 to 4 channels); a mask's alpha is its weight when it has one, otherwise its
    luminance, as the command line uses a mask file. refine_file: a settings file as tarnwick
    key --save-refine writes it, read as --refine-file reads it: over refine=True's defaults,
    and under each keyword given.
    """
    image = _image(image, "image")
    p = _plugin(plugin)
    texts = _filter_texts(key, threshold, pick)
    h, w = image.shape[:2]
    result = _result(out, (h, w, 4), image.dtype, [("image", image, True)])
    settings, garbage_mask, holdout_mask = _refinement(refine and refine_file is None, {
        "softness": softness, "screen_light": screen_light, "distance": distance, "despill": despill,
        "despill_strength": despill_strength, "despill_limit": despill_limit, "despeckle": despeckle,
        "shrink": shrink, "grow": grow, "feather": feather, "garbage": garbage, "holdout": holdout,
        "keep_alpha": keep_alpha})
    temporary = []
    try:
        _tarnwick.key(p, None, image, result, settings, garbage_mask, holdout_mask,
                      config=_config_path(config, temporary), **texts, **_refine_file(refine, refine_file))
    finally:
        for path in temporary:
            os.unlink(path)
    return result


def _deeper(a, b):
    order = [np.dtype(np.uint8), np.dtype(np.uint16), np.dtype(np.float32)]
    rank = {d: i for i, d in enumerate(order)}
    for d in (a, b):
        if np.dtype(d).newbyteorder("=") not in rank:
            raise TypeError(f"arrays of {d} are not taken; give uint8, uint16 or float32 samples")
    return max(np.dtype(a).newbyteorder("="), np.dtype(b).newbyteorder("="), key=lambda d: rank[d])


def composite(fg, bg, key=None, threshold=None, *, pick=None, config=None, out=None, plugin=None, refine=False,
              softness=None, screen_light=None, distance=None, despill=None, despill_strength=None, despill_limit=None,
              despeckle=None, shrink=None, grow=None, feather=None, garbage=None, holdout=None, refine_file=None):
    """The filter in compositor use: fg laid over bg wherever fg does not match the key colour.

    Settings as for key() (pick takes the key from fg). fg and bg are the same size; the result
    holds the deeper of their sample types (out may be bg itself, to composite in place).

    With any refinement keyword (as key()'s; the masks are of fg's size), as a refined
    `tarnwick composite`: fg keyed by the refinement stage with its own alpha kept, then laid over
    bg in straight alpha (out alpha = aF + aB (1 - aF), colours weighted accordingly), in place of
    the plug-in's compositor rule. refine_file: as for key().
    """
    fg = _image(fg, "fg")
    bg = _image(bg, "bg")
    p = _plugin(plugin)
    texts = _filter_texts(key, threshold, pick)
    h, w = bg.shape[:2]
    result = _result(out, (h, w, 4), _deeper(fg.dtype, bg.dtype), [("fg", fg, False), ("bg", bg, True)])
    settings, garbage_mask, holdout_mask = _refinement(refine and refine_file is None, {
        "softness": softness, "screen_light": screen_light, "distance": distance, "despill": despill,
        "despill_strength": despill_strength, "despill_limit": despill_limit, "despeckle": despeckle,
        "shrink": shrink, "grow": grow, "feather": feather, "garbage": garbage, "holdout": holdout})
    temporary = []
    try:
        _tarnwick.composite(p, None, fg, bg, result, settings, garbage_mask, holdout_mask,
                            config=_config_path(config, temporary), **texts, **_refine_file(refine, refine_file))
    finally:
        for path in temporary:
            os.unlink(path)
    return result


def _scene(plugin, color, threshold, alpha, ignore_background, invert, scene):
    colours = _animated(color, _unit_colour_text)
    thresholds = _animated(threshold, _threshold_text)
    alphas = _animated(alpha, lambda v: _integer(v, "alpha"))
    scene_path = os.fspath(scene) if scene is not None else None
    return _tarnwick.effect_scene(plugin, scene_path, colours, thresholds, alphas, bool(ignore_background),
                                  bool(invert))


def effect_scene(color=None, threshold=None, alpha=None, *, ignore_background=False, invert=False, scene=None,
                 plugin=None):
    """The scene file text for these effect settings, as tarnwick effect --save-scene writes it."""
    return _scene(_plugin(plugin), color, threshold, alpha, ignore_background, invert, scene).text


def _refuse_filter_rule(given):
    """The filter's key's keywords given to effect(), refused as `tarnwick effect` refuses them: the
    effect keys by its own rule and sets every pixel's alpha, so none of them could apply."""
    named = [name for name, value in given.items() if value is not None and value is not False]
    if not named:
        return
    listed = named[0] if len(named) == 1 else ", ".join(named[:-1]) + " and " + named[-1]
    it = "it" if len(named) == 1 else "them"
    message = (f"effect: {listed} {'belongs' if len(named) == 1 else 'belong'} to the filter's key; the effect keys "
               f"by its own rule and sets every pixel's alpha, so it takes only despill, cleanup and the mattes "
               f"(leave {it} out, or give {it} to key() or composite())")
    if "refine" in named:
        message += "; for refine's other parts give despill=True, despill_limit='max', despeckle=2"
    raise ValueError(message)


def effect(image, color=None, threshold=None, alpha=None, *, ignore_background=False, invert=False, frame=0,
           scene=None, pick=None, out=None, plugin=None, despill=None, despill_strength=None, despill_limit=None,
           despeckle=None, shrink=None, grow=None, feather=None, garbage=None, holdout=None, refine_file=None,
           refine=False, softness=None, screen_light=None, distance=None, keep_alpha=None):
    """The render effect on one frame, at that frame's time (frame f is at f x 160 ticks).

    color: (R, G, B) on 0..1 as the effect's block stores it, or '#RRGGBB' (default blue);
    threshold: T or (R, G, B) on 0..255 (default 2); alpha: the tolerance of ignore_background,
    0..255. Each may instead be {frame: value}, keys the effect interpolates between. scene: a
    scene file to start from (values given change only their own parameters); pick: (x, y), the
    key colour from that pixel. Returns the RGBA result (out, if given).

    The matte the pass made is refined as `tarnwick effect`'s options of the same names refine
    it: despill, despill_strength (0..1), despill_limit ('average' or 'max'), despeckle (pixels),
    shrink, grow, feather (radii in pixels), garbage and holdout (as key()'s: an (x, y, w, h)
    rectangle, a mask file's path or a numpy array of the image's size); refine_file: a
    refinement settings file (as tarnwick key --save-refine writes it) read first, the keywords
    given overriding its parts, as --refine-file is. The screen despill takes out is the key's
    largest channel, read from the pixels the pass keyed. refine, softness, screen_light,
    distance and keep_alpha belong to the filter's key (the effect keys by its own rule and sets
    every pixel's alpha): given here, or set by refine_file, they raise ValueError.
    """
    _refuse_filter_rule({"refine": refine, "softness": softness, "screen_light": screen_light,
                         "distance": distance, "keep_alpha": keep_alpha})
    image = _image(image, "image")
    p = _plugin(plugin)
    colours = _animated(color, _unit_colour_text)
    thresholds = _animated(threshold, _threshold_text)
    alphas = _animated(alpha, lambda v: _integer(v, "alpha"))
    at = int(_integer(frame, "frame"))
    h, w = image.shape[:2]
    result = _result(out, (h, w, 4), image.dtype, [("image", image, True)])
    settings, garbage_mask, holdout_mask = _refinement(False, {
        "despill": despill, "despill_strength": despill_strength, "despill_limit": despill_limit,
        "despeckle": despeckle, "shrink": shrink, "grow": grow, "feather": feather, "garbage": garbage,
        "holdout": holdout})
    _tarnwick.effect(p, image, result, os.fspath(scene) if scene is not None else None, colours, thresholds, alphas,
                     bool(ignore_background), bool(invert), at, _pick(pick), settings, garbage_mask, holdout_mask,
                     os.fspath(refine_file) if refine_file is not None else None)
    return result


def read(path):
    """An image file as an array: height x width x channels, its colour (grey or RGB) then its
    alpha if it has one, of uint8 (8-bit files), uint16 (16-bit) or float32 (half and float)
    samples. Other channels (an OpenEXR file's depth, say) are not read."""
    return _tarnwick.read(os.fspath(path))


def write(path, image, *, depth=None, compression=None):
    """Writes an array (as read() gives or key() returns) to an image file of the format its
    name says. depth: "8", "16", "half" or "float" (default: the array's, or the nearest the
    format stores); compression: as tarnwick's --compression ("6", "zip:9", "piz", "none").
    The file is written under a temporary name in its folder and renamed into place when
    complete, so a failure leaves no partial file and an existing one as it was."""
    image = _image(image, "image")
    if image.ndim == 3 and image.shape[2] > 1 and image.strides[2] != image.itemsize:
        image = np.ascontiguousarray(image)
    path = os.fspath(path)
    folder, name = os.path.split(path)
    stem, extension = os.path.splitext(name)
    try:
        descriptor, temporary = tempfile.mkstemp(prefix=f".{stem}.", suffix=extension, dir=folder or ".")
    except OSError as error:
        # The folder is missing or cannot be written: said of the file asked for, with the
        # error's own type (FileNotFoundError, PermissionError, ...), not of the temporary name.
        raise type(error)(error.errno, error.strerror, path) from None
    os.close(descriptor)
    try:
        _tarnwick.write(temporary, image, None if depth is None else str(depth),
                        None if compression is None else str(compression))
        if os.path.exists(path):
            os.chmod(temporary, os.stat(path).st_mode & 0o7777)
        else:
            umask = os.umask(0)
            os.umask(umask)
            os.chmod(temporary, 0o666 & ~umask)
        os.replace(temporary, path)
    except BaseException as error:
        os.unlink(temporary)
        # Messages name the file asked for, not the temporary one.
        if error.args and isinstance(error.args[0], str) and temporary in error.args[0]:
            error.args = (error.args[0].replace(temporary, path),) + error.args[1:]
        if isinstance(error, OSError) and error.filename == temporary:
            error.filename = path
        raise
