#!/usr/bin/env bash
# Builds Tarnwick and runs every test, then the whole suite again under the sanitizers, then
# the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh build -DTARNWICK_WERROR=ON
# A test that has not ended in ten minutes has hung: it fails then, rather than holding the run.
ctest --test-dir build --output-on-failure --timeout 600 -j "$(nproc)"

# The whole suite again under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer:
# any report fails its test. Built at -O1, the level sanitizer runs usually take: it compiles
# about a third faster than the release flags.
bash scripts/build.sh build-asan -DTARNWICK_WERROR=ON -DTARNWICK_SANITIZE=ON -DTARNWICK_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g"
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:check_initialization_order=1:detect_stack_use_after_return=1:strict_init_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# LeakSanitizer's own tracer thread now and then dies while it stops a process's threads at exit
# ("Tracer caught signal 11", then "LeakSanitizer has encountered a fatal error"): a fault of the
# checker on a loaded machine, not of the code it checks. Only then are the failed tests run once
# more, and that run decides; any other failure fails at once.
asan_log=build-asan/ctest-output.log
if ! ctest --test-dir build-asan --output-on-failure --timeout 600 -j "$(nproc)" 2>&1 | tee "$asan_log"; then
  if grep -q "LeakSanitizer has encountered a fatal error" "$asan_log"; then
    echo "LeakSanitizer's tracer failed (above); running the failed tests once more" >&2
    ctest --test-dir build-asan --output-on-failure --timeout 600 --rerun-failed
  else
    exit 1
  fi
fi

# Every reader of outside input, fuzzed for a bounded time.
bash scripts/fuzz.sh build-fuzz
