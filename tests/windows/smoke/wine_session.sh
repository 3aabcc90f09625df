# wine_session.sh, sourced by each test of the Windows programs: the suite's wine (made by
# wine_start.sh; ZDROJ_WINE_STATE names its state folder), the Windows folder the tests run
# (ZDROJ_WINDOWS_FOLDER: what users unpack) and a few helpers. Every wait is bounded.
set -euo pipefail
# shellcheck source=/dev/null
. "$ZDROJ_WINE_STATE/environment"
folder=$ZDROJ_WINDOWS_FOLDER
[ -f "$folder/zdroj.exe" ] || {
  echo "no Windows folder at $folder: cmake --build build-windows --target windows_packages" >&2
  exit 1
}
export LC_ALL=C.UTF-8
work=$(mktemp -d)
# A sound card of its own for each test, silent unless the test says otherwise: wine's ALSA
# driver reads this HOME's .asoundrc (with no card at all ALSA fills standard error).
export HOME=$work
echo 'pcm.!default { type null }' >"$work/.asoundrc"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() {  # check DESCRIPTION CONDITION...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}
finish() {
  [ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
  echo "all checks passed"
}

# driver_beside STANDIN_FOLDER: from then on $folder is a copy of the Windows folder of this test's
# own (links to its files) with the stand-in FTD2XX.DLL beside the programs, the one place besides
# the system folder that they load the driver from.
driver_beside() {
  local beside=$work/windows-folder
  cp -rs "$(realpath "$folder")" "$beside"
  cp "$1/FTD2XX.DLL" "$beside/"
  folder=$beside
}

# start_program NAME OUT ERR ARGS...: starts NAME.exe from the folder in the background. Its pid
# is in $started: the Linux process that is the Windows one, since wine execs its loader in
# place, so a signal to it reaches the program. A watcher writes its exit code beside it, so
# that wait_exit works from any subshell.
start_program() {
  local name=$1 out=$2 err=$3
  shift 3
  local status_file
  status_file=$(mktemp "$work/status.XXXXXX")
  (
    wine "$folder/$name.exe" "$@" </dev/null >"$out" 2>"$err" &
    echo $! >"$status_file.pid"
    status=0
    wait $! || status=$?
    echo "$status" >"$status_file.tmp" && mv "$status_file.tmp" "$status_file.done"
  ) &
  local i
  for ((i = 0; i < 100; i++)); do
    [ -s "$status_file.pid" ] && break
    sleep 0.05
  done
  started=$(cat "$status_file.pid")
  pids+=("$started")
  eval "exit_file_$started=\$status_file.done"
}

# wait_exit PID SECONDS: the exit code of a program start_program started, or 124 if it still
# runs after SECONDS.
wait_exit() {
  local pid=$1 seconds=$2 i file
  eval "file=\$exit_file_$pid"
  for ((i = 0; i < seconds * 10; i++)); do
    [ -f "$file" ] && { cat "$file"; return; }
    sleep 0.1
  done
  echo 124
}

# unix_lines FILE: FILE without the carriage returns of Windows' line ends, in place.
unix_lines() { sed -i 's/\r$//' "$1"; }

# wait_for_file FILE PATTERN SECONDS: true once FILE has a line matching PATTERN.
wait_for_line() {
  local file=$1 pattern=$2 seconds=$3 i
  for ((i = 0; i < seconds * 10; i++)); do
    grep -qE -- "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# client_area TITLE: "WxH X Y", the client area of the window with that title and its corner
# relative to the X window wine made for it (unmanaged, that window holds wine's frame too).
client_area() {
  local info
  info=$(timeout 60 wine "$ZDROJ_WINDOW_INFO" "$1" | tr -d '\r') || return 1
  # client WxH at X,Y frame X,Y
  awk '{ split($4, c, ","); split($6, f, ","); print $2, c[1] - f[1], c[2] - f[2] }' <<<"$info"
}

# wait_for_window NAME SECONDS: the id of the first visible X window named exactly NAME.
wait_for_window() {
  local name=$1 seconds=$2 i id
  for ((i = 0; i < seconds * 5; i++)); do
    id=$(xdotool search --onlyvisible --name "^$name\$" 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}
