#!/usr/bin/env bash
# Installs the Debian packages Nyvora needs. "build" (default) installs what building and running
# need; "test" adds the real peers the tests talk to and the tools that build and check the
# Debian package; "bench" adds the peers the benchmarks measure against. Packages already
# present are not touched.
set -euo pipefail

build_packages=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
                libjpeg-dev zlib1g-dev libcap2-bin libssl-dev libcrypt-dev libyaml-cpp-dev qtkeychain-qt6-dev)
run_packages=(xvfb xauth)
test_packages=(python3 python3-aiosmtpd openssl gnome-keyring dbus-daemon iproute2 procps curl fping dnsmasq-base chromium util-linux
               dpkg-dev file lintian mandoc desktop-file-utils shared-mime-info systemd prometheus snmpd snmp vde2
               poppler-utils cups-daemon cups-client clang libclang-rt-dev)
bench_packages=(fping nmap wrk nginx mawk bc clang libclang-rt-dev)

wanted=("${build_packages[@]}" "${run_packages[@]}")
case "${1:-build}" in
    test) wanted+=("${test_packages[@]}") ;;
    bench) wanted+=("${test_packages[@]}" "${bench_packages[@]}") ;;
esac

missing=()
for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
