; The zdroj installer: the Windows folder into the user's own programs folder, with Start-menu
; entries and an uninstaller, for the user alone and without administrator rights.
; makensis -DVERSION=... -DFOLDER=... -DOUTFILE=... -DICON=... -DREMOVALS=... installer.nsi
; 64-bit, as the programs are (and as wine64 runs it).
Target amd64-unicode
SetCompressor /SOLID lzma
!include "MUI2.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\zdroj"

Name "zdroj ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\zdroj"
InstallDirRegKey HKCU "Software\zdroj" "InstallDir"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Czech"

Section
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File /r "${FOLDER}/*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS\zdroj"
  CreateShortcut "$SMPROGRAMS\zdroj\zdroj.lnk" "$INSTDIR\zdroj.exe"
  CreateShortcut "$SMPROGRAMS\zdroj\zdroj (simulovaný zdroj).lnk" "$INSTDIR\zdroj-demo.exe"
  WriteRegStr HKCU "Software\zdroj" "InstallDir" "$INSTDIR"
  ; Listed under the user's installed programs, removable there without an administrator.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "zdroj"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "zdroj developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zdroj.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\zdroj\zdroj.lnk"
  Delete "$SMPROGRAMS\zdroj\zdroj (simulovaný zdroj).lnk"
  RMDir "$SMPROGRAMS\zdroj"
!include "${REMOVALS}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegValue HKCU "Software\zdroj" "InstallDir"
  DeleteRegKey /ifempty HKCU "Software\zdroj"
SectionEnd
