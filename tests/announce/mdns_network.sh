# mdns_network.sh: sourced by the tests that need mDNS. Runs the test, as root, inside network
# and mount namespaces of its own: a veth pair zd0/zd1 with 192.0.2.1 (the documentation range)
# as the only network, a system bus and an avahi-daemon of the test's own, whose files under
# /run/avahi-daemon are the namespace's. Nothing is sent beyond the pair. Gives $work, check,
# eventually, avahi_start, avahi_stop and finish; DBUS_SYSTEM_BUS_ADDRESS names the test's bus.
if [ -z "${ZDROJ_IN_MDNS_NAMESPACE:-}" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: network namespaces need root"
    exit 0
  fi
  exec unshare --net --mount env ZDROJ_IN_MDNS_NAMESPACE=1 bash "$0" "$@"
fi
set -euo pipefail

work=$(mktemp -d)
started=()  # programs the test started, ended with it by their ids
cleanup() {
  for pid in "${started[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  avahi_stop
  [ -n "${bus_pid:-}" ] && kill -TERM "$bus_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"

# The network: avahi leaves loopback alone, so a veth pair with an address.
ip link set lo up
ip link add zd0 type veth peer name zd1
ip link set zd0 multicast on
ip link set zd1 multicast on
ip addr add 192.0.2.1/24 dev zd0
ip link set zd0 up
ip link set zd1 up

# The system bus, on a socket in the test's folder.
cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
    <allow user="*"/>
  </policy>
</busconfig>
CONF
bus_pid=$(dbus-daemon --config-file="$work/bus.conf" --fork --print-pid=1)
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/bus"

# The daemon's pid file and socket are the namespace's own, so that tests running at the same
# time each have a daemon.
mkdir -p /run/avahi-daemon
mount -t tmpfs tmpfs /run/avahi-daemon
cat >"$work/avahi.conf" <<CONF
[server]
host-name=zdroj-test
allow-interfaces=zd0
use-ipv4=yes
use-ipv6=no
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-workstation=no
publish-hinfo=no
CONF

avahi_pid=
avahi_start() {
  : >"$work/avahi.log"
  avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$work/avahi.conf" \
    >"$work/avahi.log" 2>&1 &
  avahi_pid=$!
  eventually grep -q "Server startup complete" "$work/avahi.log"
}
avahi_stop() {
  [ -n "${avahi_pid:-}" ] || return 0
  kill -TERM "$avahi_pid" 2>/dev/null || true
  timeout 10 tail --pid="$avahi_pid" -f /dev/null || true
  avahi_pid=
}
