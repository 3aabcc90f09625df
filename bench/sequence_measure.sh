#!/usr/bin/env bash
# bench/sequence_measure.sh [BUILD] [STEPS] [DWELL_MS] [IDLE_S]: a list on the real libftdi1 and
# libusb and the emulated FT232R (bench/sequence_bench): each step's lateness, the last step's
# drift, the gaps between reads of the modem lines meanwhile, and the CPU against the idle model.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
[ -x "$build/bench/sequence_bench" ] || { echo "build $build first" >&2; exit 1; }
preload=$(ldconfig -p | awk '/libumockdev-preload.so.0 / { path = $NF } END { print path }')
[ -n "$preload" ] || { echo "umockdev is missing (Debian: umockdev)" >&2; exit 1; }
LD_PRELOAD=$preload exec "$build/bench/sequence_bench" "${2:-1000}" "${3:-250}" "${4:-20}"
