#!/usr/bin/env bash
# Installs what Nyvora needs, builds it with its installation folder and starts it with the
# sample model. Without a display it runs headless, with the web status service.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh build
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DNYVORA_BENCH=OFF
cmake --build build-release --target nyvora stage || {
    # A build folder from before a pull can miss the moc step of a newly added header.
    find build-release -name '*_autogen' -type d -prune -exec rm -rf {} +
    cmake --build build-release --target nyvora stage
}
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec build-release/dist/bin/nyvora "$@"
else
    echo "No display: starting headless (Ctrl+C stops it)."
    exec build-release/dist/bin/nyvora --headless "$@"
fi
