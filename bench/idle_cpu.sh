#!/usr/bin/env bash
# Idle cost of monitoring: 1,022 Ping services at a 60 s interval for a while (default 600 s),
# CPU seconds of nyvora --headless beside fping -l -p 60000 on the same 1,022 loopback targets,
# both running at the same time. Usage: bench/idle_cpu.sh [seconds] (from the build folder's
# parent; expects build/dist/bin/nyvora).
set -euo pipefail
secs=${1:-600}
top=$(cd "$(dirname "$0")/.." && pwd)
bin=${NYVORA:-$top/build/dist/bin/nyvora}
work=$(mktemp -d)
trap 'kill $npid $fpid 2>/dev/null || true; wait 2>/dev/null; rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]; nodes = 1022; per = 100; views = (nodes + per - 1) // per
L = ["[Properties]", "Application=Nyvora", "Version=1.5", "FileType=Model", "Interval=60000", "IcmpSelected=1",
     f"LogFile={work}/idle.log", "HttpEnabled=0", "[TcpServices]", "[TcpServiceCommandList]", "[UdpServices]",
     "[UdpServiceCommandList]", "[DefaultSelectedServices]", "[MailToAddresses]", "[MailContents]", "[Forms]"]
L += [f"Idle {v}\t0\t1\t0\t0" for v in range(views)]
L.append("[Nodes]")
L += [f"0\t36\tnode {n}\t{80 + (n % per % 10) * 64}\t{80 + (n % per // 10) * 120}\t32\t32\t{n // per}\tComputer.bmp" for n in range(nodes)]
L.append("[Segments]")
L += [f"0\t8\tlan\t127.0.0.0\t255.0.0.0\t80\t1300\t700\t6\t{v}" for v in range(views)]
L.append("[Connections]")
L += [f"{n // per}\t15\t-15\t" for n in range(nodes)]
L.append("[NodeInterfaces]")
L += [f"{n}\t{n}\t14\t32\t{n // per}\t5\t-15\tethernet\teth0\t\t127.0.{(n // 250)}.{n % 250 + 1}\t\t0\t1\t1\t1000\t32\t3\t0\t0\t0\t1\t\t\t\t1" for n in range(nodes)]
L.append("[SegmentInterfaces]")
L += [f"{n // per}\t{n}\t{(n % 10) * 64 + 14}\t0\t{n // per}" for n in range(nodes)]
L += ["[SelectedServices]", "[Comments]", "[CommentContents]", "[NodeMemo]", "[NodeMailToAddresses]", "[NodeMailContents]"]
open(f"{work}/idle.mdl", "w", newline="").write("\r\n".join(L) + "\r\n")
open(f"{work}/targets", "w").write("\n".join(f"127.0.{n // 250}.{n % 250 + 1}" for n in range(nodes)) + "\n")
PY
# CPU seconds of every thread of a process, from the scheduler's nanosecond counts.
cpu() { cat /proc/$1/task/*/schedstat | awk '{ t += $1 } END { printf "%.3f", t / 1e9 }'; }
XDG_CONFIG_HOME=$work/cfg "$bin" --headless "$work/idle.mdl" > "$work/nyvora.out" 2>&1 &
npid=$!
fping -l -p 60000 -q < "$work/targets" > /dev/null 2>&1 &
fpid=$!
sleep ${IDLE_SETTLE:-20} # the model loads; its cost is not part of the idle figure
n0=$(cpu $npid); f0=$(cpu $fpid)
sleep "$secs"
n1=$(cpu $npid); f1=$(cpu $fpid)
echo "idle ${secs}s, 1022 Ping services at 60 s:"
nc=$(echo "$n1 - $n0" | bc); fc=$(echo "$f1 - $f0" | bc)
echo "  nyvora CPU seconds: $nc"
echo "  fping  CPU seconds: $fc"
echo "  ratio: $(echo "scale=2; $nc / $fc" | bc)x (load average $(cut -d' ' -f1-3 /proc/loadavg))"
echo "  Ping UP records: $(grep -c $'\tPing\t.*\tUNKNOWN\tUP\t' "$work/idle.log" || true)"
