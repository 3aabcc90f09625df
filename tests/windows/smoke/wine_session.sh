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

# start_program NAME OUT ERR ARGS...: starts NAME.exe from the folder in the background (its pid
# in $started, the Linux process that is the Windows one: wine execs its loader in place).
start_program() {
  local name=$1 out=$2 err=$3
  shift 3
  wine "$folder/$name.exe" "$@" </dev/null >"$out" 2>"$err" &
  started=$!
  pids+=("$started")
}

# wait_exit PID SECONDS: the process's exit code, or 124 if it still runs after SECONDS.
wait_exit() {
  local pid=$1 seconds=$2 i
  for ((i = 0; i < seconds * 10; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      local status=0
      wait "$pid" || status=$?
      echo "$status"
      return
    fi
    sleep 0.1
  done
  echo 124
}

# wait_for_file FILE PATTERN SECONDS: true once FILE has a line matching PATTERN.
wait_for_line() {
  local file=$1 pattern=$2 seconds=$3 i
  for ((i = 0; i < seconds * 10; i++)); do
    grep -qE -- "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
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
