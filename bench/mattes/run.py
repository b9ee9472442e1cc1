#!/usr/bin/python3
"""Keys the matte set with every keyer, each peer at its best over the grid below (chosen by
SAD, ties by spill), tarnwick --refine at its defaults, and writes the table and contact sheets.

    /usr/bin/python3 bench/mattes/make_set.py /tmp/mattes
    /usr/bin/python3 bench/mattes/run.py --build build --set /tmp/mattes --out docs/matte-quality
    /usr/bin/python3 bench/mattes/run.py --build build --set /tmp/mattes --out /tmp/mq --thresholds 2,8,16,28,40

With --thresholds, only tarnwick --refine is run, once at each threshold, and the SAD of each item
at each is written to thresholds.md (the colour-difference key's thresholds only bound what is
surely backing, so habitual thresholds should give about the same matte).

Every keyer is given the item's nominal screen colour (the manifest's key) and reads the same
8-bit PNG plate; outputs are read back through ffmpeg as 16-bit RGBA, straight alpha."""
import argparse
import concurrent.futures
import json
import pathlib
import subprocess
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import score  # noqa: E402
from pngio import read_rgba, write_png  # noqa: E402

# The peers' grids (documented in docs/matte-quality.md).
COLORKEY_SIMILARITY = [0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.4]
COLORKEY_BLEND = [0.0, 0.05, 0.1, 0.2]
CHROMAKEY_SIMILARITY = [0.03, 0.06, 0.1, 0.15, 0.2, 0.3]
CHROMAKEY_BLEND = [0.0, 0.05, 0.1, 0.2]
DESPILL_MIX = [0.5, 1.0]
MAGICK_FUZZ = [5, 10, 15, 20, 25, 30, 40, 50]
TARNWICK_THRESHOLD = [10, 20, 30, 40, 50, 60, 80, 100, 120, 150]
# --refine is run once, at its defaults, with this one threshold for every item.
REFINE_THRESHOLD = 8

METHODS = ['tarnwick', 'tarnwick-refine', 'colorkey', 'chromakey-despill', 'imagemagick']


def hexkey(key):
    return '%02x%02x%02x' % tuple(key)


def commands(method, tool, key, screen, src, dst):
    """(settings, argv) for every point of the method's grid."""
    k = hexkey(key)
    if method == 'colorkey':
        for s in COLORKEY_SIMILARITY:
            for b in COLORKEY_BLEND:
                yield (f'similarity {s}, blend {b}',
                       ['ffmpeg', '-v', 'error', '-y', '-i', src, '-vf',
                        f'format=rgba,colorkey=0x{k}:{s}:{b},format=rgba', dst])
    elif method == 'chromakey-despill':
        for s in CHROMAKEY_SIMILARITY:
            for b in CHROMAKEY_BLEND:
                for m in DESPILL_MIX:
                    yield (f'similarity {s}, blend {b}, despill mix {m}',
                           ['ffmpeg', '-v', 'error', '-y', '-i', src, '-vf',
                            f'format=rgba,chromakey=0x{k}:{s}:{b},despill=type={screen}:mix={m},format=rgba', dst])
    elif method == 'imagemagick':
        for f in MAGICK_FUZZ:
            yield (f'fuzz {f}%', ['convert', src, '-alpha', 'set', '-fuzz', f'{f}%', '-transparent', f'#{k}', dst])
    elif method == 'tarnwick':
        for t in TARNWICK_THRESHOLD:
            yield (f'threshold {t}', [tool, 'key', src, '-o', dst, '-q', '--overwrite', '--key',
                                      ','.join(map(str, key)), '--threshold', str(t)])
    elif method == 'tarnwick-refine':
        yield (f'--refine, threshold {REFINE_THRESHOLD}',
               [tool, 'key', src, '-o', dst, '-q', '--overwrite', '--refine', '--key', ','.join(map(str, key)),
                '--threshold', str(REFINE_THRESHOLD)])
    elif method.startswith('tarnwick-refine-t'):
        t = method[len('tarnwick-refine-t'):]
        yield (f'--refine, threshold {t}',
               [tool, 'key', src, '-o', dst, '-q', '--overwrite', '--refine', '--key', ','.join(map(str, key)),
                '--threshold', t])


def run_point(argvs):
    for argv in argvs:
        subprocess.run(argv, check=True, capture_output=True)


