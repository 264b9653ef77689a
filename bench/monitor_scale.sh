#!/usr/bin/env bash
# Monitoring a generated model file at scale. For each N (default 100,000 and 300,000):
# bench/gen_scale_model.py writes a model of N nodes with one Ping interface each in N/100
# networks on distinct addresses in 127.0.0.0/8; bench_MonitorScaleFile loads it in a network
# namespace of its own (only loopback up, raw ICMP socket) and prints the time from the start of
# the load until the first echo request, resident memory while monitoring, per pass (three of
# 60 s) the CPU time, requests sent, replies matched and requests sent more than 10 ms after
# their moment, and GET /metrics plain and gzip-compressed (median of 3).
# Beside the 100,000 run, in the same run and each in a namespace of its own: fping sending
# 100,000 echoes over the same 55 s probe span (-c 100 to 1,000 loopback targets, -p 550 ms per
# target, -i 0.55 ms between sends), its CPU from /usr/bin/time and the ratios to passes 1 and 2;
# and nginx serving the plain metrics body as a static file (median of 3 by curl) with the ratio.
# Usage: bench/monitor_scale.sh [build folder] [N ...]   (default: build 100000 300000)
set -euo pipefail
build=${1:-build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 300000)
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "load average $(load), $(nproc) cores"
for n in "${sizes[@]}"; do
    echo "== $n nodes"
    python3 "$top/bench/gen_scale_model.py" "$n" "$work/scale.mdl"
    echo "model file $(($(stat -c %s "$work/scale.mdl") / 1048576)) MiB"
    unshare --net sh -c "ip link set lo up; '$top/$build/bench/bench_MonitorScaleFile' '$work/scale.mdl' '$work/metrics.txt'" \
        2> "$work/bench.err" | tee "$work/nyvora.out"
    [ "$n" = 100000 ] || continue
    for i in $(seq 0 999); do echo "127.0.$((i / 250)).$((i % 250 + 1))"; done > "$work/targets"
    unshare --net sh -c "ip link set lo up; /usr/bin/time -f 'CPU %U %S' fping -q -c 100 -p 550 -i 0.55 < '$work/targets'" \
        > /dev/null 2> "$work/fping.err" || true
    fp=$(awk '/^CPU/ { print $2 + $3 }' "$work/fping.err")
    p1=$(sed -n 's/^pass 1: .*CPU \([0-9.]*\) s.*/\1/p' "$work/nyvora.out")
    p2=$(sed -n 's/^pass 2: .*CPU \([0-9.]*\) s.*/\1/p' "$work/nyvora.out")
    echo "fping 100,000 echoes: CPU $fp s; ratio pass 1 $(echo "scale=2; $p1 / $fp" | bc)x, pass 2 $(echo "scale=2; $p2 / $fp" | bc)x (load average $(load))"
    mkdir -p "$work/www"
    mv "$work/metrics.txt" "$work/www/metrics"
    cat > "$work/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1; pid $work/nginx.pid; error_log $work/error.log;
events {}
http { access_log off; default_type text/plain; server { listen 127.0.0.1:8080; root $work/www; } }
CONF
    unshare --net sh -c "ip link set lo up; nginx -c '$work/nginx.conf' -p '$work' & pid=\$!; sleep 1;
        for r in 1 2 3; do curl -s -o /dev/null -w '%{time_total}\n' http://127.0.0.1:8080/metrics; done; kill \$pid" \
        > "$work/nginx.out"
    ng=$(sort -n "$work/nginx.out" | sed -n 2p)
    ours=$(sed -n 's/^GET \/metrics plain: median \([0-9.]*\) s.*/\1/p' "$work/nyvora.out")
    echo "nginx, the same $(stat -c %s "$work/www/metrics") bytes as a static file: median $ng s of 3; ratio $(echo "scale=2; $ours / $ng" | bc)x (load average $(load))"
done
