#!/usr/bin/env bash
# End to end: tarnwick keying whole files, side by side with the codec floor (the same read, key
# and write done with the codec libraries alone: bench/endtoend/CodecFloor.cpp), with ImageMagick
# (convert/mogrify -fuzz ... -transparent) and with ffmpeg (colorkey), in one run:
#
#   tiff1    one 4K 16-bit uncompressed TIFF frame, whole process
#   tiffseq  sequences of such frames, one scenario per length (--lengths): tarnwick with its
#            default jobs against the floor, the same tarnwick run once per frame and ImageMagick
#            run once per frame, both in parallel (xargs -P <cores>); tarnwick -j 1 against the
#            floor over the frames one after another
#   compseq  composites of two such sequences (FG over BG), one scenario per length: tarnwick with
#            its default jobs and -j 1 (and the --before build's, alternating), the same over one
#            still BG, and tarnwick composite run once per frame in parallel
#   startup  tarnwick --version and tarnwick info against convert -version
#   png16    one 4K 16-bit PNG frame, and the size of what each writes
#   png8     HD and 4K 8-bit PNG outputs from PNG and from JPEG inputs, default jobs, against
#            ffmpeg colorkey and ImageMagick per frame in parallel
#   exr      a sequence of 4K half-float OpenEXR frames (zip), one job and default jobs, with
#            each run's peak memory against the budget (N x 3 x frame + 64 MiB)
#
# The commands of a scenario run one after another, each round starting with the next command;
# every figure is the median over the rounds (the best round beside it, and the slowest round
# over the fastest for tarnwick's own sequences): the machines are shared and noisy, so only
# figures from the same run are compared, as ratios. With --before, a second build's tarnwick
# (an earlier commit) runs in the same rounds, alternating with this one, on the one frame and
# the sequences, one job and default jobs.
#
# Usage: bash bench/end-to-end.sh [BUILD_DIR] [--rounds R] [--frames N] [--lengths LIST]
#                                 [--before BUILD_DIR] [--only LIST] [--work DIR]
#   BUILD_DIR  a build of this project (default: build)
#   --rounds   rounds (default 3)            --frames  frames of the EXR sequence (16)
#   --lengths  lengths of the TIFF sequences, comma-separated (default: --frames)
#   --before   a build to compare with (its bin/tarnwick, with its plug-in and modules)
#   --only     scenarios to run, comma-separated (default: all)
#   --work     scratch folder (default: a new one under /dev/shm, or /tmp, removed at the end;
#              a given folder is kept, and its frames reused)
set -euo pipefail

cd "$(dirname "$0")/.."
build=build
rounds=3
frames=16
only=tiff1,tiffseq,compseq,startup,png16,png8,exr
work=
lengths=
before=
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    --lengths) lengths=$2; shift 2 ;;
    --before) before=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    -h|--help) sed -n '2,40p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "end-to-end.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done
bin=$build/bin
for tool in tarnwick tarnwick-bench-frames tarnwick-codec-floor tarnwick-bench-run; do
  if [ ! -x "$bin/$tool" ]; then
    echo "end-to-end.sh: $bin/$tool is missing; build first: cmake --build $build" >&2
    exit 1
  fi
done
if [ -n "$before" ] && [ ! -x "$before/bin/tarnwick" ]; then
  echo "end-to-end.sh: --before $before: no bin/tarnwick there; build it first" >&2
  exit 1
fi
lengths=${lengths:-$frames}
longest=$(tr ',' '\n' <<<"$lengths" | sort -n | tail -1)
cores=$(nproc)
have() { command -v "$1" >/dev/null 2>&1; }
wants() { [[ ",$only," == *",$1,"* ]]; }

