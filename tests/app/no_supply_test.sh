#!/usr/bin/env bash
# no_supply_test.sh ZDROJ: starts the real program where no supply is attached and checks, as a
# user would see it, that exactly one error box comes up with the program's title as caption, that no
# main window appears, and that closing the box ends the program with exit code 1.
set -euo pipefail
program=$1
export LC_ALL=C.UTF-8
caption="Zdroj 0-30V a 0-2A"
"$program" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT

box=$(timeout 90 xdotool search --sync --onlyvisible --name "^${caption}\$" | head -n1)
sleep 0.5  # let anything else that would come up come up
titles=$(xwininfo -root -children | grep -o '"[^"]*": (' | sed 's/": ($//; s/^"//' || true)
boxes=$(grep -cx -- "$caption" <<<"$titles" || true)
[ "$boxes" -eq 1 ] || { echo "expected one box, saw: $titles"; exit 1; }
if grep -q "Laboratorní zdroj" <<<"$titles"; then
  echo "the main window appeared: $titles"
  exit 1
fi

# The box's text, icon and button are checked in-process, on the same start-up path.
xdotool windowfocus --sync "$box"
xdotool key Return
set +e
wait $pid
status=$?
set -e
trap - EXIT
[ "$status" -eq 1 ] || { echo "exit code $status, expected 1"; exit 1; }
echo "one box, no window, exit code 1"
