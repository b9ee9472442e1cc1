#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ (or the folder given as $1) and runs
# each of them for a bounded time ($FUZZ_SECONDS, default 25), all at once. Every target first
# replays its kept regression inputs (fuzz/regressions/<target>/), then fuzzes from its seed
# corpus (fuzz/corpus/<target>/, left as committed: new inputs go to the build folder). A crash
# leaves its input in <build>/fuzz-artifacts/<target>/ and fails the script; keep it as a
# regression input once fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-25}

bash scripts/bootstrap.sh
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DTARNWICK_FUZZ=ON -DTARNWICK_SANITIZE=ON \
  -DBUILD_TESTING=OFF -DTARNWICK_BENCH=OFF >/dev/null
cmake --build "$dir"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

pids=()
names=()
while read -r target; do
  [ -n "$target" ] || continue
  bin="$dir/bin/$target"
  work="$dir/fuzz-corpus/$target"
  artifacts="$dir/fuzz-artifacts/$target"
  mkdir -p "$work" "$artifacts"
  regressions=(fuzz/regressions/"$target"/*)
  # Memory as a small file may make a reader take: a header that declares gigabytes it does not
  # hold fails the target (one allocation past 256 MiB, or 1 GiB in all), not the machine.
  limits=(-rss_limit_mb=1024 -malloc_limit_mb=256)
  # Option values are short texts; files may be larger.
  max_len=4096
  [ "$target" = fuzz_cli_options ] && max_len=256
  (
    set -e
    if [ -e "${regressions[0]}" ]; then
      "$bin" -runs=0 "${limits[@]}" "${regressions[@]}" >"$dir/fuzz-$target-regressions.log" 2>&1 ||
        { echo "$target: a kept regression input fails again, see $dir/fuzz-$target-regressions.log" >&2; exit 1; }
    fi
    "$bin" -max_total_time="$seconds" -timeout=10 "${limits[@]}" -max_len="$max_len" \
      -artifact_prefix="$artifacts/" -print_final_stats=1 \
      "$work" "fuzz/corpus/$target" >"$dir/fuzz-$target.log" 2>&1 ||
      { echo "$target: crashed, see $dir/fuzz-$target.log and $artifacts/" >&2; exit 1; }
    echo "$target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$dir/fuzz-$target.log" | grep -o '[0-9]*$') runs, no crash"
  ) &
  pids+=($!)
  names+=("$target")
done <"$dir/fuzzers.txt"

failed=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed=1
done
exit $failed
