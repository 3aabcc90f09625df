#!/usr/bin/env bash
# alarm_sound_test.sh COMMAND...: runs COMMAND against a PulseAudio server of its own, whose only
# output is the null sink "zdroj_alarm"; COMMAND finds the sink's monitor in ZDROJ_ALARM_MONITOR
# and the server's process in ZDROJ_SOUND_SERVER_PID.
# Everything the server keeps lives in a fresh folder, so tests may run side by side and a
# user's own sound server is never touched.
set -euo pipefail
runtime=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$runtime"
}
trap cleanup EXIT

export HOME=$runtime XDG_RUNTIME_DIR=$runtime XDG_CONFIG_HOME=$runtime/config
export PULSE_RUNTIME_PATH=$runtime/pulse PULSE_STATE_PATH=$runtime/state
socket=$runtime/native
# As root the server warns that it is meant for users, and runs.
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr \
  -L "module-null-sink sink_name=zdroj_alarm" \
  -L "module-native-protocol-unix socket=$socket auth-anonymous=1" \
  2>"$runtime/pulseaudio.log" &
server=$!
export PULSE_SERVER=unix:$socket ZDROJ_SOUND_SERVER_PID=$server

for _ in $(seq 200); do
  pactl info >/dev/null 2>&1 && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "the sound server did not start:" >&2
    cat "$runtime/pulseaudio.log" >&2
    exit 1
  fi
  sleep 0.05
done
pactl info >/dev/null || { echo "the sound server does not answer" >&2; exit 1; }

export ZDROJ_ALARM_MONITOR=zdroj_alarm.monitor
"$@"
