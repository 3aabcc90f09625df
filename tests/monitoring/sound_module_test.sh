#!/usr/bin/env bash
# sound_module_test.sh BUILD SOURCE WORK [sanitized]: the programs find the sound module relative to
# themselves, beside them in the build folder and in the library folder once installed (to a
# DESTDIR below WORK), and no installed file names the build or source folder: no path to
# either is compiled in. A sanitized build names its sources for its reports, so there only the
# finding is checked.
set -euo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd) work=$3 sanitized=${4:-}
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
fail() { echo "FAIL: $*" >&2; exit 1; }

# The path from which PROGRAM maps the sound module once its sound thread has loaded it.
module_of() {
  "$1" >/dev/null 2>&1 &
  local pid=$! module=
  for _ in $(seq 200); do
    module=$(awk '$6 ~ /libzdroj_sound\.so$/ { print $6; exit }' "/proc/$pid/maps" 2>/dev/null || true)
    [ -n "$module" ] && break
    sleep 0.05
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$module"
}

[ "$(module_of "$build/zdroj-demo")" = "$build/libzdroj_sound.so" ] ||
  fail "the build's zdroj-demo did not load $build/libzdroj_sound.so"

rm -rf "$work"
mkdir -p "$work"
stage=$work/stage
# Unstripped, as the README's install does: not even the debug information names the folders.
DESTDIR=$stage cmake --install "$build" --prefix /usr >"$work/install.log" ||
  { cat "$work/install.log"; fail "cmake --install failed"; }
installed=$(module_of "$stage/usr/bin/zdroj-demo")
[ "$installed" = "$stage/usr/lib/zdroj/libzdroj_sound.so" ] ||
  fail "the installed zdroj-demo loaded '$installed', not its own lib/zdroj/libzdroj_sound.so"

if [ -n "$sanitized" ]; then
  echo "sound module: found beside the programs in both places (names not checked: sanitized)"
  exit 0
fi
# As bytes, and as UTF-16, which is how Qt keeps its string literals.
while IFS= read -r -d '' file; do
  for folder in "$build" "$source"; do
    if { strings -a "$file"; strings -a -el "$file"; } | grep -qF "$folder"; then
      fail "$file names $folder"
    fi
  done
done < <(find "$stage" -type f -print0)
echo "sound module: found beside the programs in both places; no build path installed"