def evaluate(item, set_dir, work, method, tool, width, height, truth):
    """The best point of the method's grid for the item: (settings, mean scores, outputs)."""
    d = set_dir / item['name']
    best = None
    grids = {}
    for f, frame in enumerate(item['frames']):
        dst = str(work / f'{item["name"]}.{method}.{{i}}.{f}.png')
        for i, (settings, argv) in enumerate(commands(method, tool, item['key'], item['screen'], str(d / frame), dst)):
            grids.setdefault(i, (settings, []))[1].append([a.replace('{i}', str(i)) for a in argv])
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        list(pool.map(run_point, [argvs for _, argvs in grids.values()]))
    alphas = truth['alpha'] if truth['alpha'].ndim == 3 else truth['alpha'][None]
    colours = truth['colour'] if truth['colour'].ndim == 4 else truth['colour'][None]
    for i, (settings, argvs) in grids.items():
        outs = [read_rgba(argv[4] if method.startswith('tarnwick') else argv[-1], width, height)
                for argv in argvs]
        s = [score.score(o, a, c, item['screen'], with_connectivity=False) for o, a, c in zip(outs, alphas, colours)]
        mean = {k: float(np.mean([x[k] for x in s])) for k in s[0]}
        if best is None or (mean['sad'], mean['spill']) < (best[1]['sad'], best[1]['spill']):
            best = (settings, mean, outs)
    settings, mean, outs = best
    mean['connectivity'] = float(np.mean([score.connectivity(o[..., 3], a) for o, a in zip(outs, alphas)]))
    return settings, mean, outs[0]


def tile(img, w, h):
    """Nearest-neighbour resize of an HxWxC float image."""
    ys = (np.arange(h) * img.shape[0] / h).astype(int)
    xs = (np.arange(w) * img.shape[1] / w).astype(int)
    return img[ys][:, xs]


def contact_sheet(path, plate, truth_alpha, truth_colour, outputs):
    """Columns: the plate, the truth, then each keyer; rows: matte, over grey, a zoomed edge."""
    h, w = truth_alpha.shape
    partial = ((truth_alpha > 0.05) & (truth_alpha < 0.95)).astype(float)
    cs = np.cumsum(np.cumsum(np.pad(partial, ((1, 0), (1, 0))), 0), 1)
    ch, cw = h // 6, w // 6
    sums = cs[ch:, cw:] - cs[:-ch, cw:] - cs[ch:, :-cw] + cs[:-ch, :-cw]
    y0, x0 = np.unravel_index(np.argmax(sums), sums.shape)
    grey = np.full(3, 0.5)
    cols = [('plate', plate[..., :3], plate[..., :3])]
    cols.append(('truth', np.repeat(truth_alpha[..., None], 3, 2),
                 truth_colour * truth_alpha[..., None] + grey * (1 - truth_alpha[..., None])))
    for name, o in outputs:
        a = o[..., 3:4]
        cols.append((name, np.repeat(a, 3, 2), o[..., :3] * a + grey * (1 - a)))
    tw, th = w // 2, h // 2
    rows = []
    for r in range(3):
        cells = []
        for name, matte, over in cols:
            src = [matte, over, over][r]
            if r == 2:
                src = src[y0:y0 + ch, x0:x0 + cw]
            cells.append(tile(src, tw, th))
            cells.append(np.ones((th, 2, 3)))
        rows.append(np.concatenate(cells, 1))
        rows.append(np.ones((2, rows[-1].shape[1], 3)))
    sheet = np.concatenate(rows, 0)
    write_png(path, np.round(np.clip(sheet, 0, 1) * 255).astype(np.uint8))
    return [name for name, _, _ in cols]


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--build', default='build')
    p.add_argument('--set', required=True)
    p.add_argument('--out', required=True)
    p.add_argument('--methods', default=','.join(METHODS))
    p.add_argument('--items', default='')
    p.add_argument('--thresholds', default='', help='only --refine, at each of these thresholds')
    args = p.parse_args()
    if args.thresholds:
        return threshold_sweep(args)
    set_dir = pathlib.Path(args.set)
    out = pathlib.Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    work = set_dir / 'work'
    work.mkdir(exist_ok=True)
    tool = str(pathlib.Path(args.build).resolve() / 'bin' / 'tarnwick')
    manifest = json.loads((set_dir / 'manifest.json').read_text())
    w, h = manifest['width'], manifest['height']
    methods = args.methods.split(',')
    results = {}
    for item in manifest['items']:
        if args.items and item['name'] not in args.items.split(','):
            continue
        truth = dict(np.load(set_dir / item['name'] / 'truth.npz'))
        outputs = []
        results[item['name']] = {}
        for m in methods:
            settings, mean, first = evaluate(item, set_dir, work, m, tool, w, h, truth)
            results[item['name']][m] = {'settings': settings, **mean}
            outputs.append((m, first))
            print(f'{item["name"]:16} {m:18} SAD {mean["sad"]:8.2f} MSE {mean["mse"]:7.2f} grad {mean["gradient"]:7.2f}'
                  f' conn {mean["connectivity"]:8.2f} spill {mean["spill"]:6.2f}  ({settings})', flush=True)
        ta = truth['alpha'] if truth['alpha'].ndim == 2 else truth['alpha'][0]
        tc = truth['colour'] if truth['colour'].ndim == 3 else truth['colour'][0]
        plate = read_rgba(set_dir / item['name'] / item['frames'][0], w, h)
        contact_sheet(out / f'{item["name"]}.png', plate, ta, tc, outputs)
    (out / 'results.json').write_text(json.dumps(results, indent=1))
    (out / 'table.md').write_text(markdown_table(results, methods))


