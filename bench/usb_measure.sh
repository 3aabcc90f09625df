#!/usr/bin/env bash
# bench/usb_measure.sh [BUILD]: zdroj through the real libftdi1 and libusb on the emulated supply
# (tests/usb/emulated_supply), on an Xvfb server of its own: a Set from the click to the
# readout, CTS to the red indicator, and idle CPU next to zdroj-demo (bench/usb_measure.py).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
[ -x "$build/tests/usb/emulated_supply" ] || { echo "build $build first" >&2; exit 1; }
preload=$(ldconfig -p | awk '/libumockdev-preload.so.0 / { path = $NF } END { print path }')
[ -n "$preload" ] || { echo "umockdev is missing (Debian: umockdev)" >&2; exit 1; }
export ZDROJ_UMOCKDEV_PRELOAD=$preload
exec "$root/tests/support/with-xvfb.sh" "$root/bench/usb_measure.py" "$build"
