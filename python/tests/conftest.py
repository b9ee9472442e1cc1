"""Shared helpers: images built in memory, and what the passes must give, worked out here with
plain numpy arithmetic from the settings block and the effect's parameters."""

import os
import struct
import subprocess

import numpy as np
import pytest

import tarnwick

TOOL = os.environ.get("TARNWICK_CLI", "tarnwick")
SAMPLE = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "bluescreen.png")


def to16(image):
    """An image's samples on the plug-in's 16-bit scale, as RGBA (grey spread, alpha opaque)."""
    a = np.asarray(image)
    if a.ndim == 2:
        a = a[:, :, None]
    if a.dtype == np.uint8:
        v = a.astype(np.int64) * 257
    elif a.dtype == np.uint16:
        v = a.astype(np.int64)
    else:
        f = np.nan_to_num(a.astype(np.float64), nan=0.0)
        v = np.floor(np.clip(f.astype(np.float32), 0, 1) * np.float32(65535) + np.float32(0.5)).astype(np.int64)
        v = np.minimum(v, 65535)
    c = v.shape[2]
    if c == 1:
        v = np.concatenate([v, v, v, np.full_like(v, 65535)], axis=2)
    elif c == 2:
        v = np.concatenate([v[..., :1]] * 3 + [v[..., 1:]], axis=2)
    elif c == 3:
        v = np.concatenate([v, np.full_like(v[..., :1], 65535)], axis=2)
    return v


def from16(v, dtype):
    v = np.asarray(v, np.int64)
    if dtype == np.uint8:
        return ((2 * v + 257) // 514).astype(np.uint8)
    if dtype == np.uint16:
        return v.astype(np.uint16)
    return (v.astype(np.float32) / np.float32(65535)).astype(np.float32)


def block_fields(block):
    """(key16, thr16) of a filter settings block."""
    version, kr, kg, kb, _ka, tr, tg, tb = struct.unpack("<i4H3i", block)
    assert version == 100
    return np.array([kr, kg, kb]), np.array([tr, tg, tb])


def filter_matches(image, block):
    key16, thr16 = block_fields(block)
    p = to16(image)[..., :3]
    return np.all(np.abs(p - key16) < thr16, axis=2)


def effect_alpha(image, colour, thr, ignore_bg=False, alpha=0, invert=False):
    """The effect's alpha: key bytes trunc(c * 255) << 8, thresholds t << 8, strict compare."""
    key16 = np.array([int(np.float64(np.float32(c)) * 255.0) << 8 for c in colour])
    thr16 = np.array([t << 8 for t in thr])
    p = to16(image)
    match = np.all(np.abs(p[..., :3] - key16) < thr16, axis=2)
    m, o = (65535, 0) if invert else (0, 65535)
    out = np.where(match, m, o)
    if ignore_bg:
        out = np.where(np.abs(p[..., 3] - m) <= alpha, p[..., 3], out)
    return out


def plate(h=6, w=10, dtype=np.uint8, channels=3, seed=1):
    """A blue-screen plate: a blue left part with a little noise, grey and red patches on the right."""
    rng = np.random.default_rng(seed)
    img = np.zeros((h, w, 4), np.float64)
    img[:, : w // 2, :3] = (0.0, 0.0, 1.0)
    img[:, : w // 2, :3] += rng.uniform(-0.05, 0.05, (h, w // 2, 3))
    img[:, w // 2 :, :3] = rng.uniform(0, 1, (h, w - w // 2, 3))
    img[0, -1, :3] = (1.0, 0.0, 0.0)
    img[..., 3] = rng.uniform(0, 1, (h, w))
    img = np.clip(img, 0, 1)
    if dtype == np.uint8:
        out = np.round(img * 255).astype(np.uint8)
    elif dtype == np.uint16:
        out = np.round(img * 65535).astype(np.uint16)
    else:
        out = img.astype(np.float32)
    if channels == 1:
        return out[..., 0]
    return np.ascontiguousarray(out[..., :channels])


def run_tool(*args, cwd=None):
    return subprocess.run([TOOL, *map(str, args)], cwd=cwd, capture_output=True, text=True)


@pytest.fixture(scope="session")
def plugin():
    return tarnwick.Plugin()
