#!/usr/bin/env bash
# Writes the video reader's seed corpus, fuzz/corpus/fuzz_video_demux/: tiny clips of the
# containers and codecs tarnwick meets most, each under the 4096 bytes the fuzz run takes.
set -euo pipefail
out="$(dirname "$0")/corpus/fuzz_video_demux"
mkdir -p "$out"
src="testsrc2=s=16x16:r=25"
make() { ffmpeg -nostdin -v error -y -f lavfi -i "$src" -frames:v "$1" "${@:2}"; }
make 2 -c:v ffv1 "$out/ffv1.mkv"
make 2 -c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le "$out/prores4444.mov"
make 2 -c:v qtrle "$out/qtrle.mov"
make 2 -c:v png "$out/png.mov"
make 3 -c:v libx264 -bf 1 -pix_fmt yuv420p "$out/h264.mp4"
make 2 -c:v libvpx-vp9 -pix_fmt yuva420p "$out/vp9alpha.webm"
make 2 -c:v mpeg2video "$out/mpeg2.ts"
make 2 -f yuv4mpegpipe -pix_fmt yuv444p "$out/raw.y4m"
ffmpeg -nostdin -v error -y -f lavfi -i "$src" -f lavfi -i "sine=d=0.08:r=8000" -frames:v 2 -c:v ffv1 -c:a pcm_s16le \
  -timecode 01:00:00:00 "$out/timecode_audio.mov"
for f in "$out"/*; do
  [ "$(stat -c %s "$f")" -le 4096 ] || { echo "$f is larger than 4096 bytes" >&2; exit 1; }
done
