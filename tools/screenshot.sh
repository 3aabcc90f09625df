#!/usr/bin/env bash
# screenshot.sh [PROGRAM [OUTPUT]]: starts the window on the simulated supply, captures it once it
# is painted and ends the program. Defaults: build/zdroj-demo and docs/zdroj.png (the README's
# picture). Without a display of its own it runs under a private Xvfb server.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$here/build/zdroj-demo}")
output=$(realpath -m "${2:-$here/docs/zdroj.png}")

if [ -z "${DISPLAY:-}" ]; then
  exec "$here/tests/support/with-xvfb.sh" "$0" "$program" "$output"
fi

# Czech numbers, as the users of the program see them; Qt takes the locale's name from here.
LC_ALL=cs_CZ.UTF-8 "$program" &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null || true' EXIT

window=$(timeout 90 xdotool search --sync --onlyvisible --name '^Laboratorn' | head -n1)
[ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
sleep 1  # the first paint, and a tick or two of the poll
mkdir -p "$(dirname "$output")"
import -window "$window" "$output"
echo "captured $output"
