#!/usr/bin/env bash
# Monitoring a generated model file at scale. For each N (default 100,000, 300,000 and
# 1,000,000): bench/gen_scale_model.py writes a model of N nodes with one Ping interface each in
# N/100 networks on distinct addresses in 127.0.0.0/8; bench_MonitorScaleFile loads it in a
# network namespace of its own (only loopback up, raw ICMP socket) and prints the time from the
# start of the load until the first echo request, resident memory while monitoring, per pass
# (three of 60 s) the CPU time, requests sent, replies matched and requests sent more than 10 ms
# after their moment with the latest, the writing of pass 1's log records (N records UNKNOWN to
# UP) as pass 2 starts, and GET /metrics plain and gzip-compressed.
# Beside the 100,000 run, each in a namespace of its own (a raw socket sees every ping of its
# namespace, so sharing one would make each read the other's replies): fping sending 100,000
# echoes over the same 55 s probe span (-c 100 to 1,000 loopback targets, -p 550 ms per target,
# -i 0.55 ms between sends), its CPU from /usr/bin/time and the ratio to each pass; nginx serving
# the plain metrics body as a static file (curl, median of 3) and the ratio.
# Then 1,022 services at 60 s beside "fping -l -p 60000" on 1,022 targets for the same three
# minutes, each in its own namespace at the same time: CPU per pass and the ratio.
# With -r RUNS every N is run RUNS times and each figure printed as the median of the runs with
# the load average (1 minute) of each run; the summary lines start with "=".
# Usage: bench/monitor_scale.sh [-r RUNS] [-b build folder] [N ...]
set -euo pipefail
runs=1
build=build
while getopts "r:b:" opt; do
    case $opt in
    r) runs=$OPTARG ;;
    b) build=$OPTARG ;;
    *) echo "usage: $0 [-r RUNS] [-b build folder] [N ...]" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 300000 1000000)
top=$(cd "$(dirname "$0")/.." && pwd)
bench=$top/$build/bench/bench_MonitorScaleFile
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
load() { cut -d' ' -f1 /proc/loadavg; }
# The median of the numbers given (the middle one, or the lower middle of an even count).
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { echo "scale=2; $1 / $2" | bc; }
# field FILE SED-EXPRESSION: the first match of the expression's group in the file.
field() { sed -n "$2" "$1" | head -1; }
echo "load average $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores, $(free -g | awk '/^Mem/ { print $7 }') GB available; $runs run(s) each"

fping100k() { # $1: output file of the fping run
    for i in $(seq 0 999); do echo "127.0.$((i / 250)).$((i % 250 + 1))"; done > "$work/targets"
    unshare --net sh -c "ip link set lo up; /usr/bin/time -f 'CPU %U %S' fping -q -c 100 -p 550 -i 0.55 < '$work/targets'" \
        > /dev/null 2> "$1" || true
    awk '/^CPU/ { print $2 + $3 }' "$1"
}

nginx_median() { # $1: the folder with the file "metrics"
    cat > "$work/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1; pid $work/nginx.pid; error_log $work/error.log;
events {}
http { access_log off; default_type text/plain; server { listen 127.0.0.1:8080; root $1; } }
CONF
    unshare --net sh -c "ip link set lo up; nginx -c '$work/nginx.conf' -p '$work' & pid=\$!; sleep 1;
        for r in 1 2 3; do curl -s -o /dev/null -w '%{time_total}\n' http://127.0.0.1:8080/metrics; done; kill \$pid" \
        > "$work/nginx.out"
    sort -g "$work/nginx.out" | sed -n 2p
}

