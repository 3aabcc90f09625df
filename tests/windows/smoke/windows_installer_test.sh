#!/usr/bin/env bash
# windows_installer_test.sh: the installer installs silently (/S) for the user alone, into the
# user's own programs folder, with the Start-menu entries and the entry among installed programs;
# the installed zdroj-ctl.exe runs; the uninstaller, silent too, leaves nothing of either behind.
. "$(dirname "$0")/wine_session.sh"
installer=$(find "$ZDROJ_WINDOWS_BUILD" -maxdepth 1 -name 'zdroj-*-setup.exe' | head -n1)
[ -n "$installer" ] || { echo "no installer in $ZDROJ_WINDOWS_BUILD" >&2; exit 1; }

user_folder() {  # user_folder CSIDL-like name as wine answers it, in Linux terms
  winepath -u "$(wine cmd /c "echo %$1%" 2>/dev/null | tr -d '\r')"
}
local_app_data=$(user_folder LOCALAPPDATA)
app_data=$(user_folder APPDATA)
installed=$local_app_data/Programs/zdroj
menu=$app_data/Microsoft/Windows/Start\ Menu/Programs/zdroj
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\zdroj'

# NSIS installers and uninstallers may hand over to a copy of themselves and return early:
# wineserver -w waits until every program in the prefix has ended.
status=0
timeout 180 wine "$installer" /S || status=$?
timeout 180 wineserver -w || true
check "the installer: exit code 0 ($status)" test "$status" -eq 0
for file in zdroj.exe zdroj-demo.exe zdroj-ctl.exe uninstall.exe Qt6Core.dll qt.conf \
            plugins/platforms/qwindows.dll; do
  check "installed: $file" test -f "$installed/$file"
done
check "Start menu: zdroj" test -f "$menu/zdroj.lnk"
check "Start menu: the demo" test -f "$menu/zdroj (simulovaný zdroj).lnk"
check "listed among the user's programs" \
  bash -c "timeout 60 wine reg query '$uninstall_key' /v UninstallString >/dev/null 2>&1"

status=0
timeout 120 wine "$installed/zdroj-ctl.exe" --demo status </dev/null >"$work/out" 2>&1 || status=$?
check "the installed zdroj-ctl.exe runs ($status; $(cat "$work/out"))" \
  grep -q 'pojistka drží' "$work/out"

status=0
timeout 180 wine "$installed/uninstall.exe" /S || status=$?
timeout 180 wineserver -w || true
check "the uninstaller: exit code 0 ($status)" test "$status" -eq 0
check "the programs' folder is gone ($(find "$installed" 2>/dev/null | head -n3 | tr '\n' ' '))" \
  test ! -e "$installed"
check "the Start-menu folder is gone" test ! -e "$menu"
check "no longer listed among the user's programs" \
  bash -c "! timeout 60 wine reg query '$uninstall_key' >/dev/null 2>&1"
check "no registry key of its own left" \
  bash -c "! timeout 60 wine reg query 'HKCU\\Software\\zdroj' >/dev/null 2>&1"
finish
