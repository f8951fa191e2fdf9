; The installer of Medikant Arhiv for Windows (64-bit), built by scripts/windows with Debian's makensis:
;   makensis -DBIN=<folder of MedikantArhiv.exe, rar.exe, arhiv.html> -DOUT=<installer> installer.nsi
; It installs into the folder of Medikant (default C:\Medikant), keeps a rar.exe that is already there, makes
; the shortcuts with that folder as their working folder, offers the nightly archive in the Task Scheduler,
; and writes an uninstaller that removes only what was installed.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"

!ifndef VERSION
  !define VERSION "3.1.0"
!endif
!define NAME "Medikant Arhiv"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\MedikantArhiv"
!define TASK "Medikant Arhiv"

Name "${NAME}"
OutFile "${OUT}"
InstallDir "C:\Medikant"
BrandingText "${NAME} ${VERSION}"

!define MUI_ICON "MedikantArhiv.ico"
!define MUI_UNICON "MedikantArhiv.ico"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Slovenian"

; What this installation brought, so that the uninstaller removes that and nothing else.
!define MANIFEST "MedikantArhiv-namestitev.ini"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP|MB_OK "Medikant Arhiv potrebuje 64-bitni Windows."
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Section "Medikant Arhiv" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${BIN}\MedikantArhiv.exe"
  File "${BIN}\arhiv.html"
  WriteINIStr "$INSTDIR\${MANIFEST}" "Namestitev" "rar" "0"
  ; The practice's own archiver stays: the stand-in is installed only where no rar.exe stands.
  ${IfNot} ${FileExists} "$INSTDIR\rar.exe"
    File "${BIN}\rar.exe"
    WriteINIStr "$INSTDIR\${MANIFEST}" "Namestitev" "rar" "1"
  ${EndIf}
  WriteUninstaller "$INSTDIR\MedikantArhiv-odstranitev.exe"

  ; The start-up refuses a desktop working folder: both shortcuts start in the program folder.
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\MedikantArhiv.exe" "" "$INSTDIR\MedikantArhiv.exe" 0
  CreateShortcut "$DESKTOP\${NAME}.lnk" "$INSTDIR\MedikantArhiv.exe" "" "$INSTDIR\MedikantArhiv.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Medikant"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\MedikantArhiv.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\MedikantArhiv-odstranitev.exe"'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Every working day at 19:30, and as soon as possible when the computer was off then; for the user who installs.
Section /o "Nočno arhiviranje (delavniki ob 19:30)" SecTask
  nsExec::ExecToLog '"$SYSDIR\schtasks.exe" /Create /F /TN "${TASK}" /SC WEEKLY /D MON,TUE,WED,THU,FRI /ST 19:30 /TR "\"$INSTDIR\MedikantArhiv.exe\" --arhiviraj"'
  Pop $0
  ${If} $0 == 0
    ; schtasks has no switch for "start when available" nor for the working folder: the task's XML is changed.
    nsExec::ExecToLog '"$SYSDIR\WindowsPowerShell\v1.0\powershell.exe" -NoProfile -NonInteractive -Command "$$t = Get-ScheduledTask -TaskName ''${TASK}''; $$t.Settings.StartWhenAvailable = $$true; $$t.Actions[0].WorkingDirectory = ''$INSTDIR''; Set-ScheduledTask -InputObject $$t | Out-Null"'
    Pop $1
    WriteINIStr "$INSTDIR\${MANIFEST}" "Namestitev" "opravilo" "1"
  ${Else}
    MessageBox MB_ICONEXCLAMATION|MB_OK "Nočnega arhiviranja ni bilo mogoče nastaviti (napaka $0). Nastavite ga v Razporejevalniku opravil."
  ${EndIf}
SectionEnd

;; ---- notices: the logon notice and the event log's source of the unattended runs
!define NOTICE_LINK "$SMSTARTUP\${NAME} - opozorilo.lnk"
!define EVENTLOG_KEY "SYSTEM\CurrentControlSet\Services\EventLog\Application\${NAME}"

; At logon, "MedikantArhiv.exe --opozorilo" tells the user who installs of a night that failed or a stale archive.
Section "Opozorilo ob prijavi" SecNotice
  SetOutPath "$INSTDIR"
  CreateShortcut "${NOTICE_LINK}" "$INSTDIR\MedikantArhiv.exe" "--opozorilo" "$INSTDIR\MedikantArhiv.exe" 0
  WriteINIStr "$INSTDIR\${MANIFEST}" "Namestitev" "opozorilo" "1"
SectionEnd

; The source of the unattended runs' entries in the Application log; the program holds their messages.
Section "-Dnevnik dogodkov" SecEventLog
  WriteRegExpandStr HKLM "${EVENTLOG_KEY}" "EventMessageFile" "$INSTDIR\MedikantArhiv.exe"
  WriteRegDWORD HKLM "${EVENTLOG_KEY}" "TypesSupported" 7
SectionEnd
;; ---- end of notices

LangString DESC_Program ${LANG_SLOVENIAN} "Program Medikant Arhiv, pomoč in arhivar rar.exe (samo, kjer ga še ni)."
LangString DESC_Task ${LANG_SLOVENIAN} "Vsak delavnik ob 19:30 samodejno arhivira bazo na zadnje uporabljeno mesto."
LangString DESC_Notice ${LANG_SLOVENIAN} "Ob prijavi opozori, če nočno arhiviranje ni uspelo ali je arhiv star."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} $(DESC_Program)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecTask} $(DESC_Task)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecNotice} $(DESC_Notice)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function un.onInit
  SetRegView 64
FunctionEnd

; Only what the installation brought: never the archives, the working folder arhiv, the log, the settings,
; nor a rar.exe that was there before.
Section "Uninstall"
  ReadINIStr $0 "$INSTDIR\${MANIFEST}" "Namestitev" "rar"
  ReadINIStr $1 "$INSTDIR\${MANIFEST}" "Namestitev" "opravilo"
  Delete "$INSTDIR\MedikantArhiv.exe"
  Delete "$INSTDIR\arhiv.html"
  ${If} $0 == "1"
    Delete "$INSTDIR\rar.exe"
  ${EndIf}
  ${If} $1 == "1"
    nsExec::ExecToLog '"$SYSDIR\schtasks.exe" /Delete /F /TN "${TASK}"'
    Pop $2
  ${EndIf}
  Delete "$SMPROGRAMS\${NAME}.lnk"
  Delete "$DESKTOP\${NAME}.lnk"
  Delete "$INSTDIR\${MANIFEST}"
  Delete "$INSTDIR\MedikantArhiv-odstranitev.exe"
  RMDir "$INSTDIR"  ; only when empty: the folder of Medikant stays
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; notices
  Delete "${NOTICE_LINK}"
  DeleteRegKey HKLM "${EVENTLOG_KEY}"
SectionEnd
