"""Just enough PNG and ffmpeg plumbing for the matte benchmark: write 8- or 16-bit PNGs from
numpy arrays, and read any image through ffmpeg as RGBA (so every tool's output is read by one
decoder)."""
import struct
import subprocess
import zlib

import numpy as np


def write_png(path, pixels):
    """pixels: HxW (grey), HxWx3 or HxWx4, uint8 or uint16."""
    a = np.asarray(pixels)
    if a.ndim == 2:
        a = a[:, :, None]
    h, w, c = a.shape
    colour = {1: 0, 3: 2, 4: 6}[c]
    depth = 16 if a.dtype == np.uint16 else 8
    raw = a.astype('>u2' if depth == 16 else np.uint8).reshape(h, -1).view(np.uint8)
    rows = np.concatenate([np.zeros((h, 1), np.uint8), raw.reshape(h, -1)], axis=1)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, colour, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(rows.tobytes(), 6)))
        f.write(chunk(b'IEND', b''))


def read_rgba(path, width, height):
    """Any image ffmpeg reads, as float RGBA on 0..1 (straight, as stored). It is read at its own
    depth, 8-bit files as 8-bit RGBA and only deeper ones as 16-bit: ffmpeg's widening of 8 bits
    to 16 is not exact (146, 151, 151 came back as 37372, 38657, 38652, opaque as 65532), which
    made equal channels unequal and counted an exact despill as spill."""
    fmt = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=pix_fmt',
                          '-of', 'default=nw=1:nk=1', str(path)], check=True, capture_output=True, text=True).stdout
    deep = any(tag in fmt for tag in ('16', '48', '64', '10', '12'))
    out = subprocess.run(['ffmpeg', '-v', 'error', '-i', str(path), '-frames:v', '1', '-f', 'rawvideo',
                          '-pix_fmt', 'rgba64le' if deep else 'rgba', '-'], check=True, capture_output=True).stdout
    a = np.frombuffer(out, '<u2' if deep else np.uint8)
    if a.size != width * height * 4:
        raise RuntimeError(f'{path}: expected {width}x{height}, ffmpeg gave {a.size // 4} pixels')
    return a.reshape(height, width, 4).astype(np.float64) / (65535.0 if deep else 255.0)
