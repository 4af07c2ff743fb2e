#!/usr/bin/env bash
# `make fuzz`: builds the libFuzzer harnesses (fuzz/fuzz_<name>.cpp) with clang and runs
# each for a few seconds on a copy of its seeds (fuzz/corpus/<name>/). Fails when a harness
# crashes, leaks, trips a sanitizer, runs out of memory or time on one input; the input is
# kept in build-fuzz/fuzz/artifacts/<name>/ to be turned into a test fixture.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${FUZZ_DIR:-build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-8}
JOBS=${JOBS:-4}

if ! command -v clang >/dev/null 2>&1 || ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang is not installed, the fuzz harnesses are skipped (tools/install-deps.sh installs it)"
  exit 0
fi

if [ ! -f "$BUILD/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTREL_FUZZ=ON -DVANTREL_TESTS=OFF -DVANTREL_BENCH=OFF >"$BUILD.configure.log" 2>&1 ||
    { cat "$BUILD.configure.log"; exit 1; }
fi
cmake --build "$BUILD" -j "$JOBS" --target fuzz_harnesses

shopt -s nullglob
harnesses=(fuzz/fuzz_*.cpp)
if [ ${#harnesses[@]} -eq 0 ]; then
  echo "fuzz: no harnesses in fuzz/"
  exit 0
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
export ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}

failed=0
for src in "${harnesses[@]}"; do
  name=$(basename "$src" .cpp)
  exe="$BUILD/fuzz/$name"
  name=${name#fuzz_}
  work="$BUILD/fuzz/work/$name"
  artifacts="$BUILD/fuzz/artifacts/$name"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$artifacts"
  if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$work/corpus/"; fi
  # Inputs are kept small (a texture header, a shader, a table): large ones only slow the
  # search down. rss and malloc limits turn an input that asks for gigabytes into a failure.
  if "$exe" -max_total_time="$SECONDS_EACH" -max_len=16384 -timeout=10 -rss_limit_mb=1024 \
      -malloc_limit_mb=512 -artifact_prefix="$artifacts/" -print_final_stats=1 \
      "$work/corpus" >"$work/log" 2>&1; then
    echo "fuzz: $name: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/log" | grep -o '[0-9]*$') runs, no fault"
  else
    echo "fuzz: $name FAILED (input kept in $artifacts/):"
    tail -n 40 "$work/log"
    failed=1
  fi
done
exit $failed
