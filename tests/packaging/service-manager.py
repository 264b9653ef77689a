#!/usr/bin/python3
# The package test's service manager: the part of systemctl that the maintainer scripts and
# deb-systemd-invoke use, for a throwaway root where systemd itself does not run. "start" runs
# the unit's ExecStart as systemd would: as the unit's user and group with its ambient
# capabilities and bounding set, no new privileges, its umask, working and state folder, the
# Environment= and EnvironmentFile= values, ${VAR} expanded, and standard output and error on
# one stream that JOURNAL_STREAM names (the journal here is a file per start).
#
# State lives in /run/service-manager/UNIT/: pid (while running), exit (the exit code, or
# "signal N"), starts (one line per start) and journal.N (the output of start N).
import os
import pwd
import grp
import re
import shlex
import signal
import sys
import time

STATE = "/run/service-manager"
UNITS = ["/etc/systemd/system", "/lib/systemd/system"]


def unit_file(unit):
    for folder in UNITS:
        path = os.path.join(folder, unit)
        if os.path.isfile(path):
            return path
    raise SystemExit("service-manager: no unit " + unit)


def parse_unit(path):
    service = {}
    section = None
    with open(path) as f:
        for raw in f:
            line = raw.strip()
            if not line or line[0] in "#;":
                continue
            if line.startswith("["):
                section = line
                continue
            if section != "[Service]" or "=" not in line:
                continue
            key, value = line.split("=", 1)
            service.setdefault(key.strip(), []).append(value.strip())
    return service


def read_environment_file(path, env):
    optional = path.startswith("-")
    path = path.lstrip("-")
    if not os.path.exists(path):
        if optional:
            return
        raise SystemExit("service-manager: no environment file " + path)
    with open(path) as f:
        for raw in f:
            line = raw.strip()
            if not line or line[0] in "#;" or "=" not in line:
                continue
            key, value = line.split("=", 1)
            env[key.strip()] = " ".join(shlex.split(value))


def state_dir(unit):
    folder = os.path.join(STATE, unit)
    os.makedirs(folder, exist_ok=True)
    return folder


def running_pid(unit):
    try:
        with open(os.path.join(state_dir(unit), "pid")) as f:
            pid = int(f.read())
        os.kill(pid, 0)
        return pid
    except (OSError, ValueError):
        return None


