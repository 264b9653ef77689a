#!/usr/bin/env bash
# Installs what the build and the tests need, then builds and runs every test twice: a normal
# build, and a build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh test
jobs=$(nproc)

# A build folder from before a pull can miss the moc step of a newly added header; building
# again after dropping the generated moc files repairs that.
build() {
    cmake --build "$1" -j "$jobs" || { find "$1" -name '*_autogen' -type d -prune -exec rm -rf {} +; cmake --build "$1" -j "$jobs"; }
}

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
build build-test
QT_QPA_PLATFORM=offscreen ctest --test-dir build-test --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNYVORA_SANITIZE=ON -DNYVORA_BENCH=OFF
build build-asan
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    QT_QPA_PLATFORM=offscreen ctest --test-dir build-asan --output-on-failure -j "$jobs"
