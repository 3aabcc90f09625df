#!/usr/bin/env bash
# wine_stop.sh STATE: ends what wine_start.sh started: the prefix's wine processes and the Xvfb.
set -uo pipefail
state=$1
if [ -f "$state/environment" ]; then
  # shellcheck source=/dev/null
  . "$state/environment"
  timeout 60 wineserver -k 2>/dev/null
fi
if [ -f "$state/xvfb.pid" ]; then
  kill "$(cat "$state/xvfb.pid")" 2>/dev/null
  rm -f "$state/xvfb.pid"
fi
exit 0
