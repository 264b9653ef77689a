#!/usr/bin/env python3
"""The headless program's figures, medians of 3 runs with the load average:
  - widgets alive 6 s after start of `nyvora --headless` on the sample model (needs the
    count_widgets module of bench/, preloaded);
  - start-up to the first HTTP 200 of that run (the sample model serves on 127.0.0.1:8080),
    beside the time `nyvora --version` takes;
  - resident memory per monitored service of a headless run of a generated model
    (gen_model.py: 200,000 nodes with one Ping interface each in 2,000 networks), after the
    model is loaded and the first monitoring pass has run.
Run it inside a network namespace of its own with only lo up, as the generated model's probes go
to 127.0.0.0/8 and the web service binds port 8080:
  unshare --net sh -c 'ip link set lo up; bench/headless_figures.py [build] [widgets|start|memory ...]'
"""
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(TOP, sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1] in ("widgets", "start", "memory") else "build")
WHAT = [a for a in sys.argv[1:] if a in ("widgets", "start", "memory")] or ["widgets", "start", "memory"]
NODES = int(os.environ.get("NODES", "200000"))
NETWORKS = int(os.environ.get("NETWORKS", "2000"))


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def install(work):
    """A copy of the staged installation folder, so the runs' logs and settings stay in work."""
    dist = os.path.join(work, "dist")
    shutil.copytree(os.path.join(BUILD, "dist"), dist)
    env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_RUNTIME_DIR=work)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return dist, env


def stop(p):
    p.send_signal(signal.SIGTERM)
    try:
        p.wait(60)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


def widgets(dist, env):
    counts = []
    for _ in range(3):
        e = dict(env, LD_PRELOAD=os.path.join(BUILD, "bench", "libcount_widgets.so"))
        p = subprocess.Popen([os.path.join(dist, "bin", "nyvora"), "--headless",
                              os.path.join(dist, "Models", "Sample1.mdl")],
                             env=e, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        time.sleep(7)
        stop(p)
        err = p.stderr.read()
        line = [l for l in err.splitlines() if l.startswith("widgets alive:")]
        counts.append(int(line[0].split()[2]) if line else -1)
        last = err
    print(f"widgets alive 6 s after start: median {statistics.median(counts)} of {counts} (load {load()})")
    print("\n".join(l for l in last.splitlines() if l.startswith("  ")))


def first_200(port=8080, limit=30.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
                s.sendall(b"GET / HTTP/1.0\r\n\r\n")
                head = s.recv(64)
                if head.startswith(b"HTTP/1.0 200") or head.startswith(b"HTTP/1.1 200"):
                    return True
        except OSError:
            pass
        time.sleep(0.0005)
    return False


def start(dist, env):
    nyvora = os.path.join(dist, "bin", "nyvora")
    runs, version = [], []
    for _ in range(3):
        t = time.perf_counter()
        subprocess.run([nyvora, "--version"], env=env, stdout=subprocess.DEVNULL, check=True)
        version.append((time.perf_counter() - t) * 1000)
        t = time.perf_counter()
        p = subprocess.Popen([nyvora, "--headless", os.path.join(dist, "Models", "Sample1.mdl")], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ok = first_200()
        runs.append((time.perf_counter() - t) * 1000 if ok else float("nan"))
        stop(p)
    m, v = statistics.median(runs), statistics.median(version)
    print(f"start-up to first HTTP 200: median {m:.0f} ms of {[round(r) for r in runs]}; "
          f"--version {v:.0f} ms ({m / v:.1f}x) (load {load()})")


def status(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for l in f:
            if l.startswith(field):
                return int(l.split()[1])
    return -1


def memory(dist, env):
    model = os.path.join(dist, "Models", "Generated.mdl")
    subprocess.run([sys.executable, os.path.join(TOP, "bench", "gen_model.py"), model, str(NODES), str(NETWORKS)],
                   check=True)
    rss, peak, loads = [], [], []
    for _ in range(int(os.environ.get("MEMORY_RUNS", "3"))):
        # Each run starts with no log: the records of the runs before (200,000 per pass) would be
        # read into the log's index and counted as this run's.
        for name in os.listdir(os.path.join(dist, "Models")):
            if name.endswith(".log"):
                os.remove(os.path.join(dist, "Models", name))
        t = time.perf_counter()
        p = subprocess.Popen([os.path.join(dist, "bin", "nyvora"), "--headless", model], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Loaded: the resident size has grown by less than 0.1 % (or 1 MiB) per half second for 3 s. Then one monitoring pass (60 s).
        last, still = -1, 0
        while still < 6:
            time.sleep(0.5)
            now = status(p.pid, "VmRSS:")
            still = still + 1 if abs(now - last) < max(1024, last // 1000) else 0
            last = now
        loads.append(time.perf_counter() - t - 3)
        time.sleep(65)
        rss.append(status(p.pid, "VmRSS:"))
        peak.append(status(p.pid, "VmHWM:"))
        stop(p)
    r, h = statistics.median(rss), statistics.median(peak)
    print(f"memory, {NODES} services in {NETWORKS} networks: resident {r / 1024:.0f} MiB, "
          f"{r * 1024 / NODES / 1024:.2f} KiB per service (peak {h / 1024:.0f} MiB; load ~{statistics.median(loads):.0f} s)"
          f" median of {len(rss)} (load {load()})")


def main():
    work = tempfile.mkdtemp(prefix="nyvora-figures-")
    try:
        dist, env = install(work)
        for w in WHAT:
            {"widgets": widgets, "start": start, "memory": memory}[w](dist, env)
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()
