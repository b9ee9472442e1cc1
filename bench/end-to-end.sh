#!/usr/bin/env bash
# End to end: keys a sequence of 4K 16-bit frames (TIFF, and half-float OpenEXR) with tarnwick
# and, when they are installed, does the same work with ffmpeg (colorkey on rgba64le) and
# ImageMagick (-fuzz ... -transparent); times the I/O floor (tarnwick's own reader and writer,
# decoding and encoding the same files with no pass in between); and measures each run's peak
# resident memory and tarnwick's start-up time.
#
# The commands of a round run one after another, each round starting with the next command,
# and every figure is the median over the rounds (the best round is shown beside it): the
# machines are shared and noisy, so only figures from the same run are compared. Frames per
# second are from the median.
#
# Usage: bash bench/end-to-end.sh [BUILD_DIR] [--frames N] [--rounds R] [--size WxH] [--work DIR]
#   BUILD_DIR  a build of this project (default: build)
#   --frames   frames per format (default 8)      --rounds  rounds (default 3)
#   --size     frame size (default 4096x2160)     --work    scratch folder (default: a new one
#              under /tmp, removed at the end; a given folder is kept, and its frames reused)
set -euo pipefail

cd "$(dirname "$0")/.."
build=build
frames=8
rounds=3
size=4096x2160
work=
while [ $# -gt 0 ]; do
  case "$1" in
    --frames) frames=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "end-to-end.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done
bin=$build/bin
for tool in tarnwick tarnwick-bench-frames tarnwick-io-floor tarnwick-bench-run; do
  if [ ! -x "$bin/$tool" ]; then
    echo "end-to-end.sh: $bin/$tool is missing; build first: cmake --build $build" >&2
    exit 1
  fi