def start(unit):
    if running_pid(unit):
        return 0
    service = parse_unit(unit_file(unit))
    user = service.get("User", ["root"])[-1]
    group = service.get("Group", [grp.getgrgid(pwd.getpwnam(user).pw_gid).gr_name])[-1]
    pw = pwd.getpwnam(user)
    env = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "USER": user,
           "LOGNAME": user, "HOME": pw.pw_dir, "SHELL": pw.pw_shell}
    for assignment in service.get("Environment", []):
        for word in shlex.split(assignment):
            key, value = word.split("=", 1)
            env[key] = value
    for path in service.get("EnvironmentFile", []):
        read_environment_file(path, env)
    for name in service.get("StateDirectory", []):
        folder = os.path.join("/var/lib", name)
        os.makedirs(folder, exist_ok=True)
        os.chown(folder, pw.pw_uid, grp.getgrnam(group).gr_gid)
        os.chmod(folder, int(service.get("StateDirectoryMode", ["0755"])[-1], 8))
    # ${VAR} is one word, $VAR is split at blanks, as systemd.service(5) describes.
    command = []
    for word in shlex.split(service["ExecStart"][-1]):
        whole = re.fullmatch(r"\$([A-Za-z_][A-Za-z0-9_]*)", word)
        if whole:
            command += env.get(whole.group(1), "").split()
        else:
            command.append(re.sub(r"\$\{([A-Za-z_][A-Za-z0-9_]*)\}", lambda m: env.get(m.group(1), ""), word))
    caps = [c.lower().replace("cap_", "") for c in " ".join(service.get("AmbientCapabilities", [])).split()]
    bounding = [c.lower().replace("cap_", "") for c in " ".join(service.get("CapabilityBoundingSet", [])).split()]
    setpriv = ["setpriv", "--reuid=" + user, "--regid=" + group, "--init-groups"]
    if caps:
        setpriv += ["--inh-caps=" + ",".join("+" + c for c in caps), "--ambient-caps=" + ",".join("+" + c for c in caps)]
    if bounding:
        setpriv += ["--bounding-set=-all," + ",".join("+" + c for c in bounding)]
    if service.get("NoNewPrivileges", ["no"])[-1] == "yes":
        setpriv += ["--no-new-privs"]
    folder = state_dir(unit)
    with open(os.path.join(folder, "starts"), "a") as f:
        f.write("start\n")
    with open(os.path.join(folder, "starts")) as f:
        number = len(f.readlines())
    journal = os.path.join(folder, "journal.%d" % number)
    for stale in ("exit", "pid"):
        if os.path.exists(os.path.join(folder, stale)):
            os.remove(os.path.join(folder, stale))
    if os.fork() == 0:
        # The supervisor: detached from the caller, it starts the service and records how it ended.
        os.setsid()
        # Nothing of the caller's stays open, so that a caller reading our output is not held.
        null = os.open("/dev/null", os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(null, fd)
        out = os.open(journal, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o640)
        st = os.fstat(out)
        env["JOURNAL_STREAM"] = "%d:%d" % (st.st_dev, st.st_ino)
        child = os.fork()
        if child == 0:
            os.dup2(out, 1)
            os.dup2(out, 2)
            os.umask(int(service.get("UMask", ["0022"])[-1], 8))
            os.chdir(service.get("WorkingDirectory", ["/"])[-1])
            os.execvpe(setpriv[0], setpriv + ["--"] + command, env)
        with open(os.path.join(folder, "pid.new"), "w") as f:
            f.write(str(child))
        os.rename(os.path.join(folder, "pid.new"), os.path.join(folder, "pid"))
        _, status = os.waitpid(child, 0)
        code = str(os.WEXITSTATUS(status)) if os.WIFEXITED(status) else "signal %d" % os.WTERMSIG(status)
        with open(os.path.join(folder, "exit.new"), "w") as f:
            f.write(code + "\n")
        os.remove(os.path.join(folder, "pid"))
        os.rename(os.path.join(folder, "exit.new"), os.path.join(folder, "exit"))
        os._exit(0)
    for _ in range(100):
        if os.path.exists(os.path.join(folder, "pid")) or os.path.exists(os.path.join(folder, "exit")):
            return 0
        time.sleep(0.05)
    return 1


def stop(unit):
    pid = running_pid(unit)
    if not pid:
        return 0
    service = parse_unit(unit_file(unit))
    kill = getattr(signal, service.get("KillSignal", ["SIGTERM"])[-1])
    os.kill(pid, kill)
    timeout = float(service.get("TimeoutStopSec", ["90"])[-1])
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(os.path.join(state_dir(unit), "exit")):
            return 0
        time.sleep(0.05)
    os.kill(pid, signal.SIGKILL)
    return 1


def is_enabled(unit):
    wanted = parse_unit_install(unit_file(unit))
    for target in wanted:
        if os.path.lexists(os.path.join("/etc/systemd/system", target + ".wants", unit)):
            print("enabled")
            return 0
    print("disabled")
    return 1


def parse_unit_install(path):
    targets = []
    section = None
    with open(path) as f:
        for raw in f:
            line = raw.strip()
            if line.startswith("["):
                section = line
            elif section == "[Install]" and line.startswith("WantedBy="):
                targets += line.split("=", 1)[1].split()
    return targets


def main(argv):
    words = [a for a in argv if not a.startswith("-")]
    quiet = "--quiet" in argv or "-q" in argv
    if not words:
        raise SystemExit("service-manager: no command")
    command, units = words[0], words[1:]
    if command == "daemon-reload":
        return 0
    code = 0
    for unit in units:
        if command == "start":
            code |= start(unit)
        elif command == "stop":
            code |= stop(unit)
        elif command == "restart":
            code |= stop(unit) or start(unit)
        elif command == "try-restart":
            if running_pid(unit):
                code |= stop(unit) or start(unit)
        elif command == "is-active":
            active = running_pid(unit) is not None
            if not quiet:
                print("active" if active else "inactive")
            code |= 0 if active else 3
        elif command == "is-enabled":
            code |= is_enabled(unit)
        else:
            raise SystemExit("service-manager: unknown command " + command)
    return code


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
