; The Windows installer: both programs, the Qt and compiler runtime libraries and plugins
; they load, the licences of all that is shipped, a Start-menu entry and an uninstaller
; that removes every file it installed. Made by scripts/package --windows, which passes
; VERSION, STAGE (the folder holding the files) and OUTFILE.
Unicode true
; 64-bit, as the programs are: a 32-bit stub would need a 32-bit Windows layer beside them.
Target amd64-unicode
!include "MUI2.nsh"

Name "UEGO Interface"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\UEGO Interface"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\UEGO Interface"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "UEGO Interface"
  SetRegView 64
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  SetShellVarContext all
  CreateShortCut "$SMPROGRAMS\UEGO Interface.lnk" "$INSTDIR\uego-interface.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "UEGO Interface"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetRegView 64
  SetShellVarContext all
  Delete "$SMPROGRAMS\UEGO Interface.lnk"
  !include "${STAGE}-uninstall.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
