#!/usr/bin/env bash
# wine_start.sh STATE: the suite's wine, made once for all its tests: an Xvfb server of its own
# (started before wineboot, which needs a display), a private 64-bit prefix in STATE/prefix with
# wine's own fonts (without them the captions break) and unmanaged windows (without a window
# manager a managed window stalls its close for 2 s), its sound through ALSA.
# STATE/environment is what each test sources.
set -euo pipefail
state=$1
"$(dirname "$0")/wine_stop.sh" "$state" 2>/dev/null || true
rm -rf "$state"
mkdir -p "$state"

# The display number comes from Xvfb itself, so that suites may run side by side. setsid and
# files for its output: the server outlives this test, and ctest waits for open pipes.
setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$state/display" \
  </dev/null >"$state/xvfb.log" 2>&1 &
echo $! >"$state/xvfb.pid"
for _ in $(seq 200); do
  [ -s "$state/display" ] && break
  sleep 0.05
done
[ -s "$state/display" ] || { echo "wine_start: Xvfb gave no display" >&2; exit 1; }

cat >"$state/environment" <<EOS
export DISPLAY=:$(head -n1 "$state/display")
export WINEPREFIX=$state/prefix
export WINEARCH=win64
# No Mono or Gecko (nothing here needs them, and wineboot would offer to download them).
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=-all
unset QT_QPA_PLATFORM
EOS
# shellcheck source=/dev/null
. "$state/environment"

# wineboot is the one step known to be slow on a loaded machine: a few tries, each bounded.
booted=
for attempt in 1 2 3; do
  if timeout 300 wineboot --init </dev/null >"$state/wineboot.log" 2>&1 &&
     timeout 120 wineserver -w; then
    booted=yes
    break
  fi
  echo "wine_start: wineboot try $attempt failed" >&2
  timeout 30 wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
done
[ -n "$booted" ] || { cat "$state/wineboot.log" >&2; exit 1; }

cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
timeout 120 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null
# ALSA alone, so that a test's .asoundrc decides where the alarm goes (a PulseAudio server of
# another test would be taken first).
timeout 120 wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /t REG_SZ /d alsa /f >/dev/null
timeout 120 wineserver -w
echo "wine_start: prefix ready on $DISPLAY"
