#!/usr/bin/env bash
# with-xvfb.sh [--screen WxH] COMMAND...: runs COMMAND with DISPLAY set to a fresh Xvfb server of
# its own (1280 x 1024 unless told), which picks a free display number itself, so tests may run
# side by side, and on a session bus of its own, as a desktop session has one. Without one, Qt's
# accessibility asks libdbus to autolaunch a bus for the display, which now and then never
# answered when many programs started at once, and the window never came up.
set -euo pipefail
screen=1280x1024
if [ "${1:-}" = --screen ]; then
  screen=$2
  shift 2
fi
fdfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -f "$fdfile"' EXIT
for _ in $(seq 100); do
  [ -s "$fdfile" ] && break
  kill -0 $xvfb 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
[ -s "$fdfile" ] || { echo "Xvfb gave no display" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$fdfile")"
unset QT_QPA_PLATFORM
dbus-run-session -- "$@"
