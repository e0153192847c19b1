#!/usr/bin/env bash
# Builds Levelmap and runs every test: the Release build with all tests, then
# the core and its tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, which fail on any report.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh tests

jobs=$(nproc 2>/dev/null || echo 2)
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}

echo "== Release build and tests"
# Everything on, also in a build folder that scripts/run.sh configured for
# the window alone.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLEVELMAP_BUILD_TESTS=ON \
    -DLEVELMAP_BUILD_BENCH=ON -DLEVELMAP_BUILD_PYTHON=ON -DLEVELMAP_BUILD_R=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

echo "== Sanitizer build (ASan + UBSan) of the core and its tests"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLEVELMAP_SANITIZE=ON -DLEVELMAP_BUILD_APP=OFF -DLEVELMAP_BUILD_BENCH=OFF
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

echo "== Fuzzing the loader and a Calculate run for 60 s (clang, libFuzzer + ASan + UBSan)"
if command -v clang++ >/dev/null 2>&1; then
    cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ -DLEVELMAP_FUZZ=ON -DLEVELMAP_BUILD_APP=OFF \
        -DLEVELMAP_BUILD_BENCH=OFF -DLEVELMAP_BUILD_TESTS=OFF
    cmake --build build/fuzz -j "$jobs" --target levelmap_fuzz_load
    # New inputs go to a scratch folder; the seed corpus stays as committed.
    fuzzwork=$(mktemp -d)
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        build/fuzz/fuzz/levelmap_fuzz_load -max_total_time=60 -print_final_stats=1 \
        -artifact_prefix="$fuzzwork/" "$fuzzwork" fuzz/corpus
    rm -rf "$fuzzwork"
else
    echo "clang++ not found (scripts/setup.sh installs it): the fuzz run is skipped"
fi
