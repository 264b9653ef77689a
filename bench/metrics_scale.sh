#!/usr/bin/env bash
# GET /metrics of a generated model file of N nodes (default 100,000: one Ping service each)
# beside nginx serving the same bytes as a static file, each in a network namespace of its own
# and fetched by the same curl, one request of ours then one of nginx's, so both meet the same
# load: plain, and with "Accept-Encoding: gzip" (which Prometheus sends), nginx then compressing
# the file itself with gzip on at its default level 1. Medians of RUNS (default 3) with the load
# average of each run, the ratios, and Prometheus' promtool on both answers (the compressed one
# decoded, and checked to be the plain one byte for byte).
# Usage: bench/metrics_scale.sh [build folder] [N] [RUNS]   (default: build 100000 3)
set -euo pipefail
build=${1:-build}
n=${2:-100000}
runs=${3:-3}
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
nginx_pid=
trap '[ -n "$nginx_pid" ] && kill "$nginx_pid" 2> /dev/null; rm -rf "$work"' EXIT
load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "load average $(load), $(nproc) cores"
python3 "$top/bench/gen_scale_model.py" "$n" "$work/scale.mdl"
mkdir -p "$work/www"
cat > "$work/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1; pid $work/nginx.pid; error_log $work/error.log;
events {}
http { access_log off; sendfile on; default_type text/plain;
       gzip on; gzip_comp_level 1; gzip_types text/plain; gzip_min_length 0;
       server { listen 127.0.0.1:8080; root $work/www; } }
CONF
# nginx in a namespace of its own: unshare and sh hand their process on to it.
unshare --net sh -c "ip link set lo up; exec nginx -c '$work/nginx.conf' -p '$work'" &
nginx_pid=$!
for _ in $(seq 50); do
    nsenter --net=/proc/$nginx_pid/ns/net curl -s -o /dev/null http://127.0.0.1:8080/ 2> /dev/null && break
    sleep 0.1
done
# The first plain answer becomes nginx's file; the bodies of the first timed answers go to
# plain and gzip.
unshare --net sh -c "ip link set lo up; NYVORA_PEER_NETNS=/proc/$nginx_pid/ns/net NYVORA_PEER_URL=http://127.0.0.1:8080/metrics \
    NYVORA_PEER_FILE='$work/www/metrics' '$top/$build/bench/bench_MetricsPage' '$work/scale.mdl' '$runs' '$work/plain' '$work/gzip'" \
    2> "$work/bench.err" | tee "$work/nyvora.out"
gunzip -c < "$work/gzip" > "$work/unzipped"
# The answers differ only in the count of requests received, which counts each of them.
for kind in plain unzipped; do grep -v "^nyvora_web_requests_total " "$work/$kind" > "$work/$kind.cmp"; done
grep -v "^nyvora_web_requests_total " "$work/www/metrics" > "$work/static.cmp"
cmp "$work/plain.cmp" "$work/unzipped.cmp" && echo "the gzip answer decoded is the plain answer, byte for byte (but for nyvora_web_requests_total)"
cmp "$work/plain.cmp" "$work/static.cmp" && echo "nginx's file is the plain answer, byte for byte (but for nyvora_web_requests_total), $(stat -c %s "$work/www/metrics") bytes"
for kind in plain unzipped; do
    # promtool holds what it parses: on a shared machine a text of gigabytes makes it run out of
    # memory (it was killed on the 2.6 GB answer of 1,000,000 services).
    if [ "$(stat -c %s "$work/$kind")" -gt $((1024 * 1024 * 1024)) ]; then
        echo "promtool check metrics ($kind): not run, the answer is larger than 1 GiB"
        continue
    fi
    rc=0
    promtool check metrics < "$work/$kind" > "$work/promtool.out" 2>&1 || rc=$?
    echo "promtool check metrics ($kind): exit $rc, $(wc -l < "$work/promtool.out") lines of findings $(head -c 300 "$work/promtool.out")"
done
echo "load average $(load)"
