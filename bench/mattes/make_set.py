#!/usr/bin/python3
"""The matte benchmark's ground-truth set, made from a fixed seed: foregrounds whose colour and
alpha are known (hair strands, translucent cloth, motion blur, glass, fine patterns of the
screen's own hue, teal over blue) over a backing lit unevenly (gradients, vignette, shadows,
hot spots), with spill on edges and translucent parts, noise, then 4:2:0 JPEG (stills) or H.264
(the clip), decoded back to 8-bit PNG so that every keyer reads the same pixels.

    /usr/bin/python3 bench/mattes/make_set.py OUT_DIR

writes OUT_DIR/<item>/plate.png (what the keyers read), truth.npz (alpha, foreground colour)
and OUT_DIR/manifest.json (items, screen colours, sizes). The set is frozen: changing anything
here changes every figure in docs/matte-quality.md."""
import json
import pathlib
import subprocess
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from pngio import write_png  # noqa: E402

W, H = 640, 360
SS = 4  # shapes are drawn at 4x and averaged down, so edges are antialiased
SEED = 20270102
SCREENS = {'green': np.array([0.20, 0.72, 0.25]), 'blue': np.array([0.12, 0.22, 0.78])}


def box_blur(a, r):
    """Three box passes of radius r along both axes (about a Gaussian of sigma ~ r)."""
    if r <= 0:
        return a
    out = a.astype(np.float64)
    for axis in (0, 1):
        for _ in range(3):
            pad = [(0, 0)] * out.ndim
            pad[axis] = (r + 1, r)
            c = np.cumsum(np.pad(out, pad, mode='edge'), axis=axis)
            hi = np.take(c, np.arange(2 * r + 1, c.shape[axis]), axis=axis)
            lo = np.take(c, np.arange(0, c.shape[axis] - 2 * r - 1), axis=axis)
            out = (hi - lo) / (2 * r + 1)
    return out


def down(mask):
    """A 4x supersampled coverage mask averaged to image pixels."""
    return mask.reshape(H, SS, W, SS).mean(axis=(1, 3))


class Canvas:
    """Foreground layers composited front over back, in straight colour and alpha."""

    def __init__(self):
        self.alpha = np.zeros((H, W))
        self.colour = np.zeros((H, W, 3))

    def under(self, alpha, colour):
        """Adds a layer behind what is there."""
        colour = np.broadcast_to(colour, (H, W, 3))
        a_new = self.alpha + alpha * (1 - self.alpha)
        premul = self.colour * self.alpha[..., None] + colour * (alpha * (1 - self.alpha))[..., None]
        self.colour = np.where(a_new[..., None] > 0, premul / np.maximum(a_new, 1e-9)[..., None], 0)
        self.alpha = a_new

    def over(self, alpha, colour):
        colour = np.broadcast_to(colour, (H, W, 3))
        a_new = alpha + self.alpha * (1 - alpha)
        premul = colour * alpha[..., None] + self.colour * (self.alpha * (1 - alpha))[..., None]
        self.colour = np.where(a_new[..., None] > 0, premul / np.maximum(a_new, 1e-9)[..., None], 0)
        self.alpha = a_new


def ss_grid():
    y, x = np.mgrid[0:H * SS, 0:W * SS]
    return (x + 0.5) / SS, (y + 0.5) / SS


