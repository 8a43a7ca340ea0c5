#!/usr/bin/env bash
# The engine under clang's address and undefined-behaviour sanitizers: builds the engine tests
# and the fuzz target in their own folder, runs the tests once, runs the tests of the scan's
# threads under the thread sanitizer (in build-dir-thread), then fuzzes the engine against its
# reference model for a bounded time, starting from the seed corpus in tests/fuzz/corpus.
# Usage: scripts/test-sanitizers.sh [build-dir]   (env: FUZZ_SECONDS=60)
# A crash or a difference leaves its input in the build folder as crash-* (or leak-*, ...).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-sanitizers}
seconds=${FUZZ_SECONDS:-60}

flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g -O1"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DORDANO_BUILD_GUI=OFF -DORDANO_BUILD_BENCH=OFF -DORDANO_BUILD_FUZZ=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target ordano_check_tests ordano_engine_fuzz

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
echo "== engine tests under the sanitizers"
"$build/tests/check/ordano_check_tests" --gtest_brief=1 || status=1

echo "== reading in parts and ahead under the thread sanitizer"
# The scan's own threads (parts of a large file side by side, decompressing ahead), in a folder
# of their own: the thread sanitizer does not mix with the others.
threads=${build}-thread
cmake -S "$here" -B "$threads" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer -g -O1" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DORDANO_BUILD_GUI=OFF -DORDANO_BUILD_BENCH=OFF >/dev/null
cmake --build "$threads" -j"$(nproc)" --target ordano_check_tests
TSAN_OPTIONS=halt_on_error=1 "$threads/tests/check/ordano_check_tests" --gtest_brief=1 \
  --gtest_filter='Parts.*:Files.*Parts*:Prefetch.*:Differential.ChecksGiveTheModelsOutcome' ||
  status=1

echo "== fuzzing the engine for ${seconds} s"
# The fuzzer adds what it finds to a working copy, never to the corpus in the repository.
work=$build/fuzz-corpus
mkdir -p "$work"
log=$build/fuzz.log
if (cd "$build" && "$build/tests/fuzz/ordano_engine_fuzz" -max_total_time="$seconds" -max_len=4096 \
  -timeout=10 -rss_limit_mb=1024 -print_final_stats=1 "$work" "$here/tests/fuzz/corpus") \
  >"$log" 2>&1; then
  grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)' "$log" || true
else
  tail -n 60 "$log"
  echo "fuzzing failed; the whole log is $log"
  status=1
fi
exit $status
