#!/usr/bin/env bash
# windows_folder_test.sh: the Windows folder runs on a PC with nothing installed. Every DLL that
# a program or plugin in it imports is in the folder or is part of Windows: found in the wine
# prefix's system32, which holds wine's builds of Windows' own DLLs, or one of Windows' API sets
# (api-ms-win-*, which Windows resolves itself and wine only in part); Qt's plugins lie where
# qt.conf sends Qt; the programs are of the right subsystem and carry their manifest, version
# information and icon.
. "$(dirname "$0")/wine_session.sh"
objdump=x86_64-w64-mingw32-objdump
system32=$WINEPREFIX/drive_c/windows/system32

missing=()
while IFS= read -r -d '' binary; do
  while read -r dll; do
    lower=${dll,,}
    [ -n "$(find "$folder" -maxdepth 1 -iname "$dll" -print -quit)" ] && continue
    [ -e "$system32/$lower" ] && continue
    [[ $lower == api-ms-win-* ]] && continue
    missing+=("${binary#"$folder"/} needs $dll")
  done < <("$objdump" -p "$binary" | sed -n 's/^\s*DLL Name: //p')
done < <(find "$folder" \( -iname '*.exe' -o -iname '*.dll' \) -print0)
check "every imported DLL is in the folder or in Windows (${missing[*]:-})" test ${#missing[@]} -eq 0

check "qt.conf puts Qt's prefix in the folder" grep -qx 'Prefix = \.' "$folder/qt.conf"
check "the windows platform plugin" test -f "$folder/plugins/platforms/qwindows.dll"
check "the Windows style plugin" test -f "$folder/plugins/styles/qwindowsvistastyle.dll"
check "Qt's Czech texts" test -f "$folder/translations/qtbase_cs.qm"
check "no FTD2XX.DLL shipped (the driver brings its own)" \
  test -z "$(find "$folder" -iname ftd2xx.dll -print -quit)"

subsystem() { "$objdump" -p "$folder/$1.exe" | awk '$1 == "Subsystem" {print $2}'; }
check "zdroj.exe is a GUI program" test "$(subsystem zdroj)" = 00000002
check "zdroj-demo.exe is a GUI program" test "$(subsystem zdroj-demo)" = 00000002
check "zdroj-ctl.exe is a console program" test "$(subsystem zdroj-ctl)" = 00000003

# The types of a program's Win32 resources: the top level of its resource directory.
resources() {
  "$objdump" -p "$1" | sed -n '/^The .rsrc Resource Directory section:/,$p' |
    sed -n 's/^[0-9a-f]\{3\}   Entry: ID: 0x\([0-9a-f]*\),.*/\1/p' |
    while read -r id; do echo $((16#$id)); done | tr '\n' ' ' | sed 's/ $//'
}
for program in zdroj zdroj-demo zdroj-ctl; do
  exe=$folder/$program.exe
  # The resources as the resource compiler left them: the manifest as text, the version
  # strings in UTF-16.
  check "$program: per-monitor DPI aware" grep -q 'PerMonitorV2' "$exe"
  check "$program: UTF-8 code page" grep -q '<activeCodePage[^>]*>UTF-8<' "$exe"
  check "$program: version $(strings -el "$exe" | grep -A1 -x ProductVersion | tail -n1)" \
    test "$(strings -el "$exe" | grep -A1 -x ProductVersion | tail -n1)" = 0.1.0
  check "$program: original name" test "$(strings -el "$exe" | grep -A1 -x OriginalFilename |
                                          tail -n1)" = "$program.exe"
  check "$program: resources icon, icon group, version, manifest ($(resources "$exe"))" \
    test "$(resources "$exe")" = "3 14 16 24"
done
finish
