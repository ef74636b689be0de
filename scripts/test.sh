#!/usr/bin/env bash
# Installs what is missing, checks the format of the C++ files, then builds and runs every test: a
# Release build with assertions, an AddressSanitizer + UndefinedBehaviorSanitizer build, a
# ThreadSanitizer build of the threaded tests, and the fuzz targets for a bounded time. The desktop
# tests run under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
jobs=$(nproc)
status=0

run_ctest() {
    local dir=$1
    shift
    (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@") || status=1
}

with_display() {
    if [ -n "${DISPLAY:-}" ] && [ -z "${CI:-}" ]; then
        "$@"
    else
        xvfb-run -a -s "-screen 0 1024x768x24" "$@"
    fi
}

echo "== Format"
bash "$root/scripts/check-format.sh" || status=1

echo "== Release build with assertions"
bash "$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release
run_ctest "$root/build/release" -LE 'desktop'
with_display bash -c "cd '$root/build/release' && ctest --output-on-failure -L desktop" || status=1

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
bash "$root/scripts/build.sh" "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug \
    -DTESSRA_SANITIZE=address,undefined -DCMAKE_CXX_FLAGS=-O1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest "$root/build/asan" -LE 'desktop|benchmark'

echo "== ThreadSanitizer build of the threaded tests"
bash "$root/scripts/build.sh" "$root/build/tsan" -DCMAKE_BUILD_TYPE=Debug \
    -DTESSRA_SANITIZE=thread -DCMAKE_CXX_FLAGS=-O1 -DTESSRA_BENCH=OFF \
    "-DTESSRA_TEST_FOLDERS=platform;framework;sound;movie"
TSAN_OPTIONS=halt_on_error=1 run_ctest "$root/build/tsan" -LE 'desktop|conformance'

echo "== Fuzz targets"
bash "$root/scripts/build.sh" "$root/build/fuzz" -DCMAKE_BUILD_TYPE=Debug -DTESSRA_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_CXX_FLAGS=-O1
run_ctest "$root/build/fuzz" -L fuzz

exit $status
