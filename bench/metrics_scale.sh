#!/usr/bin/env bash
# GET /metrics of a generated model file of N nodes (default 100,000: one Ping service each)
# beside nginx serving the same bytes as a static file, each in a network namespace of its own
# and fetched by the same curl: plain, and with "Accept-Encoding: gzip" (which Prometheus sends),
# nginx then compressing the file itself with gzip on at its default level 1. Medians of RUNS
# (default 3) with the load average, the ratios, and Prometheus' promtool on both answers (the
# compressed one decoded, and checked to be the plain one byte for byte).
# Usage: bench/metrics_scale.sh [build folder] [N] [RUNS]   (default: build 100000 3)
set -euo pipefail
build=${1:-build}
n=${2:-100000}
runs=${3:-3}
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
load() { cut -d' ' -f1-3 /proc/loadavg; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "load average $(load), $(nproc) cores"
python3 "$top/bench/gen_scale_model.py" "$n" "$work/scale.mdl"
unshare --net sh -c "ip link set lo up; '$top/$build/bench/bench_MetricsPage' '$work/scale.mdl' '$runs' '$work/plain' '$work/gzip'" \
    2> "$work/bench.err" | tee "$work/nyvora.out"
gunzip -c < "$work/gzip" > "$work/unzipped"
# The answers differ only in the count of requests received, which counts each of them.
grep -v "^nyvora_web_requests_total " "$work/plain" > "$work/plain.cmp"
grep -v "^nyvora_web_requests_total " "$work/unzipped" > "$work/unzipped.cmp"
cmp "$work/plain.cmp" "$work/unzipped.cmp" && echo "the gzip answer decoded is the plain answer, byte for byte (but for nyvora_web_requests_total)"
for kind in plain unzipped; do
    rc=0
    promtool check metrics < "$work/$kind" > "$work/promtool.out" 2>&1 || rc=$?
    echo "promtool check metrics ($kind): exit $rc, $(wc -l < "$work/promtool.out") lines of findings $(head -c 300 "$work/promtool.out")"
done
mkdir -p "$work/www"
cp "$work/plain" "$work/www/metrics"
cat > "$work/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1; pid $work/nginx.pid; error_log $work/error.log;
events {}
http { access_log off; sendfile on; default_type text/plain;
       gzip on; gzip_comp_level 1; gzip_types text/plain; gzip_min_length 0;
       server { listen 127.0.0.1:8080; root $work/www; } }
CONF
unshare --net sh -c "ip link set lo up; nginx -c '$work/nginx.conf' -p '$work' & pid=\$!; sleep 1;
    for r in \$(seq $runs); do curl -s -o /dev/null -w 'plain %{size_download} %{time_total}\n' http://127.0.0.1:8080/metrics; done;
    for r in \$(seq $runs); do curl -s -o /dev/null -H 'Accept-Encoding: gzip' -w 'gzip %{size_download} %{time_total}\n' http://127.0.0.1:8080/metrics; done;
    kill \$pid" > "$work/nginx.out"
for kind in plain gzip; do
    ng=$(awk -v k=$kind '$1 == k { print $3 }' "$work/nginx.out" | median)
    bytes=$(awk -v k=$kind '$1 == k { print $2 }' "$work/nginx.out" | head -1)
    ours=$(sed -n "s/^GET \/metrics $kind: median \([0-9.]*\) s.*/\1/p" "$work/nyvora.out")
    echo "nginx $kind, the same $(stat -c %s "$work/www/metrics") bytes as a static file: median $ng s of $runs, $bytes bytes sent; nyvora $ours s; ratio $(echo "scale=2; $ours / $ng" | bc)x (load average $(load))"
done