for n in "${sizes[@]}"; do
    echo "== $n nodes"
    python3 "$top/bench/gen_scale_model.py" "$n" "$work/scale.mdl"
    echo "model file $(($(stat -c %s "$work/scale.mdl") / 1048576)) MiB"
    declare -a first rss cpu1 cpu2 cpu3 late1 late2 late3 worst1 worst2 worst3 match1 match2 match3 sent1 sent2 sent3 logs fp metr loads
    first=() rss=() cpu1=() cpu2=() cpu3=() late1=() late2=() late3=() worst1=() worst2=() worst3=() match1=() match2=() match3=()
    sent1=() sent2=() sent3=() logs=() fp=() metr=() loads=()
    for run in $(seq 1 "$runs"); do
        out=$work/nyvora.$run.out
        body=""
        [ "$n" != 100000 ] || body=$work/metrics.txt # the body nginx serves beside it
        unshare --net sh -c "ip link set lo up; '$bench' '$work/scale.mdl' $body" \
            2> "$work/bench.err" | tee "$out"
        loads+=("$(load)")
        first+=("$(field "$out" 's/.*first echo request \([0-9.]*\) s after.*/\1/p')")
        rss+=("$(field "$out" 's/^resident memory while monitoring (pass 2): \([0-9]*\) MiB.*/\1/p')")
        for p in 1 2 3; do
            line=$(grep "^pass $p:" "$out")
            eval "cpu$p+=(\"$(echo "$line" | sed -n 's/.*CPU \([0-9.]*\) s.*/\1/p')\")"
            eval "sent$p+=(\"$(echo "$line" | sed -n 's/.* sent \([0-9]*\), matched.*/\1/p')\")"
            eval "match$p+=(\"$(echo "$line" | sed -n 's/.*matched \([0-9]*\),.*/\1/p')\")"
            eval "late$p+=(\"$(echo "$line" | sed -n 's/.*10 ms late \([0-9]*\),.*/\1/p')\")"
            eval "worst$p+=(\"$(echo "$line" | sed -n 's/.*the latest \(-*[0-9.]*\) ms.*/\1/p')\")"
        done
        logs+=("$(field "$out" 's/^log: \([0-9]*\) records.*/\1/p')")
        metr+=("$(field "$out" 's/^GET \/metrics plain: median \([0-9.]*\) s.*/\1/p')")
        if [ "$n" = 100000 ]; then
            f=$(fping100k "$work/fping.$run.err")
            echo "fping 100,000 echoes over 55 s in its own namespace: CPU $f s (load average $(load))"
            fp+=("$f")
        fi
    done
    l="load averages ${loads[*]}"
    echo "= $n: load until the first probe: median $(median "${first[@]}") s (runs ${first[*]}; $l)"
    echo "= $n: resident memory while monitoring: median $(median "${rss[@]}") MiB, $(ratio "$(median "${rss[@]}") * 1024" "$n") KB per service (runs ${rss[*]}; $l)"
    for p in 1 2 3; do
        eval "c=(\"\${cpu$p[@]}\"); s=(\"\${sent$p[@]}\"); m=(\"\${match$p[@]}\")"
        echo "= $n: pass $p: CPU median $(median "${c[@]}") s per 60 s pass; replies matched median $(median "${m[@]}") of $(median "${s[@]}") sent (runs CPU ${c[*]}, matched ${m[*]} of ${s[*]}; $l)"
    done
    for p in 1 2 3; do
        eval "k=(\"\${late$p[@]}\"); w=(\"\${worst$p[@]}\")"
        echo "= $n: pass $p: probes sent more than 10 ms after their moment: median $(median "${k[@]}"), the latest median $(median "${w[@]}") ms after its moment (runs ${k[*]}; latest ${w[*]} ms; $l)"
    done
    echo "= $n: log: pass 1's records written as pass 2 started: median $(median "${logs[@]}") records, pass 2 late probes above (runs ${logs[*]})"
    if [ "$n" = 100000 ]; then
        f=$(median "${fp[@]}")
        echo "= $n: fping 100,000 echoes, CPU median $f s (runs ${fp[*]}); ratio pass 1 $(ratio "$(median "${cpu1[@]}")" "$f")x, pass 2 $(ratio "$(median "${cpu2[@]}")" "$f")x, pass 3 $(ratio "$(median "${cpu3[@]}")" "$f")x ($l)"
        mkdir -p "$work/www"
        mv "$work/metrics.txt" "$work/www/metrics"
        ng=$(nginx_median "$work/www")
        echo "= $n: GET /metrics median $(median "${metr[@]}") s (runs ${metr[*]}); nginx, the same $(stat -c %s "$work/www/metrics") bytes as a static file: median $ng s of 3; ratio $(ratio "$(median "${metr[@]}")" "$ng")x (load average $(load))"
    fi
    rm -f "$work/metrics.txt"
done

# 1,022 services at 60 s beside fping -l -p 60000, at the same time, each in its own namespace.
echo "== 1022 nodes beside fping -l -p 60000"
python3 "$top/bench/gen_scale_model.py" 1022 "$work/small.mdl"
for i in $(seq 0 1021); do echo "127.1.$((i / 250)).$((i % 250 + 1))"; done > "$work/targets1022"
ours=() theirs=() loads=()
for run in $(seq 1 "$runs"); do
    unshare --net sh -c "ip link set lo up; '$bench' '$work/small.mdl'" > "$work/small.$run.out" 2> "$work/small.err" &
    pid=$!
    # As long as the three passes (the load of 1,022 nodes takes well under a second).
    unshare --net sh -c "ip link set lo up; /usr/bin/time -f 'CPU %U %S' timeout -s INT 181 fping -l -q -p 60000 < '$work/targets1022'" \
        > /dev/null 2> "$work/fpingl.$run.err" || true
    wait $pid
    grep '^pass' "$work/small.$run.out"
    o=$(grep '^pass [23]:' "$work/small.$run.out" | sed -n 's/.*CPU \([0-9.]*\) s.*/\1/p' | awk '{ s += $1 } END { printf "%.3f", s / NR }')
    t=$(awk '/^CPU/ { printf "%.3f", ($2 + $3) / 3 }' "$work/fpingl.$run.err")
    echo "run $run: ours $o s CPU per pass (passes 2 and 3), fping -l $t s CPU per 60 s (load average $(load))"
    ours+=("$o") theirs+=("$t") loads+=("$(load)")
done
o=$(median "${ours[@]}") t=$(median "${theirs[@]}")
echo "= 1022: CPU per 60 s pass median $o s, fping -l -p 60000 median $t s per 60 s; ratio $(ratio "$o" "$t")x (runs ours ${ours[*]}, fping ${theirs[*]}; load averages ${loads[*]})"
