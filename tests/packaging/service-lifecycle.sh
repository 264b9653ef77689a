#!/usr/bin/env bash
# The Debian package as an administrator lives with it, in a throwaway root: an overlay of this
# system's root (the writes go to a tmpfs) in a mount namespace of the test's own, booted with
# systemd as the first process of a PID namespace of its own. The package installs; systemd
# runs the unit (its ExecStart as its user with its environment and its sandbox) on an empty
# state folder: the web page and /metrics answer, ICMP (raw socket) and TCP probes report their
# status changes to the journal with their priorities, mail goes out, the log grows, SIGTERM
# ends it with exit 0. An upgrade of a stopped service leaves it stopped, an upgrade of a
# running one starts the new version; removal stops it; purging removes its data and keeps
# its user.
#
# Usage: service-lifecycle.sh BUILD_FOLDER CPACK
set -euo pipefail
build=$1
cpack=$2
if [ -z "${NYVORA_LIFECYCLE_NAMESPACE:-}" ]; then
    exec unshare --mount --propagation private env NYVORA_LIFECYCLE_NAMESPACE=1 "$0" "$@"
fi

work=$(mktemp -d /tmp/nyvora-lifecycle.XXXXXX)
root=$work/root
init=""
cleanup() {
    # The first process of the PID namespace takes every other one with it.
    if [ -n "$init" ]; then kill -9 "$init" 2>/dev/null || true; fi
    umount -R "$root" 2>/dev/null || umount -lR "$root" 2>/dev/null || true
    umount "$work/layer" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# Runs a command inside the booted root.
in_root() { nsenter -t "$init" -m -n -p -r -w "$@"; }
fail() {
    echo "FAIL: $*" >&2
    if [ -n "$init" ]; then
        in_root systemctl status --no-pager nyvora.service >&2 || true
        in_root journalctl --no-pager -n 60 -u nyvora.service >&2 || true
    fi
    exit 1
}
step() { echo "--- $* ($SECONDS s)"; }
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

step "the throwaway root, booted"
mkdir -p "$work/layer" "$root"
mount -t tmpfs -o mode=0755 nyvora-lifecycle "$work/layer"
mkdir -p "$work/layer/upper" "$work/layer/work"
mount -t overlay overlay -o "lowerdir=/,upperdir=$work/layer/upper,workdir=$work/layer/work" "$root"
mount --rbind /sys "$root/sys"
mount --rbind /dev "$root/dev"
mount -t tmpfs -o mode=0755 run "$root/run"
# A container's policy-rc.d that forbids every start would keep the service down.
rm -f "$root/usr/sbin/policy-rc.d"
# The test's files inside the root, in a folder that systemd mounts nothing over.
t=/var/tmp/nyvora-lifecycle
mkdir -p "$root$t"
cp "$v1" "$root$t/v1.deb"
cp "$v2" "$root$t/v2.deb"
# Only what the service needs: basic.target starts none of the machine's other services.
unshare --pid --fork --kill-child --mount-proc="$root/proc" chroot "$root" env container=other /lib/systemd/systemd --system \
    --unit=basic.target --log-target=null >"$work/init.out" 2>&1 &
wrapper=$!
wait_for 10 pgrep -P "$wrapper" >/dev/null || fail "no init"
init=$(pgrep -P "$wrapper")
running() { in_root systemctl is-system-running 2>/dev/null | grep -qE "running|degraded"; }
wait_for 60 running || fail "the root did not boot: $(in_root systemctl is-system-running 2>&1)"
if in_root dpkg-query -W nyvora >/dev/null 2>&1; then in_root dpkg -P nyvora >/dev/null; fi
in_root userdel nyvora 2>/dev/null || true
in_root groupdel nyvora 2>/dev/null || true
rm -rf "$root/var/lib/nyvora"

show() { in_root systemctl show -p "$1" --value nyvora.service; }
active() { in_root systemctl --quiet is-active nyvora.service; }
page_answers() { in_root curl -sf --max-time 5 -o $t/page http://127.0.0.1:8080/ && grep -qi "<html" "$root$t/page"; }
log=$root/var/lib/nyvora/Models/Nyvora.log
log_size() { stat -c %s "$log" 2>/dev/null || echo 0; }
# The service's journal lines of this start with priority $1 (or a range) and text matching $2.
journal_has() { in_root journalctl --no-pager -o cat -p "$1" _SYSTEMD_INVOCATION_ID="$(show InvocationID)" | grep -q "$2"; }
dpkg_in_root() { in_root dpkg "$@" >"$work/dpkg.out" 2>&1 || { cat "$work/dpkg.out"; fail "dpkg $*"; }; }

step "install: the user and an empty state folder; the service is not enabled or started"
dpkg_in_root -i $t/v1.deb
in_root getent passwd nyvora >/dev/null || fail "no user nyvora"
[ "$(in_root stat -c %U:%G:%a /var/lib/nyvora)" = nyvora:nyvora:750 ] ||
    fail "state folder: $(in_root stat -c %U:%G:%a /var/lib/nyvora)"
[ -z "$(ls -A "$root/var/lib/nyvora")" ] || fail "state folder not empty"
! active || fail "started on installation"
[ "$(in_root systemctl is-enabled nyvora.service || true)" = disabled ] || fail "enabled on installation"

step "first start on the sample model, with a web server and a mail server beside it"
# The administrator's edits of the packaged sample (before its first-start copy): alarms mail
# the SMTP server of this machine, and a pass takes ten seconds.
sed -i 's/^SendMail=0\r$/SendMail=1\r/; s/^Interval=60000\r$/Interval=10000\r/' "$root/usr/share/nyvora/Models/Sample1.mdl"
grep -q "^Interval=10000" "$root/usr/share/nyvora/Models/Sample1.mdl" || fail "sample not edited"
in_root sh -c '/usr/bin/python3 -u -m aiosmtpd -n -l 127.0.0.1:25 -c aiosmtpd.handlers.Debugging stdout \
    >'$t'/mail.out 2>&1 & /usr/bin/python3 -m http.server -b 127.0.0.2 80 >/dev/null 2>&1 & echo $! >'$t'/web.pid'
in_root systemctl enable --now nyvora.service 2>/dev/null
wait_for 60 page_answers || fail "the web page does not answer"
in_root curl -sf --max-time 5 http://127.0.0.1:8080/metrics | grep -q '^nyvora_build_info{version="1.5"} 1$' ||
    fail "/metrics does not answer"
pid=$(show MainPID)
[ "$(in_root stat -c %U "/proc/$pid")" = nyvora ] || fail "not running as nyvora"
in_root grep -q "^Seccomp:	2$" "/proc/$pid/status" || fail "no system call filter"
[ -f "$root/var/lib/nyvora/Models/Sample1.mdl" ] || fail "no copy of the sample model"
wait_for 30 journal_has notice..notice "(127\.0\.0\.1 Ping) on network .*	Status changed from UNKNOWN to \(UP\|LATE\)$" ||
    fail "no status change of the Ping at notice"
wait_for 30 journal_has notice..notice "(127\.0\.0\.1 http-alt (8080)) on network .*	Status changed from UNKNOWN to UP$" ||
    fail "no status change of the TCP probe of the web service at notice"
wait_for 30 journal_has warning..warning "(127\.0\.0\.1 ssh (22)) on network .*	Status changed from UNKNOWN to DOWN$" ||
    fail "no status change to DOWN at warning"
journal_has debug..debug ": TcpServer: Connection requested by 127\.0\.0\.1" || fail "no request line at debug"
! journal_has err . || fail "error lines: $(in_root journalctl --no-pager -o cat -p err -u nyvora.service)"

step "an alarm sends its mail"
# The node "loopback two" takes its alarms from the default interface, which now mails.
wait_for 30 journal_has notice..notice "(127\.0\.0\.2 http (80)) on network .*	Status changed from UNKNOWN to UP$" ||
    fail "the web server beside it is not UP"
in_root sh -c "kill \$(cat $t/web.pid)"
# After its timeouts the service is DOWN: a numbered Alarms line and a mail.
wait_for 60 journal_has warning..warning "^[0-9]* .*(127\.0\.0\.2 http (80)) on network .*	Status changed from UP to DOWN$" ||
    fail "no alarm"
wait_for 30 grep -q "^Status changed from UP to DOWN$" "$root$t/mail.out" || fail "no mail: $(cat "$root$t/mail.out")"
grep -q "^SUBJECT:Nyvora 1.5 : loopback two This machine DOWN$" "$root$t/mail.out" || fail "mail: $(cat "$root$t/mail.out")"
size=$(log_size)
[ "$size" -gt 0 ] || fail "no log after some passes"

step "SIGTERM ends it with exit 0 and the log has grown"
in_root systemctl stop nyvora.service
! active || fail "still running after stop"
[ "$(show ExecMainStatus)" = 0 ] && [ "$(show Result)" = success ] ||
    fail "exit status $(show ExecMainStatus), result $(show Result)"
[ "$(log_size)" -gt "$size" ] || fail "the log did not grow"
[ "$(in_root stat -c %U:%a /var/lib/nyvora/Models/Nyvora.log)" = nyvora:640 ] || fail "the log is not the service's"
grep -q "	Ping	127\.0\.0\.1	.*	UNKNOWN	\(UP\|LATE\)	" "$log" || fail "no Ping record in the log"
grep -q "	\(UP\|LATE\)	UNKNOWN	" "$log" || fail "no closing record in the log"

step "upgrade of a stopped service: it stays stopped"
dpkg_in_root -i $t/v1.deb
! active || fail "started by the upgrade"

step "upgrade of a running service: the old program stops (exit 0), the new one starts"
in_root systemctl start nyvora.service
wait_for 60 page_answers || fail "the web page does not answer after the second start"
old=$(show MainPID)
size=$(log_size)
dpkg_in_root -i $t/v2.deb
[ "$(in_root dpkg-query -W -f '${Version}' nyvora)" = 1.5.1 ] || fail "not upgraded"
wait_for 60 page_answers || fail "the web page does not answer after the upgrade"
active || fail "not running after the upgrade"
[ "$(show MainPID)" != "$old" ] || fail "the same process"
[ "$(log_size)" -gt "$size" ] || fail "the log did not grow over the upgrade"

step "removal stops it"
dpkg_in_root -r nyvora
! active || fail "still running after removal"
[ "$(show ExecMainStatus)" = 0 ] || fail "exit status $(show ExecMainStatus) at removal"
[ ! -e "$root/usr/lib/nyvora/bin/nyvora" ] || fail "program left after removal"
[ -d "$root/var/lib/nyvora" ] || fail "data removed before the purge"

step "purge removes the data and keeps the user"
dpkg_in_root -P nyvora
[ ! -e "$root/var/lib/nyvora" ] || fail "/var/lib/nyvora left after the purge"
[ ! -e "$root/etc/default/nyvora" ] || fail "/etc/default/nyvora left after the purge"
in_root getent passwd nyvora >/dev/null || fail "the user went with the purge"
in_root getent group nyvora >/dev/null || fail "the group went with the purge"
echo "PASS ($SECONDS s)"