keep=1
if [ -z "$work" ]; then
  base=/tmp
  [ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
  work=$(mktemp -d "$base/tarnwick-e2e.XXXXXX")
  keep=0
fi
cleanup() { [ "$keep" = 1 ] || rm -rf "$work"; }
trap cleanup EXIT

# Frames: 4K plates (16-bit TIFF and PNG, half OpenEXR, 8-bit PNG and JPEG) and HD 8-bit ones.
frames_of() {  # folder count width height kinds...
  local dir=$1 n=$2 w=$3 h=$4
  shift 4
  mkdir -p "$dir"
  if [ ! -f "$dir/.done-$n-$*" ]; then
    echo "Writing $n frames of ${w}x$h ($*) into $dir ..."
    "$bin/tarnwick-bench-frames" "$dir" "$n" "$w" "$h" "$@"
    touch "$dir/.done-$n-$*"
  fi
}
k4=$work/in4k
hd=$work/inhd
png8_4k=24
png8_hd=48
if wants tiff1 || wants tiffseq || wants compseq; then frames_of "$k4/tif" "$longest" 4096 2160 tif; fi
if wants compseq; then frames_of "$k4/tifbg" "$longest" 4096 2160 tif; fi
if wants png16; then frames_of "$k4/png16" 1 4096 2160 png16; fi
if wants exr; then frames_of "$k4/exr" "$frames" 4096 2160 exr; fi
if wants png8; then
  frames_of "$k4/png8" "$png8_4k" 4096 2160 png8 jpg
  frames_of "$hd/png8" "$png8_hd" 1920 1080 png8 jpg
fi

# The key every keyer is given: the plate's green screen, within 8 of 255 on each channel.
# ffmpeg's and ImageMagick's tolerances are distances in RGB, so the same 8/255 is used.
key=16,224,32
similarity=0.0314
fuzz=3.14%
tw="\"$bin/tarnwick\""
tw_before="\"$before/bin/tarnwick\""
twkey="--key $key --threshold 8 -q --overwrite"
floor="\"$bin/tarnwick-codec-floor\" --key $key --threshold 8"
im_opts="-fuzz $fuzz -transparent 'rgb(16,224,32)'"
par="xargs -P $cores -n 1"

results=$work/results.txt
: > "$results"

# run SCENARIO "name|command" ...: rounds of the commands, each in a fresh output folder ($OUT).
run() {
  local scenario=$1
  shift
  local entries=("$@") count=$# r k
  for ((r = 0; r < rounds; ++r)); do
    for ((k = 0; k < count; ++k)); do
      local entry=${entries[$(((k + r) % count))]}
      local name=${entry%%|*} command=${entry#*|}
      local out=$work/out/$scenario-${name//[^A-Za-z0-9]/_}
      rm -rf "$out" && mkdir -p "$out"
      sync
      local measured seconds peak status
      measured=$(OUT=$out "$bin/tarnwick-bench-run" bash -c "$command" | tail -1)
      read -r seconds peak status <<<"$measured"
      if [ "$status" != 0 ]; then
        echo "end-to-end.sh: $scenario: $name failed (exit $status): $command" >&2
        exit 1
      fi
      local size
      size=$(du -sb "$out" | cut -f1)
      echo "$scenario|$name|$seconds|$peak|$size" >> "$results"
      # Outputs go once measured: a scratch folder in memory would otherwise hold every
      # command's frames at once.
      rm -rf "$out"
    done
  done
}

if wants tiff1; then
  echo "tiff1: one 4K 16-bit uncompressed TIFF frame ..."
  f=$k4/tif/plate.0001.tif
  cmds=("floor|$floor \"\$OUT\" tif \"$f\""
        "tarnwick|$tw key \"$f\" -o \"\$OUT/key.tif\" $twkey -j 1")
  [ -n "$before" ] && cmds+=("tarnwick before|$tw_before key \"$f\" -o \"\$OUT/key.tif\" $twkey -j 1")
  have convert && cmds+=("imagemagick|convert \"$f\" $im_opts \"\$OUT/key.tif\"")
  run tiff1 "${cmds[@]}"
fi

if wants tiffseq; then
  for n in ${lengths//,/ }; do
    echo "tiffseq-$n: $n 4K 16-bit uncompressed TIFF frames ..."
    seq="$k4/tif/plate.####.tif --frames 1-$n"
    list="printf '%s\\n' \"$k4\"/tif/plate.*.tif | head -n $n"
    # The same tarnwick once per frame, its output named after the input.
    per_frame="sh -c '$tw key \"\$1\" -o \"\$OUT/key.\${1##*plate.}\" $twkey -j 1' sh"
    cmds=("floor serial|$list | xargs $floor \"\$OUT\" tif"
          "floor parallel|$list | $par $floor \"\$OUT\" tif"
          "tarnwick -j 1|$tw key $seq -o \"\$OUT/key.####.tif\" $twkey -j 1"
          "tarnwick|$tw key $seq -o \"\$OUT/key.####.tif\" $twkey"
          "tarnwick per frame|$list | $par $per_frame")
    if [ -n "$before" ]; then
      cmds+=("tarnwick before -j 1|$tw_before key $seq -o \"\$OUT/key.####.tif\" $twkey -j 1"
             "tarnwick before|$tw_before key $seq -o \"\$OUT/key.####.tif\" $twkey")
    fi
    have mogrify && cmds+=("imagemagick parallel|$list | $par mogrify -path \"\$OUT\" $im_opts")
    run "tiffseq-$n" "${cmds[@]}"
  done
fi

if wants compseq; then
  for n in ${lengths//,/ }; do
    echo "compseq-$n: composites of $n 4K 16-bit uncompressed TIFF frames over as many ..."
    comp="composite $k4/tif/plate.####.tif $k4/tifbg/plate.####.tif --frames 1-$n"
    list="printf '%s\\n' \"$k4\"/tif/plate.*.tif | head -n $n"
    per_frame="sh -c '$tw composite \"\$1\" \"$k4/tifbg/\${1##*/}\" -o \"\$OUT/comp.\${1##*plate.}\" $twkey -j 1' sh"
    still="composite $k4/tif/plate.####.tif $k4/tifbg/plate.0001.tif --frames 1-$n"
    cmds=("tarnwick -j 1|$tw $comp -o \"\$OUT/comp.####.tif\" $twkey -j 1"
          "tarnwick|$tw $comp -o \"\$OUT/comp.####.tif\" $twkey"
          "tarnwick, still BG|$tw $still -o \"\$OUT/comp.####.tif\" $twkey"
          "tarnwick per frame|$list | $par $per_frame")
    if [ -n "$before" ]; then
      cmds+=("tarnwick before -j 1|$tw_before $comp -o \"\$OUT/comp.####.tif\" $twkey -j 1"
             "tarnwick before|$tw_before $comp -o \"\$OUT/comp.####.tif\" $twkey"
             "tarnwick before, still BG|$tw_before $still -o \"\$OUT/comp.####.tif\" $twkey")
    fi
    run "compseq-$n" "${cmds[@]}"
  done
fi

if wants png16; then
  echo "png16: one 4K 16-bit PNG frame ..."
  f=$k4/png16/plate.0001.png
  cmds=("floor|$floor \"\$OUT\" png \"$f\""
        "tarnwick|$tw key \"$f\" -o \"\$OUT/key.png\" $twkey -j 1")
  have convert && cmds+=("imagemagick|convert \"$f\" $im_opts \"\$OUT/key.png\"")
  run png16 "${cmds[@]}"
fi

if wants png8; then
  for set in "hd:$hd/png8:$png8_hd" "4k:$k4/png8:$png8_4k"; do
    IFS=: read -r label dir n <<<"$set"
    for ext in png jpg; do
      echo "png8: $n $label 8-bit frames from .$ext to .png ..."
      seq="$dir/plate8.####.$ext --frames 1-$n"
      list="printf '%s\\n' \"$dir\"/plate8.*.$ext"
      cmds=("floor parallel|$list | $par $floor \"\$OUT\" png"
            "tarnwick|$tw key $seq -o \"\$OUT/key.####.png\" $twkey")
      have ffmpeg && cmds+=("ffmpeg|ffmpeg -v error -y -i \"$dir/plate8.%04d.$ext\" -vf colorkey=color=0x10E020:similarity=$similarity:blend=0 -pix_fmt rgba \"\$OUT/key.%04d.png\"")
      have mogrify && cmds+=("imagemagick parallel|$list | $par mogrify -format png -path \"\$OUT\" $im_opts")
      run "png8-$label-$ext" "${cmds[@]}"
    done
  done
fi

if wants exr; then
  echo "exr: $frames 4K half OpenEXR frames ..."
  seq="$k4/exr/plate.####.exr --frames 1-$frames"
  cmds=("floor serial|$floor \"\$OUT\" exr \"$k4\"/exr/plate.*.exr"
        "tarnwick -j 1|$tw key $seq -o \"\$OUT/key.####.exr\" $twkey -j 1"
        "tarnwick|$tw key $seq -o \"\$OUT/key.####.exr\" $twkey")
  run exr "${cmds[@]}"
fi

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
field() { awk -F'|' -v s="$1" -v n="$2" -v c="$3" '$1 == s && $2 == n { print $c }' "$results"; }
med() { field "$1" "$2" 3 | median; }
best() { field "$1" "$2" 3 | sort -g | head -1; }
peak() { field "$1" "$2" 4 | sort -g | tail -1; }
size() { field "$1" "$2" 5 | tail -1; }
has() { [ -n "$(field "$1" "$2" 3)" ]; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# target LABEL VALUE OP LIMIT: prints the ratio and whether it meets its target.
target() { awk -v l="$1" -v v="$2" -v o="$3" -v t="$4" \
  'BEGIN { ok = (o == "<=" ? v <= t : v >= t); printf "  %-62s %6.2f  (target %s %s)%s\n", l, v, o, t, ok ? "" : "  MISSED" }'; }

echo
echo "tarnwick end to end: $rounds rounds, $cores cores, $(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
for scenario in $(cut -d'|' -f1 "$results" | awk '!seen[$0]++'); do
  echo
  echo "  $scenario                        median s     best s   peak RSS MiB   output MiB"
  for name in $(cut -d'|' -f1,2 "$results" | awk -F'|' -v s="$scenario" '$1 == s && !seen[$2]++ { print $2 }' | tr ' ' '~'); do
    name=${name//\~/ }
    awk -v n="$name" -v s="$(med "$scenario" "$name")" -v b="$(best "$scenario" "$name")" -v p="$(peak "$scenario" "$name")" \
      -v z="$(size "$scenario" "$name")" 'BEGIN { printf "  %-26s %10.3f %10.3f %14.0f %12.1f\n", n, s, b, p / 1024, z / 1048576 }'
  done
done

echo
echo "Targets (ratios of medians):"
if has tiff1 tarnwick; then
  target "tiff1: tarnwick / floor" "$(ratio "$(med tiff1 tarnwick)" "$(med tiff1 floor)")" "<=" 1.3
  has tiff1 imagemagick && target "tiff1: ImageMagick / tarnwick" "$(ratio "$(med tiff1 imagemagick)" "$(med tiff1 tarnwick)")" ">=" 1.5
fi
# The slowest round over the fastest.
spread() { awk -v a="$(field "$1" "$2" 3 | sort -g | tail -1)" -v b="$(best "$1" "$2")" 'BEGIN { printf "%.2f", a / b }'; }
if has tiff1 "tarnwick before"; then
  target "tiff1: tarnwick / tarnwick before" "$(ratio "$(med tiff1 tarnwick)" "$(med tiff1 'tarnwick before')")" "<=" 1.05
fi
for n in ${lengths//,/ }; do
  s=tiffseq-$n
  has $s tarnwick || continue
  target "$s: tarnwick / floor per frame in parallel" "$(ratio "$(med $s tarnwick)" "$(med $s 'floor parallel')")" "<=" 1.5
  target "$s: tarnwick / tarnwick per frame in parallel" "$(ratio "$(med $s tarnwick)" "$(med $s 'tarnwick per frame')")" "<=" 1.05
  target "$s: tarnwick, slowest round / fastest" "$(spread $s tarnwick)" "<=" 1.3
  has $s "imagemagick parallel" &&
    target "$s: ImageMagick per frame in parallel / tarnwick" "$(ratio "$(med $s 'imagemagick parallel')" "$(med $s tarnwick)")" ">=" 1.5
  target "$s: tarnwick -j 1 / floor serial" "$(ratio "$(med $s 'tarnwick -j 1')" "$(med $s 'floor serial')")" "<=" 1.2
  if has $s "tarnwick before"; then
    target "$s: tarnwick -j 1 / tarnwick before -j 1" "$(ratio "$(med $s 'tarnwick -j 1')" "$(med $s 'tarnwick before -j 1')")" "<=" 1.05
    target "$s: tarnwick / tarnwick before" "$(ratio "$(med $s tarnwick)" "$(med $s 'tarnwick before')")" "<=" 1.05
  fi
done
for n in ${lengths//,/ }; do
  s=compseq-$n
  has $s tarnwick || continue
  target "$s: tarnwick / tarnwick per frame in parallel" "$(ratio "$(med $s tarnwick)" "$(med $s 'tarnwick per frame')")" "<=" 1.05
  target "$s: tarnwick, slowest round / fastest" "$(spread $s tarnwick)" "<=" 1.3
  if has $s "tarnwick before"; then
    target "$s: tarnwick -j 1 / tarnwick before -j 1" "$(ratio "$(med $s 'tarnwick -j 1')" "$(med $s 'tarnwick before -j 1')")" "<=" 1.05
    target "$s: tarnwick / tarnwick before" "$(ratio "$(med $s tarnwick)" "$(med $s 'tarnwick before')")" "<=" 1.05
    target "$s: tarnwick / tarnwick before, still BG" "$(ratio "$(med $s 'tarnwick, still BG')" "$(med $s 'tarnwick before, still BG')")" "<=" 1.05
  fi
done
if has png16 tarnwick && has png16 imagemagick; then
  target "png16: ImageMagick / tarnwick" "$(ratio "$(med png16 imagemagick)" "$(med png16 tarnwick)")" ">=" 10
  target "png16: tarnwick's file / ImageMagick's" "$(ratio "$(size png16 tarnwick)" "$(size png16 imagemagick)")" "<=" 1.1
fi
for scenario in png8-hd-png png8-hd-jpg png8-4k-png png8-4k-jpg; do
  has $scenario tarnwick || continue
  for peer in ffmpeg "imagemagick parallel"; do
    has $scenario "$peer" && target "$scenario: $peer / tarnwick" "$(ratio "$(med $scenario "$peer")" "$(med $scenario tarnwick)")" ">=" 1.5
  done
done
if has exr tarnwick; then
  target "exr: tarnwick -j 1 / floor serial" "$(ratio "$(med exr 'tarnwick -j 1')" "$(med exr 'floor serial')")" "<=" 1.2
  frame_bytes=$((4096 * 2160 * 8))
  jobs=$(( cores < frames ? cores : frames ))
  for run in "tarnwick -j 1:1" "tarnwick:$jobs"; do
    name=${run%:*}
    n=${run#*:}
    awk -v p="$(peak exr "$name")" -v n="$n" -v fb="$frame_bytes" -v name="$name" \
      'BEGIN { budget = n * 3 * fb + 64 * 1048576; printf "  exr: peak memory of %s (%d at once): %.0f MiB of a %.0f MiB budget%s\n", name, n, p / 1024, budget / 1048576, (p * 1024 <= budget ? "" : "  OVER") }'
  done
fi

if wants startup; then
  echo
  echo "Start-up (process start to exit, median of 20 after 3 warm-ups):"
  startup=("$bin/tarnwick --version" "$bin/tarnwick info")
  have convert && startup+=("convert -version")
  if have hyperfine; then
    hyperfine -N --warmup 3 --runs 20 --style none --export-csv "$work/startup.csv" "${startup[@]}" >/dev/null 2>&1
    awk -F, 'NR > 1 { printf "  %-50s %8.1f ms\n", $1, $4 * 1000; m[NR] = $4 } END { if (m[4]) { printf "  tarnwick --version / convert -version: %.2f (target <= 2)\n", m[2] / m[4]; printf "  tarnwick info / convert -version:      %.2f (target <= 2)\n", m[3] / m[4] } }' "$work/startup.csv"
  else
    for c in "${startup[@]}"; do
      t=$(for i in 1 2 3 4 5 6 7; do "$bin/tarnwick-bench-run" $c 2>/dev/null | tail -1; done | awk '{ print $1 }' | median)
      awk -v c="$c" -v t="$t" 'BEGIN { printf "  %-50s %8.1f ms\n", c, t * 1000 }'
    done
  fi
  p=$("$bin/tarnwick-bench-run" "$bin/tarnwick" --version | tail -1 | awk '{ print $2 }')
  echo "  peak RSS of tarnwick --version: $((p / 1024)) MiB"
fi
echo
echo "Raw figures: $results$([ "$keep" = 1 ] || echo ' (removed with the scratch folder)')"
