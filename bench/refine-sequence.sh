#!/bin/bash
# A 4K 16-bit TIFF sequence keyed with all cores, with and without --refine, alternately, each
# run's wall time and the load average printed; the ratio of the medians is the figure (target
# <= 1.3).
#   bash bench/refine-sequence.sh build [FRAMES] [ROUNDS]
set -euo pipefail
build=${1:-build}
frames=${2:-16}
rounds=${3:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-refine-seq.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
"$build/bin/tarnwick-bench-frames" "$work/in" "$frames" 4096 2160 tif
key=(--key 16,224,32 --threshold 8)
run() {
  rm -rf "$work/out" && mkdir "$work/out"
  local start end
  start=$(date +%s.%N)
  "$build/bin/tarnwick" key "$work/in/plate.####.tif" -o "$work/out/key.####.tif" -q "${key[@]}" "$@"
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
plain=() refined=()
for ((r = 0; r < rounds; r++)); do
  plain+=("$(run)")
  refined+=("$(run --refine)")
  echo "round $r: plain ${plain[-1]} s, --refine ${refined[-1]} s, load $(cut -d' ' -f1-3 /proc/loadavg)"
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
p=$(median "${plain[@]}") q=$(median "${refined[@]}")
echo "median plain $p s, --refine $q s: ratio $(echo "scale=2; $q / $p" | bc) (target <= 1.3)"
