#!/usr/bin/env bash
# play_sound_test.sh PROGRAM DLL_FOLDER...: the PlaySound test under the suite's wine, with ALSA's
# default output a WAV file of this test's own (through a private HOME's .asoundrc); the
# recording must hold the alarm's full-scale tone.
. "$(dirname "$0")/../smoke/wine_session.sh"
program=$1
shift
path=
for folder in "$@"; do path="${path:+$path;}Z:$folder"; done
export WINEPATH="$path"
cat >"$work/.asoundrc" <<EOS
pcm.!default {
  type file
  slave.pcm { type null }
  file "$work/alarm.wav"
  format "wav"
}
EOS
status=0
HOME=$work timeout 120 wine "$program" >"$work/out" 2>&1 || status=$?
check "the test program passed ($status; $(grep -E 'FAIL|Totals' "$work/out" | tr '\n' ' '))" \
  test "$status" -eq 0
check "the output was recorded" test -s "$work/alarm.wav"
if [ -s "$work/alarm.wav" ]; then
  peak=$(sox "$work/alarm.wav" -n stat 2>&1 | awk '/^Maximum amplitude/ {print $3}')
  check "the tone is in the recording (peak $peak)" awk -v p="${peak:-0}" 'BEGIN { exit !(p >= 0.5) }'
fi
finish
