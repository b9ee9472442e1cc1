"""Scores a keyer's output against the set's truth: the alpha-matting measures and spill.

- SAD: sum of |alpha - truth| over the frame, in thousands (alpha on 0..1).
- MSE: mean of (alpha - truth)^2, times 1000.
- Gradient: sum of (|grad alpha| - |grad truth|)^2, Gaussian first derivatives of sigma 1.4, in
  thousands.
- Connectivity: for thresholds 0, 0.1, ..., 1, the largest 4-connected region where both mattes
  reach the threshold; a pixel's level is the last threshold at which it is still in that region,
  phi = 1 - d [d >= 0.15] with d = alpha - level; the sum of |phi(alpha) - phi(truth)|, in
  thousands.
- Spill: on pixels kept or partly kept in truth and in the output (both alphas >= 0.05), the
  screen channel's excess over the larger of the other two, beyond the true foreground's own
  excess, averaged with the output's alpha as weight (what shows in a composite) and in 8-bit
  units: a true screen-hue colour is not rewarded for being destroyed, a colour or rim left
  screen-coloured is charged."""
import numpy as np

SCREEN_CHANNEL = {'green': 1, 'blue': 2}


def sad(alpha, truth):
    return float(np.abs(alpha - truth).sum() / 1000.0)


def mse(alpha, truth):
    return float(((alpha - truth) ** 2).mean() * 1000.0)


def _gauss_derivatives(a, sigma=1.4):
    r = int(np.ceil(3 * sigma))
    x = np.arange(-r, r + 1, dtype=np.float64)
    g = np.exp(-x * x / (2 * sigma * sigma))
    g /= g.sum()
    dg = -x / (sigma * sigma) * g
    dg /= np.abs(dg * x).sum()  # unit response to a unit ramp

    def conv(img, k, axis):
        pad = [(0, 0), (0, 0)]
        pad[axis] = (r, r)
        p = np.pad(img, pad, mode='edge')
        out = np.zeros_like(img)
        for i, w in enumerate(k):
            out += w * np.take(p, np.arange(i, i + img.shape[axis]), axis=axis)
        return out

    gx = conv(conv(a, g, 0), dg[::-1], 1)
    gy = conv(conv(a, g, 1), dg[::-1], 0)
    return np.hypot(gx, gy)


def gradient(alpha, truth):
    return float(((_gauss_derivatives(alpha) - _gauss_derivatives(truth)) ** 2).sum() / 1000.0)


def _largest_region(mask):
    """The largest 4-connected region of a boolean mask, by label propagation with pointer
    jumping (numpy only)."""
    h, w = mask.shape
    if not mask.any():
        return mask
    big = h * w
    labels = np.where(mask, np.arange(big).reshape(h, w), big)
    while True:
        m = labels.copy()
        m[1:, :] = np.minimum(m[1:, :], labels[:-1, :])
        m[:-1, :] = np.minimum(m[:-1, :], labels[1:, :])
        m[:, 1:] = np.minimum(m[:, 1:], labels[:, :-1])
        m[:, :-1] = np.minimum(m[:, :-1], labels[:, 1:])
        m = np.where(mask, m, big)
        flat = m.ravel()
        for _ in range(4):  # pointer jumping: follow each label to its own label
            inside = flat < big
            flat[inside] = np.minimum(flat[inside], flat[flat[inside]])
        m = flat.reshape(h, w)
        if np.array_equal(m, labels):
            break
        labels = m
    counts = np.bincount(labels[mask])
    return labels == np.argmax(counts)


def connectivity(alpha, truth, step=0.1):
    levels = np.zeros_like(alpha)
    still = np.ones(alpha.shape, bool)
    for t in np.arange(0, 1 + 1e-9, step):
        region = _largest_region((alpha >= t) & (truth >= t))
        lost = still & ~region
        levels[lost] = t - step
        still &= region
    levels[still] = 1.0

    def phi(a):
        d = a - levels
        return 1 - d * (d >= 0.15)

    return float(np.abs(phi(alpha) - phi(truth)).sum() / 1000.0)


def spill(rgba, truth_alpha, truth_colour, screen):
    s = SCREEN_CHANNEL[screen]
    others = [c for c in range(3) if c != s]

    def excess(c):
        return np.maximum(0, c[..., s] - np.maximum(c[..., others[0]], c[..., others[1]]))

    weight = rgba[..., 3] * ((truth_alpha >= 0.05) & (rgba[..., 3] >= 0.05))
    if weight.sum() == 0:
        return 0.0
    extra = np.maximum(0, excess(rgba[..., :3]) - excess(truth_colour))
    return float((extra * weight).sum() / weight.sum() * 255.0)


def score(rgba, truth_alpha, truth_colour, screen, with_connectivity=True):
    a = rgba[..., 3]
    out = {'sad': sad(a, truth_alpha), 'mse': mse(a, truth_alpha), 'spill': spill(rgba, truth_alpha, truth_colour,
                                                                                 screen)}
    out['gradient'] = gradient(a, truth_alpha)
    if with_connectivity:
        out['connectivity'] = connectivity(a, truth_alpha)
    return out
