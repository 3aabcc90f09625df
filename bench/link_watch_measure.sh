#!/usr/bin/env bash
# bench/link_watch_measure.sh [BUILD] [ROUNDS]: the model on the real libftdi1 and libusb and the
# emulated FT232R (bench/link_watch_bench): the gaps between reads of the modem lines during a
# flood of 60 settings, CTS raised during it to fuseChanged, and a replug from the plug to the
# first confirmed setting.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
[ -x "$build/bench/link_watch_bench" ] || { echo "build $build first" >&2; exit 1; }
preload=$(ldconfig -p | awk '/libumockdev-preload.so.0 / { path = $NF } END { print path }')
[ -n "$preload" ] || { echo "umockdev is missing (Debian: umockdev)" >&2; exit 1; }
LD_PRELOAD=$preload exec "$build/bench/link_watch_bench" "${2:-3}"
