#!/usr/bin/env bash
# One monitoring pass of many Ping services (bench_MonitorScale, default 100,000 at 60 s) beside
# fping sending as many echoes over the same 55 s probe span (-c 100 to 1,000 loopback targets,
# -p 550 ms per target, -i 0.55 ms between sends), each in a network namespace of its own with
# only loopback up. Prints the CPU of the first pass (every status changes) and of a second one
# (none does), fping's (from /usr/bin/time), and the ratios.
# Usage: bench/monitor_scale.sh [build folder] (default build).
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for i in $(seq 0 999); do echo "127.0.$((i / 250)).$((i % 250 + 1))"; done > "$work/targets"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
unshare --net sh -c "ip link set lo up; BENCH_SECOND_PASS=1 '$top/$build/bench/bench_MonitorScale'" | tee "$work/nyvora.out"
ny=$(sed -n 's/^pass: .*CPU \([0-9.]*\) s.*/\1/p' "$work/nyvora.out")
ny2=$(sed -n 's/^second pass: CPU \([0-9.]*\) s.*/\1/p' "$work/nyvora.out")
unshare --net sh -c "ip link set lo up; /usr/bin/time -f 'CPU %U %S' fping -q -c 100 -p 550 -i 0.55 < '$work/targets'" \
    > /dev/null 2> "$work/fping.err" || true
fp=$(awk '/^CPU/ { print $2 + $3 }' "$work/fping.err")
echo "fping 100,000 echoes: CPU $fp s"
echo "ratio, first pass (every status changes): $(echo "scale=2; $ny / $fp" | bc)x"
echo "ratio, second pass (no status changes): $(echo "scale=2; $ny2 / $fp" | bc)x (load average $(cut -d' ' -f1-3 /proc/loadavg))"
