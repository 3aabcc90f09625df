#!/usr/bin/env bash
# install_layout_test.sh BUILD EXPECTED WORK WITH_XVFB: installs BUILD into a fresh DESTDIR below
# WORK with the prefix /usr and checks what a desktop and udev get from it: exactly the files in
# EXPECTED, programs and icon of the right kind, a valid desktop entry whose StartupWMClass is the
# class of the installed program's windows (on a real X server that WITH_XVFB starts), and a udev
# rule that opens the supply's USB device to the logged-in user and to nobody else.
set -euo pipefail
build=$1 expected=$2 work=$3 with_xvfb=$4
export LC_ALL=C.UTF-8
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >"$work/install.log" ||
  { cat "$work/install.log"; fail "cmake --install failed"; }
root=$stage/usr

# Exactly the expected files: a missing one breaks the desktop, a stray one is unowned clutter.
(cd "$root" && find . ! -type d | sed 's|^\./||' | sort) >"$work/installed.txt"
diff -u "$expected" "$work/installed.txt" || fail "installed files differ from the list"
[ -z "$(find "$stage" -mindepth 1 -maxdepth 1 ! -name usr)" ] || fail "files outside the prefix"

for program in zdroj zdroj-demo; do
  [ -x "$root/bin/$program" ] || fail "bin/$program is not executable"
  file -b "$root/bin/$program" | grep -q '^ELF .*executable' || fail "bin/$program is not a program"
done
icon=$root/share/icons/hicolor/96x96/apps/zdroj.png
file -b "$icon" | grep -q '^PNG image data' || fail "the icon is not a PNG"

# The desktop entry.
entry=$root/share/applications/zdroj.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Exec)" = zdroj ] || fail "Exec is '$(key Exec)', not zdroj"
[ "$(key Icon)" = zdroj ] || fail "Icon is '$(key Icon)', not zdroj"
[ "$(key StartupWMClass)" = zdroj ] || fail "StartupWMClass is '$(key StartupWMClass)'"
grep -Eq '[ěščřžýáíéúůĚŠČŘŽÝÁÍÉÚŮ]' <<<"$(key Comment)" || fail "the comment is not Czech"
[ -n "$(key Name)" ] || fail "no Name"
grep -q '^Science;' <<<"$(key Categories)" || fail "not among the science programs"

# The class of the installed program's first window (its main window, or the box saying that no
# supply is attached) must be the entry's StartupWMClass, or desktops cannot tie them together.
wm_class=$("$with_xvfb" bash -c '
  "$1" >/dev/null 2>&1 &
  pid=$!
  window=$(timeout 90 xdotool search --sync --onlyvisible --pid $pid | head -n1)
  xprop -id "$window" WM_CLASS
  kill $pid 2>/dev/null || true' _ "$root/bin/zdroj")
[[ $wm_class =~ ^WM_CLASS\(STRING\)\ =\ \"[^\"]*\",\ \"([^\"]*)\"$ ]] ||
  fail "no WM_CLASS on the program's window: $wm_class"
[ "${BASH_REMATCH[1]}" = "$(key StartupWMClass)" ] ||
  fail "the window's class is '${BASH_REMATCH[1]}', the entry says '$(key StartupWMClass)'"

# The udev rule. This udev offers no check of a rule file by itself, so it is parsed here with
# the grammar of udev(7): comma-separated KEY op "value" pairs.
rules=("$root"/lib/udev/rules.d/*.rules)
[ ${#rules[@]} -eq 1 ] || fail "expected one rule file, found ${#rules[@]}"
rule_file=${rules[0]}
number=$(basename "$rule_file" | grep -o '^[0-9]*')
# 73-seat-late.rules turns the uaccess tag into access; a tag added after it does nothing.
[ -n "$number" ] && [ "$((10#$number))" -lt 73 ] || fail "$(basename "$rule_file") sorts after 73"
mapfile -t lines < <(grep -Ev '^[[:space:]]*(#|$)' "$rule_file")
[ ${#lines[@]} -eq 1 ] || fail "expected one rule, found ${#lines[@]}"
rest=${lines[0]}
matches=() assignments=()
key_op='^[[:space:]]*([A-Z_]+(\{[^}]+\})?)[[:space:]]*(==|!=|\+=|-=|:=|=)'
pair=$key_op'[[:space:]]*"([^"]*)"[[:space:]]*(,|$)'
while [ -n "$rest" ]; do
  [[ $rest =~ $pair ]] || fail "not udev syntax: $rest"
  token="${BASH_REMATCH[1]}${BASH_REMATCH[3]}\"${BASH_REMATCH[4]}\""
  case ${BASH_REMATCH[3]} in
    ==|!=) matches+=("$token") ;;
    *) assignments+=("$token") ;;
  esac
  rest=${rest:${#BASH_REMATCH[0]}}
done
sorted() { printf '%s\n' "$@" | sort; }
want_matches='ATTR{idVendor}=="0403"
ATTR{product}=="Power Supply"
ENV{DEVTYPE}=="usb_device"
SUBSYSTEM=="usb"'
[ "$(sorted "${matches[@]}")" = "$want_matches" ] ||
  fail "the rule matches $(sorted "${matches[@]}" | paste -sd' ')"
# Access by the seat's tag only: no MODE, GROUP or OWNER that would open the node to others.
[ "$(sorted "${assignments[@]}")" = 'TAG+="uaccess"' ] ||
  fail "the rule assigns $(sorted "${assignments[@]}" | paste -sd' ')"
echo "install layout: all checks passed"
