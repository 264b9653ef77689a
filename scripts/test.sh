#!/usr/bin/env bash
# Installs what the build and the tests need, then builds and runs every test twice: a normal
# build, and a build with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer.
# The tests run inside a network namespace of their own with only lo up, so nothing they send
# can reach another machine; a skipped case fails its test (NYVORA_SKIPS_FAIL).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh test
jobs=$(nproc)
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# A build folder from before a pull can miss the moc step of a newly added header; building
# again after dropping the generated moc files repairs that.
build() {
    cmake --build "$1" -j "$jobs" || { find "$1" -name '*_autogen' -type d -prune -exec rm -rf {} +; cmake --build "$1" -j "$jobs"; }
}

# The runtime folder Qt wants for the test programs: one for this run, removed at its end.
runtime=$($sudo mktemp -d)
trap '$sudo rm -rf "$runtime"' EXIT

# CTest in a private network namespace (only lo, up) and a private mount namespace. The tests
# that make namespaces of their own (ip netns add) make them from in there; their names live on
# a tmpfs over /run/netns that only this mount namespace sees, so they vanish with it.
private_ctest() {
    $sudo mkdir -p /run/netns
    $sudo unshare --net --mount --propagation private -- bash -c '
        set -e
        ip link set lo up
        mount -t tmpfs -o mode=0755 nyvora-netns /run/netns
        exec "$@"' private-ctest env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$runtime" ctest "$@"
}

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNYVORA_SKIPS_FAIL=ON
build build-test
private_ctest --test-dir build-test --output-on-failure --schedule-random -j "$jobs"

# The fuzz targets built as libFuzzer programs with clang, each replaying its seed corpus once,
# so neither the clang build nor a target can rot unseen. Only the targets and the libraries
# they link are built.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNYVORA_FUZZ=ON \
    -DNYVORA_BENCH=OFF
cmake --build build-fuzz -j "$jobs" --target fuzz_targets
private_ctest --test-dir build-fuzz --output-on-failure -L fuzz -j "$jobs"

# The sanitizer options (leak checking on, its suppressions) come with each test from CTest.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNYVORA_SANITIZE=ON -DNYVORA_BENCH=OFF \
    -DNYVORA_SKIPS_FAIL=ON
build build-asan
private_ctest --test-dir build-asan --output-on-failure --schedule-random -j "$jobs"