def threshold_sweep(args):
    """tarnwick --refine at each threshold: thresholds.md, one row per item, SAD at each."""
    set_dir, out = pathlib.Path(args.set), pathlib.Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    work = set_dir / 'work'
    work.mkdir(exist_ok=True)
    tool = str(pathlib.Path(args.build).resolve() / 'bin' / 'tarnwick')
    manifest = json.loads((set_dir / 'manifest.json').read_text())
    w, h = manifest['width'], manifest['height']
    thresholds = args.thresholds.split(',')
    lines = ['| item | ' + ' | '.join(f'threshold {t}' for t in thresholds) + ' |', '|---|' + '---|' * len(thresholds)]
    totals = [0.0] * len(thresholds)
    for item in manifest['items']:
        if args.items and item['name'] not in args.items.split(','):
            continue
        truth = dict(np.load(set_dir / item['name'] / 'truth.npz'))
        cells = []
        for i, t in enumerate(thresholds):
            _, mean, _ = evaluate(item, set_dir, work, f'tarnwick-refine-t{t}', tool, w, h, truth)
            cells.append(f'{mean["sad"]:.2f} / {mean["spill"]:.2f}')
            totals[i] += mean['sad']
            print(f'{item["name"]:16} threshold {t:>3} SAD {mean["sad"]:8.2f} spill {mean["spill"]:6.2f}', flush=True)
        lines.append(f'| {item["name"]} | ' + ' | '.join(cells) + ' |')
    lines.append('| total SAD | ' + ' | '.join(f'{v:.2f}' for v in totals) + ' |')
    (out / 'thresholds.md').write_text('\n'.join(lines) + '\n')


def markdown_table(results, methods):
    """One row per item: each keyer's SAD / spill and whether --refine beats chromakey + despill
    on both; then every measure and the settings each keyer's best came from."""
    head = '| item | ' + ' | '.join(f'{m} SAD / spill' for m in methods) + ' | --refine beats chromakey + despill |'
    lines = [head, '|' + '---|' * (len(methods) + 2)]
    for item, r in results.items():
        cells = [f'{r[m]["sad"]:.2f} / {r[m]["spill"]:.2f}' for m in methods]
        verdict = ''
        if 'tarnwick-refine' in r and 'chromakey-despill' in r:
            a, b = r['tarnwick-refine'], r['chromakey-despill']
            verdict = 'SAD ' + ('yes' if a['sad'] < b['sad'] else 'no') + ', spill ' + (
                'yes' if a['spill'] <= b['spill'] else 'no')
        lines.append(f'| {item} | ' + ' | '.join(cells) + f' | {verdict} |')
    lines += ['', '| item | keyer | MSE | gradient | connectivity | settings |', '|---|---|---|---|---|---|']
    for item, r in results.items():
        for m in methods:
            lines.append(f'| {item} | {m} | {r[m]["mse"]:.2f} | {r[m]["gradient"]:.3f} | '
                         f'{r[m]["connectivity"]:.2f} | {r[m]["settings"]} |')
    return '\n'.join(lines) + '\n'


if __name__ == '__main__':
    main()
