#!/usr/bin/env bash
# no_sound_server_test.sh ZDROJ_DEMO: a window started without XDG_RUNTIME_DIR and with no sound
# server writes one Czech line about the sound, and none of Qt's English about either.
set -euo pipefail
demo=$1
export LC_ALL=C.UTF-8
work=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
source "$(dirname "$0")/../support/checks.sh"

line='zdroj-demo: zvukový server (PulseAudio) není k dispozici, alarm nebude slyšet'
env -u XDG_RUNTIME_DIR PULSE_SERVER="unix:$work/no-sound-server" \
  "$demo" -platform offscreen 2>"$work/err" &
pid=$!
check "the sound server's absence told" eventually grep -qxF "$line" "$work/err"
# Whatever Qt would still write comes at the same start; a second more lets it show.
sleep 1
kill -TERM "$pid"
wait "$pid" || true
pid=
check "one line in all: $(cat "$work/err")" test "$(wc -l <"$work/err")" -eq 1
check "nothing of XDG_RUNTIME_DIR" eval '! grep -q XDG_RUNTIME_DIR "$work/err"'
check "nothing of PulseAudioService" eval '! grep -q PulseAudioService "$work/err"'
finish
