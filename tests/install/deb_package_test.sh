#!/usr/bin/env bash
# deb_package_test.sh BUILD EXPECTED WORK: packs BUILD with cpack -G DEB into WORK (its staging
# folder too, so the build folder is only read) and checks the package: the files of EXPECTED
# below /usr, Depends naming Qt 6, libftdi1 and libmosquitto1 as found by dpkg-shlibdeps, a
# maintainer and a description, maintainer scripts that a shell accepts, no error and no warning
# from lintian, and AppStream metadata that appstreamcli validates.
set -euo pipefail
build=$1 expected=$2 work=$3
export LC_ALL=C.UTF-8
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
packages=("$work"/zdroj_*.deb)
[ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || fail "expected one zdroj_*.deb"
deb=${packages[0]}
[ "$(basename "$deb")" = "zdroj_$(dpkg-deb -f "$deb" Version)_$(dpkg --print-architecture).deb" ] ||
  fail "unexpected package file name $(basename "$deb")"

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sed 's|^\./usr/||' | sort >"$work/files.txt"
diff -u "$expected" "$work/files.txt" || fail "the package's files differ from the list"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zdroj ] || fail "package name '$(field Package)'"
depends=$(field Depends)
echo "Depends: $depends"
for needed in 'libqt6widgets6' 'libqt6core6' 'libftdi1-2' 'libmosquitto1' 'qt6-qpa-plugins' \
              'qt6-translations-l10n'; do
  grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends does not name $needed"
done
grep -Eq '.+ <[^ @]+@[^ @]+>$' <<<"$(field Maintainer)" || fail "maintainer '$(field Maintainer)'"
description=$(field Description)
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "no long description: $description"
! grep -q ';' <<<"$description" || fail "list separators leaked into the description"

dpkg-deb -e "$deb" "$work/control"
for script in postinst postrm; do
  [ -x "$work/control/$script" ] || fail "$script missing or not executable"
  sh -n "$work/control/$script" || fail "$script is not valid sh"
done
# Debian's own judgement. Informational tags (I:) are allowed; lintian's remark about running as
# root (CI does) goes to standard error and is not a tag.
lintian --fail-on none "$deb" >"$work/lintian.txt" 2>"$work/lintian.err" ||
  { cat "$work/lintian.txt" "$work/lintian.err"; fail "lintian did not run"; }
cat "$work/lintian.txt"
! grep -E '^[EW]: ' "$work/lintian.txt" || fail "lintian reports errors or warnings"

dpkg-deb -x "$deb" "$work/root"
metainfo=("$work"/root/usr/share/metainfo/*.metainfo.xml)
[ ${#metainfo[@]} -eq 1 ] && [ -f "${metainfo[0]}" ] || fail "expected one metainfo file"
appstreamcli validate --no-net "${metainfo[0]}" || fail "appstreamcli rejects the metadata"
echo "Debian package: all checks passed"
