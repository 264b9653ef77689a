#!/usr/bin/env bash
# The Debian package as an administrator lives with it, in a throwaway root: an overlay of this
# system's root (the writes go to a tmpfs) in a mount namespace of the test's own. The package
# installs; the unit's own ExecStart runs as its user with the unit's environment on an empty
# state folder (tests/packaging/service-manager.py stands in for systemd, which does not run
# here); the web page answers, the log grows, SIGTERM ends it with exit 0; an upgrade of a
# stopped service leaves it stopped, an upgrade of a running one starts the new version; removal
# stops it; purging removes its data and keeps its user.
#
# Usage: service-lifecycle.sh BUILD_FOLDER CPACK
set -euo pipefail
build=$1
cpack=$2
here=$(dirname "$(readlink -f "$0")")
if [ -z "${NYVORA_LIFECYCLE_NAMESPACE:-}" ]; then
    exec unshare --mount --propagation private env NYVORA_LIFECYCLE_NAMESPACE=1 "$0" "$@"
fi

work=$(mktemp -d /tmp/nyvora-lifecycle.XXXXXX)
root=$work/root
state=$root/run/service-manager/nyvora.service
cleanup() {
    # A service left running would keep the namespace and its mounts alive.
    if [ -f "$state/pid" ]; then kill -9 "$(cat "$state/pid")" 2>/dev/null || true; fi
    umount -R "$root" 2>/dev/null || umount -lR "$root" 2>/dev/null || true
    umount "$work/layer" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    for j in "$state"/journal.*; do [ -f "$j" ] && { echo "--- $j" >&2; tail -n 40 "$j" >&2; }; done
    exit 1
}
step() { echo "--- $*"; }
in_root() { chroot "$root" "$@"; }
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.2
    done
}

step "two packages of this build: its own version and a higher one"
(cd "$build" && "$cpack" -G DEB -B "$work/v1" >"$work/cpack.out" 2>&1) || { cat "$work/cpack.out"; fail "cpack"; }
(cd "$build" && "$cpack" -G DEB -D CPACK_PACKAGE_VERSION=1.5.1 -B "$work/v2" >"$work/cpack.out" 2>&1) ||
    { cat "$work/cpack.out"; fail "cpack"; }
v1=$(ls "$work"/v1/nyvora_1.5_*.deb)
v2=$(ls "$work"/v2/nyvora_1.5.1_*.deb)

step "the throwaway root"
mkdir -p "$work/layer" "$root"
mount -t tmpfs -o mode=0755 nyvora-lifecycle "$work/layer"
mkdir -p "$work/layer/upper" "$work/layer/work"
mount -t overlay overlay -o "lowerdir=/,upperdir=$work/layer/upper,workdir=$work/layer/work" "$root"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount -t tmpfs -o mode=0755 run "$root/run"
mount -t tmpfs -o mode=1777 tmp "$root/tmp"
# The maintainer scripts act on the service where systemd runs; the stand-in answers them.
mkdir -p "$root/run/systemd/system"
install -m 0755 "$here/service-manager.py" "$root/usr/bin/systemctl"
# A container's policy-rc.d that forbids every start would keep the service down.
rm -f "$root/usr/sbin/policy-rc.d"
cp "$v1" "$root/tmp/v1.deb"
cp "$v2" "$root/tmp/v2.deb"
if in_root dpkg-query -W nyvora >/dev/null 2>&1; then in_root dpkg -P nyvora >/dev/null; fi
in_root userdel nyvora 2>/dev/null || true
in_root groupdel nyvora 2>/dev/null || true
rm -rf "$root/var/lib/nyvora"

