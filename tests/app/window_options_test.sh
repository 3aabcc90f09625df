#!/usr/bin/env bash
# window_options_test.sh ZDROJ ZDROJ_DEMO: the window's programs read their options as zdroj-ctl
# does: a typo, a value left out and a port in other digits end the program with 2 and a Czech
# line before anything is opened, while Qt's own options (-platform) still reach Qt; --help and
# --version answer without a display.
set -euo pipefail
zdroj=$1
demo=$2
export LC_ALL=C.UTF-8
work=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# refused PROGRAM LINE ARGS...: PROGRAM ARGS... ends with 2 at once and says LINE.
refused() {
  local program=$1 line=$2 code=0
  shift 2
  timeout 30 "$program" -platform offscreen "$@" >"$work/out" 2>"$work/err" || code=$?
  local name
  name=$(basename "$program")
  [ "$code" -eq 2 ] || fail "$name $* exited $code, not 2: $(cat "$work/err")"
  grep -qxF "$name: $line" "$work/err" || fail "$name $* said: $(cat "$work/err")"
  grep -qxF "$name: Nápověda: man $name" "$work/err" || fail "$name $*: no hint"
  echo "$name $*: 2, $line"
}

for program in "$demo" "$zdroj"; do
  refused "$program" 'Neznámá volba: --seral' --seral ZD2
  refused "$program" 'Volbě --serial chybí hodnota.' --serial
  refused "$program" 'Volbě --serial chybí hodnota.' --serial=
  refused "$program" 'Volbě --serial chybí hodnota.' --serial --listen 127.0.0.1:0
  refused "$program" '--listen chce adresu a port, např. 127.0.0.1:5025 nebo [::1]:5025, ne „127.0.0.1:٥٠٢٥“.' \
    --listen 127.0.0.1:٥٠٢٥
  refused "$program" 'Nadbytečný argument: ZD1' ZD1
  refused "$program" 'Volbě --serial chybí hodnota.' --serial --seral
done

# The load is the simulated supply's: the real one refuses it, the demo checks it.
refused "$zdroj" '--demo-load je jen pro simulovaný zdroj (zdroj-demo).' --demo-load 4.7
refused "$demo" '--demo-load chce zátěž v ohmech od 0,1 do 1000000, např. 4,7, ne „0“.' \
  --demo-load 0

# --help and --version answer where there is no display at all, with exit code 0.
for program in "$demo" "$zdroj"; do
  name=$(basename "$program")
  for option in --help -h --version; do
    code=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 30 "$program" $option \
      >"$work/out" 2>"$work/err" || code=$?
    [ "$code" -eq 0 ] || fail "$name $option without a display exited $code: $(cat "$work/err")"
    [ ! -s "$work/err" ] || fail "$name $option wrote to standard error: $(cat "$work/err")"
    case $option in
      --version) grep -qx "$name [0-9.]*" "$work/out" || fail "$name $option: $(cat "$work/out")" ;;
      *) grep -q "^Použití: $name \[VOLBY\]" "$work/out" || fail "$name $option: $(cat "$work/out")"
         grep -q -- '--http-token-file' "$work/out" || fail "$name $option names no --http-token-file" ;;
    esac
  done
  echo "$name --help, -h, --version without a display: 0"
done
grep -q -- '--demo-load OHMY' <(env -u DISPLAY "$demo" --help) || fail "zdroj-demo --help names no --demo-load"
if grep -q -- '--demo-load' <(env -u DISPLAY "$zdroj" --help); then fail "zdroj --help names --demo-load"; fi

# Valid options with Qt's own before and after them: the window runs and serves until SIGTERM.
# -display and -name, which Qt takes on X11 only, are let be on another platform.
"$demo" -platform offscreen --listen 127.0.0.1:0 -style Fusion -display :0 -name zdroj-test \
  2>"$work/err" &
pid=$!
for _ in $(seq 300); do
  grep -q 'SCPI naslouchá na 127\.0\.0\.1:[1-9]' "$work/err" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
port=$(grep -o 'SCPI naslouchá na 127\.0\.0\.1:[1-9][0-9]*' "$work/err" | sed 's/.*://') ||
  fail "no listening line: $(cat "$work/err")"
# A client is answered once the window runs its event loop, where a signal closes it.
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf '*IDN?\n' >&3
read -r -t 60 answer <&3 || fail "no answer to *IDN?"
exec 3>&-
[[ "$answer" == zdroj,* ]] || fail "*IDN? answered $answer"
kill -TERM "$pid"
code=0
wait "$pid" || code=$?
pid=
[ "$code" -eq 0 ] || fail "the window with Qt's options and --listen exited $code: $(cat "$work/err")"
echo "zdroj-demo with Qt's options and --listen 127.0.0.1:0: ran, 0 after SIGTERM"