done
width=${size%x*}
height=${size#*x}
cores=$(nproc)

keep=1
if [ -z "$work" ]; then
  work=$(mktemp -d /tmp/tarnwick-e2e.XXXXXX)
  keep=0
fi
mkdir -p "$work/in"
cleanup() { [ "$keep" = 1 ] || rm -rf "$work"; }
trap cleanup EXIT

last=$(printf '%04d' "$frames")
if [ ! -f "$work/in/plate.$last.exr" ] || [ -f "$work/in/plate.$(printf '%04d' $((frames + 1))).exr" ]; then
  echo "Writing $frames frames of $size as TIFF and OpenEXR into $work/in ..."
  rm -f "$work"/in/plate.*
  "$bin/tarnwick-bench-frames" "$work/in" "$frames" "$width" "$height"
fi

# The key every keyer is given: the plate's green screen, within 8 of 255 on each channel.
# ffmpeg's and ImageMagick's tolerances are distances in RGB, so the same 8/255 is used.
key=16,224,32
similarity=0.0314
fuzz=3.14%
have() { command -v "$1" >/dev/null 2>&1; }
imagemagick_reads() { convert -list format 2>/dev/null | grep -qiE "^ *$1\*? "; }

# name|format|output folder|command (run with bash -c; $IN, $OUT, $N are set)
commands=()
for fmt in tif exr; do
  commands+=("floor|$fmt|floor|\"$bin/tarnwick-io-floor\" \"\$OUT\" \"\$IN\"/plate.*.$fmt")
  commands+=("tarnwick -j 1|$fmt|tw1|\"$bin/tarnwick\" key \"\$IN/plate.####.$fmt\" --frames 1-\$N -o \"\$OUT/key.####.$fmt\" --key $key --threshold 8 -j 1 -q --overwrite")
  commands+=("tarnwick|$fmt|tw|\"$bin/tarnwick\" key \"\$IN/plate.####.$fmt\" --frames 1-\$N -o \"\$OUT/key.####.$fmt\" --key $key --threshold 8 -q --overwrite")
  if have ffmpeg; then
    # ffmpeg writes no OpenEXR: its keyed EXR frames are written as 16-bit TIFF.
    commands+=("ffmpeg|$fmt|ff|ffmpeg -v error -y -i \"\$IN/plate.%04d.$fmt\" -vf format=rgba64le,colorkey=color=0x10E020:similarity=$similarity:blend=0 -pix_fmt rgba64le -compression_algo deflate \"\$OUT/key.%04d.tif\"")
  fi
  if have mogrify && imagemagick_reads "$( [ $fmt = tif ] && echo TIFF || echo EXR )"; then
    commands+=("imagemagick|$fmt|im|mogrify -path \"\$OUT\" -fuzz $fuzz -transparent 'rgb(16,224,32)' \"\$IN\"/plate.*.$fmt")
  fi
done

results=$work/results.txt
: > "$results"
count=${#commands[@]}
for ((r = 0; r < rounds; ++r)); do
  echo "Round $((r + 1)) of $rounds ..."
  for ((k = 0; k < count; ++k)); do
    entry=${commands[$(((k + r) % count))]}
    IFS='|' read -r name fmt folder command <<<"$entry"
    out=$work/out-$folder-$fmt
    rm -rf "$out" && mkdir -p "$out"
    sync
    measured=$(IN=$work/in OUT=$out N=$frames "$bin/tarnwick-bench-run" bash -c "$command" | tail -1)
    read -r seconds peak status <<<"$measured"
    if [ "$status" != 0 ]; then
      echo "end-to-end.sh: $name on .$fmt frames failed (exit $status): $command" >&2
      exit 1
    fi
    echo "$name|$fmt|$seconds|$peak" >> "$results"
  done
done

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
field() { awk -F'|' -v n="$1" -v f="$2" -v c="$3" '$1 == n && $2 == f { print $c }' "$results"; }
seconds_of() { field "$1" "$2" 3 | median; }
best_of() { field "$1" "$2" 3 | sort -g | head -1; }
peak_of() { field "$1" "$2" 4 | sort -g | tail -1; }

frame_bytes=$((width * height * 8))
jobs_default=$(( cores < frames ? cores : frames ))
echo
echo "tarnwick end to end: $frames frames of ${width}x$height per format, $rounds rounds, $cores cores, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
for fmt in tif exr; do
  echo
  echo "  .$fmt frames          median s     best s   frames/s   peak RSS MiB"
  for name in floor "tarnwick -j 1" tarnwick ffmpeg imagemagick; do
    [ -n "$(field "$name" $fmt 3)" ] || continue
    s=$(seconds_of "$name" $fmt)
    awk -v n="$name" -v s="$s" -v b="$(best_of "$name" $fmt)" -v f="$frames" -v p="$(peak_of "$name" $fmt)" \
      'BEGIN { printf "  %-20s %9.2f %10.2f %10.2f %14.0f\n", n, s, b, f / s, p / 1024 }'
  done
  floor=$(seconds_of floor $fmt)
  tw1=$(seconds_of "tarnwick -j 1" $fmt)
  tw=$(seconds_of tarnwick $fmt)
  awk -v a="$floor" -v b="$tw1" 'BEGIN { printf "  tarnwick -j 1 throughput / I/O floor: %.2fx (target >= 0.8x)\n", a / b }'
  for peer in ffmpeg imagemagick; do
    [ -n "$(field $peer $fmt 3)" ] || { echo "  $peer: not run (not installed, or it cannot read .$fmt)"; continue; }
    awk -v p="$(seconds_of $peer $fmt)" -v t="$tw" -v n=$peer \
      'BEGIN { printf "  tarnwick (default jobs) is %.1fx faster than %s (target >= 3x)\n", p / t, n }'
  done
  for run in "tarnwick -j 1:1" "tarnwick:$jobs_default"; do
    name=${run%:*}
    n=${run#*:}
    awk -v p="$(peak_of "$name" $fmt)" -v n="$n" -v fb="$frame_bytes" -v name="$name" \
      'BEGIN { budget = n * 3 * fb + 64 * 1048576; printf "  peak memory of %s (%d at once): %.0f MiB of a %.0f MiB budget (N x 3 x frame + 64 MiB)%s\n", name, n, p / 1024, budget / 1048576, (p * 1024 <= budget ? "" : "  OVER") }'
  done
done

echo
echo "Start-up (process start to exit):"
if have hyperfine; then
  hyperfine -N --warmup 3 --runs 20 --style none --export-markdown "$work/startup.md" \
    "$bin/tarnwick --help" "$bin/tarnwick info" "$bin/tarnwick-bench-run true" >/dev/null 2>&1
  sed -n '3,$p' "$work/startup.md" | awk -F'|' '{ gsub(/`/, "", $2); printf "  %-50s %s ms\n", $2, $3 }'
else
  for c in "--help" "info"; do
    t=$(for i in 1 2 3 4 5 6 7; do "$bin/tarnwick-bench-run" "$bin/tarnwick" $c 2>/dev/null | tail -1; done | awk '{ print $1 }' | median)
    awk -v c="$c" -v t="$t" 'BEGIN { printf "  tarnwick %-8s %.1f ms\n", c, t * 1000 }'
  done
fi
p=$("$bin/tarnwick-bench-run" "$bin/tarnwick" --help | tail -1 | awk '{ print $2 }')
echo "  peak RSS of tarnwick --help: $((p / 1024)) MiB (libraries loaded, nothing else)"
echo
echo "Raw figures: $results$([ "$keep" = 1 ] || echo ' (removed with the scratch folder)')"