def ellipse(cx, cy, rx, ry):
    x, y = ss_grid()
    return down(((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0)


def strands(rng, count, root, length, spread, width, curl):
    """Hair: curves from a root area outwards, each a run of discs at 4x, averaged down."""
    mask = np.zeros((H * SS, W * SS), bool)
    for _ in range(count):
        x0 = root[0] + rng.normal(0, root[2])
        y0 = root[1] + rng.normal(0, root[3])
        angle = rng.normal(-np.pi / 2, spread)
        L = length * rng.uniform(0.5, 1.2)
        bend = rng.normal(0, curl)
        t = np.linspace(0, 1, int(L * SS * 2))
        a = angle + bend * t
        xs = x0 + np.cumsum(np.cos(a)) * L / len(t)
        ys = y0 + np.cumsum(np.sin(a)) * L / len(t)
        r = max(1, int(round(width * rng.uniform(0.6, 1.4) * SS / 2)))
        for dy in range(-r, r + 1):
            for dx in range(-r, r + 1):
                if dx * dx + dy * dy > r * r:
                    continue
                px = np.clip((xs * SS).astype(int) + dx, 0, W * SS - 1)
                py = np.clip((ys * SS).astype(int) + dy, 0, H * SS - 1)
                mask[py, px] = True
    return down(mask)


def motion_blur(alpha, colour, length):
    """A horizontal shutter of `length` pixels, on premultiplied colour."""
    k = np.ones(length) / length
    pre = colour * alpha[..., None]
    blur = lambda a: np.apply_along_axis(lambda r: np.convolve(r, k, mode='same'), 1, a)
    a = blur(alpha)
    c = np.stack([blur(pre[..., i]) for i in range(3)], axis=-1)
    return a, np.where(a[..., None] > 1e-6, c / np.maximum(a, 1e-6)[..., None], 0)


def lighting(rng, kinds):
    y, x = np.mgrid[0:H, 0:W] / np.array([H, W])[:, None, None]
    light = np.ones((H, W))
    if 'gradient' in kinds:
        light *= 0.55 + 0.6 * x
    if 'vgradient' in kinds:
        light *= 1.1 - 0.45 * y
    if 'vignette' in kinds:
        light *= 1 - 0.5 * ((x - 0.5) ** 2 + (y - 0.5) ** 2) * 2
    if 'shadows' in kinds:
        for _ in range(3):
            cx, cy = rng.uniform(0.1, 0.9), rng.uniform(0.2, 0.9)
            light *= 1 - 0.45 * np.exp(-(((x - cx) / 0.12) ** 2 + ((y - cy) / 0.2) ** 2))
    if 'folds' in kinds:
        light *= 0.75 + 0.25 * np.sin(x * 40 + 3 * np.sin(y * 9)) ** 2
    if 'hotspot' in kinds:
        cx, cy = rng.uniform(0.3, 0.7), rng.uniform(0.2, 0.5)
        light *= 1 + 0.35 * np.exp(-(((x - cx) / 0.15) ** 2 + ((y - cy) / 0.15) ** 2))
    return light


def item_hair(rng, screen, hair_colour):
    c = Canvas()
    c.over(ellipse(320, 250, 80, 100), np.array([0.86, 0.63, 0.50]))
    c.over(ellipse(320, 420, 170, 130), np.array([0.30, 0.32, 0.55]))
    c.under(strands(rng, 420, (320, 175, 40, 12), 150, 0.8, 0.9, 1.2) * 0.9, hair_colour)
    c.over(strands(rng, 60, (320, 170, 50, 10), 110, 1.1, 0.5, 2.0) * 0.7, hair_colour)
    return c


def item_veil(rng):
    c = Canvas()
    x, y = np.mgrid[0:H, 0:W][::-1]
    shape = ellipse(320, 200, 230, 150)
    weave = 0.42 + 0.18 * np.sin(x * 1.9) * np.sin(y * 2.3) + 0.12 * np.sin(x * 0.05 + y * 0.04)
    c.over(shape * np.clip(weave, 0.15, 0.8), np.array([0.92, 0.90, 0.86]))
    c.over(ellipse(320, 200, 60, 70), np.array([0.80, 0.55, 0.45]))
    return c


def item_motion(rng):
    c = Canvas()
    a, col = motion_blur(ellipse(250, 180, 60, 60), np.broadcast_to(np.array([0.85, 0.35, 0.15]), (H, W, 3)), 45)
    c.over(a, col)
    bar = np.zeros((H, W))
    bar[60:300, 430:470] = 1
    a2, col2 = motion_blur(bar, np.broadcast_to(np.array([0.90, 0.88, 0.80]), (H, W, 3)), 25)
    c.over(a2, col2)
    return c


def item_glass(rng):
    c = Canvas()
    body = ellipse(320, 170, 90, 110)
    inner = ellipse(320, 170, 82, 102)
    stem = np.zeros((H, W))
    stem[275:330, 314:326] = 1
    base = ellipse(320, 332, 60, 8)
    glass = np.clip(0.14 * inner + 0.75 * (body - inner) + 0.5 * stem + 0.6 * base, 0, 1)
    c.over(glass, np.array([0.85, 0.88, 0.90]))
    c.over(ellipse(290, 120, 10, 28) * 0.9, np.array([1.0, 1.0, 1.0]))
    return c


def item_pattern(rng, screen):
    c = Canvas()
    x, y = np.mgrid[0:H, 0:W][::-1]
    shirt = ellipse(320, 330, 200, 220)
    stripes = (np.sin(x * 2.1) > 0.3) | (np.sin(y * 1.7) > 0.85)
    dark_screen = screen * 0.75 + np.array([0.05, -0.05, 0.05])
    colour = np.where(stripes[..., None], dark_screen, np.array([0.85, 0.85, 0.80]))
    c.over(shirt, colour)
    c.over(ellipse(320, 100, 55, 65), np.array([0.86, 0.63, 0.50]))
    return c


def item_teal(rng):
    c = Canvas()
    c.over(ellipse(230, 180, 110, 120), np.array([0.10, 0.62, 0.60]))
    c.over(ellipse(450, 200, 90, 100), np.array([0.55, 0.30, 0.70]))
    c.over(strands(rng, 150, (230, 70, 40, 8), 80, 0.7, 0.8, 1.0) * 0.9, np.array([0.15, 0.55, 0.55]))
    return c


def item_presenter(rng):
    c = Canvas()
    c.over(ellipse(320, 430, 210, 200), np.array([0.70, 0.74, 0.82]))
    c.over(ellipse(320, 160, 70, 90), np.array([0.86, 0.63, 0.50]))
    c.under(strands(rng, 200, (320, 80, 35, 8), 45, 0.6, 1.6, 0.4), np.array([0.16, 0.10, 0.06]))
    return c


def item_dark_cloth(rng):
    c = Canvas()
    x, y = np.mgrid[0:H, 0:W][::-1]
    cloth = ellipse(320, 260, 220, 180)
    folds = 0.10 + 0.08 * np.sin(x * 0.15 + 2 * np.sin(y * 0.05)) ** 2
    c.over(cloth, np.stack([folds, folds * 0.9, folds * 0.9], axis=-1))
    c.over(ellipse(320, 95, 55, 65), np.array([0.86, 0.63, 0.50]))
    return c


def plate(rng, canvas, screen, light, spill):
    """The camera's view: the foreground, lit by the backing at its edges and through its
    translucent parts, over the backing, with sensor noise."""
    backing = screen[None, None, :] * light[..., None]
    a = canvas.alpha
    near_edge = box_blur(1 - a, 2) * a
    translucent = a * (1 - a) * 4 * (a < 0.999)
    w = np.clip(near_edge * 1.2 + translucent * 0.5, 0, 1) * spill
    seen = np.clip(canvas.colour + w[..., None] * backing * 0.7, 0, 1)
    image = seen * a[..., None] + backing * (1 - a[..., None])
    image = image + rng.normal(0, 0.012, image.shape)
    return np.clip(np.round(image * 255), 0, 255).astype(np.uint8)


def compress_still(raw_png, out_png, quality):
    jpg = raw_png.with_suffix('.jpg')
    subprocess.run(['ffmpeg', '-v', 'error', '-y', '-i', str(raw_png), '-pix_fmt', 'yuvj420p', '-q:v', str(quality),
                    str(jpg)], check=True)
    subprocess.run(['ffmpeg', '-v', 'error', '-y', '-i', str(jpg), '-pix_fmt', 'rgb24', str(out_png)], check=True)
    raw_png.unlink()


STILLS = [
    # name, screen, lighting, spill, JPEG q (ffmpeg's 2..31, lower is better)
    ('hair-green', 'green', ('gradient', 'vignette'), 0.5, 3),
    ('hair-blue', 'blue', ('shadows', 'hotspot'), 0.5, 3),
    ('veil-green', 'green', ('folds', 'vignette'), 0.6, 4),
    ('motion-green', 'green', ('hotspot', 'vgradient'), 0.4, 3),
    ('glass-blue', 'blue', ('shadows', 'gradient'), 0.6, 3),
    ('pattern-green', 'green', ('gradient',), 0.3, 3),
    ('teal-blue', 'blue', ('vignette', 'hotspot'), 0.4, 3),
    ('presenter-green', 'green', ('gradient', 'vgradient'), 0.4, 4),
    ('darkcloth-green', 'green', ('shadows', 'folds'), 0.4, 4),
]
CLIP_FRAMES = 6


def foreground(name, rng, screen):
    if name.startswith('hair-green'):
        return item_hair(rng, screen, np.array([0.35, 0.22, 0.12]))
    if name.startswith('hair-blue'):
        return item_hair(rng, screen, np.array([0.85, 0.75, 0.45]))
    return {'veil': item_veil, 'motion': item_motion, 'glass': item_glass, 'teal': item_teal,
            'presenter': item_presenter, 'darkcloth': item_dark_cloth}.get(
        name.split('-')[0], lambda r: item_pattern(r, screen))(rng)


def main():
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    manifest = {'width': W, 'height': H, 'seed': SEED, 'items': []}
    for index, (name, screen_name, kinds, spill, quality) in enumerate(STILLS):
        rng = np.random.default_rng([SEED, index])
        screen = SCREENS[screen_name]
        canvas = foreground(name, rng, screen)
        d = out / name
        d.mkdir(exist_ok=True)
        write_png(d / 'raw.png', plate(rng, canvas, screen, lighting(rng, kinds), spill))
        compress_still(d / 'raw.png', d / 'plate.png', quality)
        np.savez_compressed(d / 'truth.npz', alpha=canvas.alpha, colour=canvas.colour)
        manifest['items'].append({'name': name, 'screen': screen_name, 'frames': ['plate.png'],
                                  'key': [int(v * 255) for v in screen]})
    # The clip: a ball with a motion trail and hair crossing an unevenly lit green, in H.264.
    rng = np.random.default_rng([SEED, 99])
    screen = SCREENS['green']
    light = lighting(rng, ('gradient', 'shadows'))
    d = out / 'clip-green'
    d.mkdir(exist_ok=True)
    hair = strands(rng, 160, (470, 230, 30, 8), 90, 0.7, 0.9, 1.0)
    alphas, colours = [], []
    for f in range(CLIP_FRAMES):
        c = Canvas()
        a, col = motion_blur(ellipse(150 + 50 * f, 180, 55, 55),
                             np.broadcast_to(np.array([0.80, 0.40, 0.20]), (H, W, 3)), 30)
        c.over(a, col)
        c.over(ellipse(470, 290, 60, 70), np.array([0.86, 0.63, 0.50]))
        c.under(hair * 0.9, np.array([0.30, 0.20, 0.10]))
        write_png(d / f'raw.{f:02d}.png', plate(rng, c, screen, light, 0.4))
        alphas.append(c.alpha)
        colours.append(c.colour)
    subprocess.run(['ffmpeg', '-v', 'error', '-y', '-framerate', '24', '-i', str(d / 'raw.%02d.png'), '-c:v',
                    'libx264', '-pix_fmt', 'yuv420p', '-crf', '18', '-preset', 'medium', str(d / 'clip.mp4')],
                   check=True)
    subprocess.run(['ffmpeg', '-v', 'error', '-y', '-i', str(d / 'clip.mp4'), '-pix_fmt', 'rgb24',
                    '-start_number', '0', str(d / 'plate.%02d.png')], check=True)
    for f in range(CLIP_FRAMES):
        (d / f'raw.{f:02d}.png').unlink()
    np.savez_compressed(d / 'truth.npz', alpha=np.stack(alphas), colour=np.stack(colours))
    manifest['items'].append({'name': 'clip-green', 'screen': 'green',
                              'frames': [f'plate.{f:02d}.png' for f in range(CLIP_FRAMES)],
                              'key': [int(v * 255) for v in screen]})
    (out / 'manifest.json').write_text(json.dumps(manifest, indent=1))
    print(f'{len(manifest["items"])} items in {out}')


if __name__ == '__main__':
    main()
