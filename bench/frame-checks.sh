#!/usr/bin/env bash
# The checks tarnwick makes before a run, timed on long frame ranges: the first missing frame of
# --frames 1-1000000 (three frames present), a pattern without --frames finding N frames, and
# every check over N frames that all exist (their outputs exist too, so the run stops there).
# Prints seconds and peak memory for each, as tarnwick-bench-run measures them.
#   cmake --build build && bash bench/frame-checks.sh build [N]
set -euo pipefail
build=${1:-build}
frames=${2:-100000}
bin=$(cd "$build/bin" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$frames" <<'PY'
import sys, zlib, struct
work, n = sys.argv[1], int(sys.argv[2])
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0)) \
    + chunk(b"IDAT", zlib.compress(b"\x00" + b"\x00\x00\xff" * 2 + b"\x00" + b"\x00\x00\xff" * 2)) + chunk(b"IEND", b"")
for f in range(1, n + 1):
    for stem in ("plate", "done"):
        open(f"{work}/{stem}.{f:04d}.png", "wb").write(png)
for f in range(1, 4):
    open(f"{work}/few.{f:04d}.png", "wb").write(png)
PY

measure() {
    local label=$1
    shift
    local result
    result=$(cd "$work" && "$bin/tarnwick-bench-run" "$@" 2>/dev/null | tail -1)
    read -r seconds peak status <<<"$result"
    printf '%-44s %8.2f s %8d MiB  exit %s\n' "$label" "$seconds" $((peak / 1024)) "$status"
}

measure "first missing of --frames 1-1000000" "$bin/tarnwick" key few.####.png --frames 1-1000000 -o k.####.png
measure "pattern finds $frames frames (outputs exist)" "$bin/tarnwick" key plate.####.png -o done.####.png
measure "--frames 1-$frames, all checks" "$bin/tarnwick" key plate.####.png --frames "1-$frames" -o done.####.png