active() { in_root systemctl --quiet is-active nyvora.service; }
pid() { cat "$state/pid"; }
starts() { if [ -f "$state/starts" ]; then wc -l <"$state/starts"; else echo 0; fi; }
page_answers() { curl -sf --max-time 5 -o "$work/page" http://127.0.0.1:8080/ && grep -qi "<html" "$work/page"; }
log=$root/var/lib/nyvora/Models/Nyvora.log
log_size() { stat -c %s "$log" 2>/dev/null || echo 0; }

step "install: the user and an empty state folder; the service is not enabled or started"
in_root dpkg -i /tmp/v1.deb >"$work/dpkg.out" 2>&1 || { cat "$work/dpkg.out"; fail "dpkg -i"; }
in_root getent passwd nyvora >/dev/null || fail "no user nyvora"
# Names of the throwaway root's users: its own stat.
owner() { in_root stat -c %U "$1"; }
[ "$(in_root stat -c %U:%G:%a /var/lib/nyvora)" = nyvora:nyvora:750 ] || fail "state folder: $(in_root stat -c %U:%G:%a /var/lib/nyvora)"
[ -z "$(ls -A "$root/var/lib/nyvora")" ] || fail "state folder not empty"
! active || fail "started on installation"
[ "$(starts)" = 0 ] || fail "started on installation"

step "first start of the unit's ExecStart as nyvora"
# What "systemctl enable nyvora" makes.
mkdir -p "$root/etc/systemd/system/multi-user.target.wants"
ln -sf /lib/systemd/system/nyvora.service "$root/etc/systemd/system/multi-user.target.wants/nyvora.service"
in_root systemctl start nyvora.service
wait_for 60 page_answers || fail "the web page does not answer"
active || fail "not running"
[ "$(owner "/proc/$(pid)")" = nyvora ] || fail "not running as nyvora"
grep -q "^CapAmb:.*00002000$" "/proc/$(pid)/status" || fail "no ambient CAP_NET_RAW: $(grep Cap "/proc/$(pid)/status")"
[ -f "$root/var/lib/nyvora/Models/Sample1.mdl" ] || fail "no copy of the sample model"
# The journal: status changes (ICMP over the raw socket and TCP probes of this machine) and the
# web request's lines with their priorities, and no Bugs line. A pass spreads the sample's
# probes over its minute.
journal=$state/journal.1
wait_for 70 grep -q "^<5>.*(127\.0\.0\.1 Ping) on network .*	Status changed from UNKNOWN to \(UP\|LATE\)$" "$journal" ||
    fail "no status change of the Ping"
wait_for 70 grep -q "^<[45]>.*(127\.0\.0\.1 [^P].*) on network .*	Status changed from UNKNOWN to " "$journal" ||
    fail "no status change of a TCP service"
wait_for 10 grep -q "^<7>.*: TcpServer: Connection requested by 127\.0\.0\.1" "$journal" || fail "no request line at <7>"
! grep -q "^<3>" "$journal" || fail "Bugs lines"
! grep -v "^<[3-7]>" "$journal" | grep -q . || fail "lines without a priority: $(grep -v "^<[3-7]>" "$journal" | head -3)"
# The records of the first pass reach the file at the next pass or when the program closes.
size=$(log_size)

step "SIGTERM ends it with exit 0 and the log has grown by the closing records"
in_root systemctl stop nyvora.service
! active || fail "still running after stop"
[ "$(cat "$state/exit")" = 0 ] || fail "exit status $(cat "$state/exit")"
[ "$(log_size)" -gt "$size" ] || fail "the log did not grow"
[ "$(owner /var/lib/nyvora/Models/Nyvora.log)" = nyvora ] || fail "the log is not the service's"
grep -q "	Ping	127\.0\.0\.1	.*	UNKNOWN	\(UP\|LATE\)	" "$log" || fail "no Ping record in the log"
grep -q "	\(UP\|LATE\)	UNKNOWN	" "$log" || fail "no closing record in the log"

step "upgrade of a stopped service: it stays stopped"
in_root dpkg -i /tmp/v1.deb >"$work/dpkg.out" 2>&1 || { cat "$work/dpkg.out"; fail "reinstall"; }
! active || fail "started by the upgrade"
[ "$(starts)" = 1 ] || fail "started by the upgrade"

step "upgrade of a running service: the old program stops (exit 0), the new one starts"
in_root systemctl start nyvora.service
wait_for 60 page_answers || fail "the web page does not answer after the second start"
old=$(pid)
size=$(log_size)
in_root dpkg -i /tmp/v2.deb >"$work/dpkg.out" 2>&1 || { cat "$work/dpkg.out"; fail "upgrade"; }
[ "$(in_root dpkg-query -W -f '${Version}' nyvora)" = 1.5.1 ] || fail "not upgraded"
[ "$(starts)" = 3 ] || fail "not started again after the upgrade ($(starts) starts)"
wait_for 60 page_answers || fail "the web page does not answer after the upgrade"
active || fail "not running after the upgrade"
[ "$(pid)" != "$old" ] || fail "the same process"
! kill -0 "$old" 2>/dev/null || fail "the old program still runs"
[ "$(log_size)" -gt "$size" ] || fail "the log did not grow over the upgrade"

step "removal stops it"
new=$(pid)
in_root dpkg -r nyvora >"$work/dpkg.out" 2>&1 || { cat "$work/dpkg.out"; fail "remove"; }
! active || fail "still running after removal"
! kill -0 "$new" 2>/dev/null || fail "the program still runs after removal"
[ "$(cat "$state/exit")" = 0 ] || fail "exit status $(cat "$state/exit") at removal"
[ ! -e "$root/usr/lib/nyvora/bin/nyvora" ] || fail "program left after removal"
[ -d "$root/var/lib/nyvora" ] || fail "data removed before the purge"

step "purge removes the data and keeps the user"
in_root dpkg -P nyvora >"$work/dpkg.out" 2>&1 || { cat "$work/dpkg.out"; fail "purge"; }
[ ! -e "$root/var/lib/nyvora" ] || fail "/var/lib/nyvora left after the purge"
[ ! -e "$root/etc/default/nyvora" ] || fail "/etc/default/nyvora left after the purge"
in_root getent passwd nyvora >/dev/null || fail "the user went with the purge"
in_root getent group nyvora >/dev/null || fail "the group went with the purge"
[ "$(starts)" = 3 ] || fail "started by removal or purge"
echo "PASS"
