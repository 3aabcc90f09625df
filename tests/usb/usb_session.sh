# usb_session.sh: sourced by the tests that drive the real zdroj on the emulated supply. Starts
# EMULATED_SUPPLY with ZDROJ on it (the program's standard error into $errors) once the
# accessibility bus is up, waits for the window and gives the helpers below. Needs DISPLAY, a
# session bus and ZDROJ_UMOCKDEV_PRELOAD; ZDROJ's arguments, if any, in the array
# program_arguments, and EMULATED_SUPPLY's own options (--supplies) in supply_options.
supply_tool=$1
program=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
errors=$(mktemp)
texts() { "$here/window_texts.py" "$pid"; }
named() { "$here/window_texts.py" --named "$pid"; }
# reads LINE: an object on the screen reads exactly LINE ("ROLE: NAME: SAYS", window_texts.py).
reads() {
  local all
  all=$(named)
  grep -qxF -- "$1" <<<"$all" || { sed "s/^/  read: /" <<<"$all" >&2; false; }
}

failures=0
check() {  # check DESCRIPTION CONDITION...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}
# Waits up to 5 s for a condition that the program reaches on its own ticks; the condition is a
# command, run anew each time.
eventually() {
  for _ in $(seq 50); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
# The end of a test: what the program wrote to standard error, and the verdict.
finish() {
  sed 's/^/  stderr: /' "$errors"
  check "no sanitizer report" eval '! grep -q "Sanitizer\|runtime error:" "$errors"'
  rm -f "$errors"
  if [ -n "${listener:-}" ]; then kill "$listener" 2>/dev/null || true; rm -f "$changes"; fi
  [ "$failures" -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
  echo "all checks passed"
}

trap 'kill "${pid:-}" ${listener:-} 2>/dev/null || true; rm -f "$errors" "${changes:-}"' EXIT

# The accessibility bus first, so that the program finds it as it starts.
"$here/window_texts.py" 0 >/dev/null
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
coproc SUPPLY {
  LC_ALL=cs_CZ.UTF-8 LD_PRELOAD="$ZDROJ_UMOCKDEV_PRELOAD" "$supply_tool" \
    ${supply_options[@]+"${supply_options[@]}"} "$program" \
    ${program_arguments[@]+"${program_arguments[@]}"} 2>"$errors"
}
supply_in=${SUPPLY[1]}
supply_out=${SUPPLY[0]}
ask() {  # ask COMMAND: sends a command to the emulated supply and prints its answer
  tell "$@"
  answer
}
tell() { echo "$*" >&"$supply_in"; }  # a command whose answer is read later with `answer`
answer() {
  local line
  read -r -t 10 line <&"$supply_out"
  echo "$line"
}
pid=$(ask pid)

window=$(timeout 90 xdotool search --sync --onlyvisible --pid "$pid" | head -n1)
check "the window came up on the emulated supply" test -n "$window"

# Places in the window's client area, from its layout.
bar_volt=(300 440)
bar_amper=(300 464)
button=(296 368)
indicator=(308 196)
press_set() { xdotool mousemove --window "$window" "${button[@]}" click 1; }
# shows TEXT COUNT [TEXT COUNT...]: the window shows each TEXT exactly COUNT times.
shows() {
  local all
  all=$(texts)
  while [ $# -gt 0 ]; do
    [ "$(grep -cx -- "$1" <<<"$all" || true)" -eq "$2" ] || return 1
    shift 2
  done
}
# Listens from here on, as a screen reader does, to the changes the program announces
# (window_texts.py --changes, into $changes); announced LINE COUNT: LINE was heard COUNT times.
listen_for_changes() {
  changes=$(mktemp)
  "$here/window_texts.py" --changes "$pid" >"$changes" &
  listener=$!
  check "listening to the program's announcements" eventually grep -qx listening "$changes"
}
announced() { [ "$(grep -cxF -- "$1" "$changes" || true)" -eq "$2" ]; }

# The program's windows besides the main one: its boxes.
boxes() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "$window" || true; }
close_box() { xdotool windowfocus --sync "$(boxes | head -n1)" key Return; }
error_box_up() { shows "Chyba komunikace" 1; }
exited_with() { [ "$(ask status)" = "exited $1" ]; }

# The supply lost: exactly one box, the one a start without the supply shows; closed with
# Return, the program ends with exit code 1 and has told the loss once on standard error.
loss_box_alone() {
  shows "PC není spojené se zdrojem!!!" 1 "Chyba komunikace" 0 && [ "$(boxes | wc -l)" -eq 1 ]
}
loss_box_shown() {  # loss_box_shown WHEN
  check "$1: one box, PC není spojené se zdrojem!!!" eventually loss_box_alone
  local box caption
  box=$(boxes | head -n1)
  caption=$(xdotool getwindowname "$box" 2>/dev/null || true)
  check "$1: the box's caption ($caption)" test "$caption" = "Zdroj 0-30V a 0-2A"
  check "$1: still one box a while later" eval 'sleep 0.5 && loss_box_alone'
}
closing_the_box_ends_the_program() {  # closing_the_box_ends_the_program WHEN
  close_box
  # A second box, or a close that never comes, keeps the program running.
  check "$1: exit code 1 once the box is closed" eventually exited_with 1
  check "$1: the loss told once on standard error" \
    test "$(grep -c "spojení se zdrojem se ztratilo" "$errors")" -eq 1
  ask quit >/dev/null
}
ends_with_the_loss_box() {  # ends_with_the_loss_box WHEN
  loss_box_shown "$1"
  closing_the_box_ends_the_program "$1"
}
