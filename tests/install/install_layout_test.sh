#!/usr/bin/env bash
# install_layout_test.sh BUILD EXPECTED WORK WITH_XVFB: installs BUILD into a fresh DESTDIR below
# WORK with the prefix /usr and checks what a desktop and udev get from it: exactly the files in
# EXPECTED, programs and icons of the right kind and size, manual pages that man reads without a
# warning, the licence and changelog, AppStream metadata that appstreamcli accepts, a valid
# desktop entry for each window program whose StartupWMClass is the class of that installed
# program's windows (on a real X server that WITH_XVFB starts), a systemd user unit for zdroj-ctl serve that systemd-analyze
# accepts, and a udev rule that opens the supply's USB device to the logged-in user and to nobody
# else.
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

for program in zdroj zdroj-demo zdroj-ctl; do
  [ -x "$root/bin/$program" ] || fail "bin/$program is not executable"
  file -b "$root/bin/$program" | grep -q '^ELF .*executable' || fail "bin/$program is not a program"
  # Each program has its manual page, which man formats without a warning.
  page=$root/share/man/man1/$program.1.gz
  gzip -t "$page" || fail "$program.1.gz is not gzip"
  warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man warns about $program.1: $warnings"
  [ "$(zcat "$page" | sed -n 's/^\.TH \([^ ]*\) 1 .*/\1/p')" = "${program^^}" ] ||
    fail "$program.1 is not the page of $program"
done
# The installed zdroj-ctl runs without a display and knows its exit codes.
"$root/bin/zdroj-ctl" --help >"$work/help.txt" || fail "zdroj-ctl --help failed"
grep -q '^  4  ' "$work/help.txt" || fail "zdroj-ctl --help lists no exit code 4"
zcat "$root/share/man/man1/zdroj-ctl.1.gz" | grep -q '^\.SH EXIT STATUS' ||
  fail "zdroj-ctl.1 has no exit codes"

# The systemd user unit for zdroj-ctl serve: it runs the installed program, and systemd accepts
# it. systemd-analyze wants the program and its manual page where the unit names them, so it
# verifies a copy that names the staged program, with the staged manual pages.
unit=$root/lib/systemd/user/zdroj-scpi.service
[ "$(sed -n 's/^ExecStart=//p' "$unit")" = '/usr/bin/zdroj-ctl serve' ] ||
  fail "the unit starts '$(sed -n 's/^ExecStart=//p' "$unit")', not /usr/bin/zdroj-ctl serve"
[ "$(stat -c %a "$unit")" = 644 ] || fail "the unit's mode is $(stat -c %a "$unit")"
mkdir -p "$work/unit" "$work/runtime"
chmod 700 "$work/runtime"
sed "s|^ExecStart=/usr/|ExecStart=$root/|" "$unit" >"$work/unit/zdroj-scpi.service"
XDG_RUNTIME_DIR=$work/runtime MANPATH=$root/share/man \
  systemd-analyze verify --user "$work/unit/zdroj-scpi.service" >"$work/verify.txt" 2>&1 ||
  { cat "$work/verify.txt"; fail "systemd-analyze rejects the unit"; }
[ ! -s "$work/verify.txt" ] || { cat "$work/verify.txt"; fail "systemd-analyze warns about the unit"; }

# Icons as large as their folders say; none for the window's own 99 x 99, which has no folder.
for icon in "$root"/share/icons/hicolor/*/apps/zdroj.png; do
  folder=$(basename "$(dirname "$(dirname "$icon")")")
  size=$(file -b "$icon" | sed -n 's/^PNG image data, \([0-9]*\) x \([0-9]*\),.*/\1x\2/p')
  [ "$size" = "$folder" ] || fail "a $size icon in $folder"
done

# The licence and the package's changelog.
grep -q '^License: Expat$' "$root/share/doc/zdroj/copyright" || fail "copyright names no Expat licence"
zcat "$root/share/doc/zdroj/changelog.gz" | head -n1 | grep -Eq '^zdroj \([0-9.]+\) ' ||
  fail "the changelog does not start with an entry for zdroj"

# AppStream: valid, launching the desktop entry, matching the supply's bridges.
metainfo=("$root"/share/metainfo/*.metainfo.xml)
appstreamcli validate --no-net "${metainfo[0]}" || fail "appstreamcli rejects the metadata"
grep -q '<launchable type="desktop-id">zdroj.desktop</launchable>' "${metainfo[0]}" ||
  fail "the metadata does not launch zdroj.desktop"
aliases=$(grep -o '<modalias>[^<]*</modalias>' "${metainfo[0]}" | sed 's/<[^>]*>//g' | paste -sd' ')
[ "$aliases" = 'usb:v0403p6001d* usb:v0403p6010d* usb:v0403p6011d* usb:v0403p6014d* usb:v0403p6015d*' ] ||
  fail "the metadata matches the bridges $aliases"

# The desktop entries, one for each window program.
for program in zdroj zdroj-demo; do
  entry=$root/share/applications/$program.desktop
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects $program.desktop"
  key() { sed -n "s/^$1=//p" "$entry"; }
  [ "$(key Exec)" = "$program" ] || fail "$program.desktop: Exec is '$(key Exec)', not $program"
  [ "$(key Icon)" = zdroj ] || fail "$program.desktop: Icon is '$(key Icon)', not zdroj"
  grep -Eq '[ěščřžýáíéúůĚŠČŘŽÝÁÍÉÚŮ]' <<<"$(key Comment)" || fail "$program.desktop: not Czech"
  [ -n "$(key Name)" ] || fail "$program.desktop: no Name"
  grep -q '^Science;' <<<"$(key Categories)" || fail "$program.desktop: not among the science programs"

  # The class of the installed program's first window (its main window, or the box saying that
  # no supply is attached) must be the entry's StartupWMClass, or desktops cannot tie them
  # together.
  wm_class=$("$with_xvfb" bash -c '
    "$1" >/dev/null 2>&1 &
    pid=$!
    window=$(timeout 90 xdotool search --sync --onlyvisible --pid $pid | head -n1)
    xprop -id "$window" WM_CLASS
    kill $pid 2>/dev/null || true' _ "$root/bin/$program")
  [[ $wm_class =~ ^WM_CLASS\(STRING\)\ =\ \"[^\"]*\",\ \"([^\"]*)\"$ ]] ||
    fail "no WM_CLASS on $program's window: $wm_class"
  [ "${BASH_REMATCH[1]}" = "$(key StartupWMClass)" ] ||
    fail "$program's window's class is '${BASH_REMATCH[1]}', the entry says '$(key StartupWMClass)'"
done
# The two are told apart in a menu.
[ "$(sed -n 's/^Name=//p' "$root/share/applications/zdroj.desktop")" != \
  "$(sed -n 's/^Name=//p' "$root/share/applications/zdroj-demo.desktop")" ] ||
  fail "both entries have one name"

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
