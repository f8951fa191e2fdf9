; The installer of Medikant Arhiv for Windows (64-bit), built by scripts/windows with Debian's makensis:
;   makensis -DBIN=<folder of MedikantArhiv.exe, MedikantArhiv.com, rar.exe, arhiv.html> -DOUT=<installer> installer.nsi
; It installs into the folder of Medikant (default C:\Medikant), keeps a practice's own rar.exe and replaces an
; older one of its own, makes the shortcuts with that folder as their working folder, offers the nightly archive
; in the Task Scheduler for the user who is logged on, and writes an uninstaller that removes exactly what was
; installed. Silently: /S /D=C:\Medikant, and /NOCNO for the nightly archive too.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"
!include "WordFunc.nsh"
!include "x64.nsh"

!ifndef VERSION
  !define VERSION "3.1.0"
!endif
!define NAME "Medikant Arhiv"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\MedikantArhiv"
!define TASK "Medikant Arhiv"
; What the utility's own archiver answers to this switch (and no other archiver does).
!define RAR_IDENTITY "Medikant Arhiv rar: WinZip AES-256"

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

; What this installation brought, so that the uninstaller removes that and nothing else: rar=1 when rar.exe is
; the utility's own, opravilo=1 when the nightly task was made.
!define MANIFEST "MedikantArhiv-namestitev.ini"

; The user logged on to the session the installer runs in ("DOMAIN\user"; empty where nobody is logged on, as
; in a deployment run by the system). The installer runs elevated, possibly as another account (an
; administrator's credentials typed into the elevation prompt): the session's user is the staff account whose
; settings hold the archive's target.
Var SessionUser

Function FindSessionUser
  StrCpy $SessionUser ""
  System::Call 'kernel32::GetCurrentProcessId()i.r0'
  System::Call 'kernel32::ProcessIdToSessionId(ir0, *i.r1)i.r2'
  ${If} $2 == 0
    Return
  ${EndIf}
  ; WTSUserName (5), WTSDomainName (7)
  System::Call 'wtsapi32::WTSQuerySessionInformationW(p0, ir1, i5, *p.r3, *i.r4)i.r2'
  ${If} $2 == 0
    Return
  ${EndIf}
  System::Call '*$3(&w256.r5)'
  System::Call 'wtsapi32::WTSFreeMemory(pr3)'
  ${If} $5 == ""
    Return
  ${EndIf}
  StrCpy $6 ""
  System::Call 'wtsapi32::WTSQuerySessionInformationW(p0, ir1, i7, *p.r3, *i.r4)i.r2'
  ${If} $2 != 0
    System::Call '*$3(&w256.r6)'
    System::Call 'wtsapi32::WTSFreeMemory(pr3)'
  ${EndIf}
  ${If} $6 == ""
    StrCpy $SessionUser "$5"
  ${Else}
    StrCpy $SessionUser "$6\$5"
  ${EndIf}
FunctionEnd


; The text of $0 made fit for an XML element, into $0.
Function XmlText
  ${WordReplace} $0 "&" "&amp;" "+" $0
  ${WordReplace} $0 "<" "&lt;" "+" $0
  ${WordReplace} $0 ">" "&gt;" "+" $0
FunctionEnd

Section "Medikant Arhiv" SecProgram
  SectionIn RO
  SetShellVarContext all
  SetOutPath "$INSTDIR"

  ; Whose rar.exe stands in the folder: the utility's own where the record of an earlier installation says so or
  ; where it answers as the utility's archiver (an older installation may have recorded it wrongly); otherwise
  ; the practice's, which stays untouched. The utility's own is replaced by this version's.
  StrCpy $R0 "1"
  ${If} ${FileExists} "$INSTDIR\rar.exe"
    ReadINIStr $R1 "$INSTDIR\${MANIFEST}" "Namestitev" "rar"
    ${If} $R1 != "1"
      nsExec::ExecToStack /TIMEOUT=20000 '"$INSTDIR\rar.exe" --medikant-arhiv'
      Pop $R2
      Pop $R3
      StrCpy $R3 $R3 34
      ${If} $R2 != "0"
      ${OrIf} $R3 != "${RAR_IDENTITY}"
        StrCpy $R0 "0"
      ${EndIf}
    ${EndIf}
  ${EndIf}

  File "${BIN}\MedikantArhiv.exe"
  File "${BIN}\MedikantArhiv.com"
  File "${BIN}\arhiv.html"
  ${If} $R0 == "1"
    File "${BIN}\rar.exe"
  ${EndIf}
  WriteINIStr "$INSTDIR\${MANIFEST}" "Namestitev" "rar" "$R0"
  WriteUninstaller "$INSTDIR\MedikantArhiv-odstranitev.exe"

  ; The start-up refuses a desktop working folder: both shortcuts start in the program folder. They are every
  ; user's: the administrator who installs is seldom the one who archives. An earlier installation made them
  ; for the installing account alone; those give way.
  SetShellVarContext current
  Delete "$SMPROGRAMS\${NAME}.lnk"
  Delete "$DESKTOP\${NAME}.lnk"
  SetShellVarContext all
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

; Every working day at 19:30, started as soon as possible when the computer was off then (also on battery), in
; the program folder, for the user logged on to this session: the run reads that user's settings, which hold
; the target. The task is made whole in one step from its definition, and only a task that was made is recorded.
Section /o "Nočno arhiviranje (delavniki ob 19:30)" SecTask
  ${If} $SessionUser == ""
    MessageBox MB_ICONEXCLAMATION|MB_OK "Nočnega arhiviranja ni bilo mogoče nastaviti, ker na računalnik ni prijavljen noben uporabnik. Nastavite ga v Razporejevalniku opravil za uporabnika, ki arhivira." /SD IDOK
    SetErrorLevel 2
    Return
  ${EndIf}
  InitPluginsDir
  StrCpy $0 "$SessionUser"
  Call XmlText
  StrCpy $R4 $0
  StrCpy $0 "$INSTDIR"
  Call XmlText
  StrCpy $R5 $0
  FileOpen $R6 "$PLUGINSDIR\opravilo.xml" w
  FileWriteWord $R6 0xFEFF
  FileWriteUTF16LE $R6 '<?xml version="1.0" encoding="UTF-16"?>$\r$\n'
  FileWriteUTF16LE $R6 '<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">$\r$\n'
  FileWriteUTF16LE $R6 '  <RegistrationInfo><Description>Medikant Arhiv: arhiv baze na lokacijo zadnjega uspešnega arhiva.</Description></RegistrationInfo>$\r$\n'
  FileWriteUTF16LE $R6 '  <Triggers><CalendarTrigger><StartBoundary>2026-01-05T19:30:00</StartBoundary><Enabled>true</Enabled>'
  FileWriteUTF16LE $R6 '<ScheduleByWeek><DaysOfWeek><Monday /><Tuesday /><Wednesday /><Thursday /><Friday /></DaysOfWeek><WeeksInterval>1</WeeksInterval></ScheduleByWeek>'
  FileWriteUTF16LE $R6 '</CalendarTrigger></Triggers>$\r$\n'
  FileWriteUTF16LE $R6 '  <Principals><Principal id="Author"><UserId>$R4</UserId><LogonType>InteractiveToken</LogonType><RunLevel>LeastPrivilege</RunLevel></Principal></Principals>$\r$\n'
  FileWriteUTF16LE $R6 '  <Settings><MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy><DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries><StopIfGoingOnBatteries>false</StopIfGoingOnBatteries><StartWhenAvailable>true</StartWhenAvailable><Enabled>true</Enabled></Settings>$\r$\n'
  FileWriteUTF16LE $R6 '  <Actions Context="Author"><Exec><Command>"$R5\MedikantArhiv.exe"</Command><Arguments>--arhiviraj</Arguments><WorkingDirectory>$R5</WorkingDirectory></Exec></Actions>$\r$\n'
  FileWriteUTF16LE $R6 '</Task>$\r$\n'
  FileClose $R6
  nsExec::ExecToLog '"$SYSDIR\schtasks.exe" /Create /F /TN "${TASK}" /XML "$PLUGINSDIR\opravilo.xml"'
  Pop $0
  Delete "$PLUGINSDIR\opravilo.xml"
  ${If} $0 == "0"
    WriteINIStr "$INSTDIR\${MANIFEST}" "Namestitev" "opravilo" "1"
    WriteINIStr "$INSTDIR\${MANIFEST}" "Namestitev" "uporabnik" "$SessionUser"
  ${Else}
    MessageBox MB_ICONEXCLAMATION|MB_OK "Nočnega arhiviranja ni bilo mogoče nastaviti (napaka $0). Nastavite ga v Razporejevalniku opravil za uporabnika $SessionUser." /SD IDOK
    SetErrorLevel 2
  ${EndIf}
SectionEnd

;; ---- notices: the logon notice and the event log's source of the unattended runs
!define NOTICE_LINK "$SMSTARTUP\${NAME} - opozorilo.lnk"
!define EVENTLOG_KEY "SYSTEM\CurrentControlSet\Services\EventLog\Application\${NAME}"

; At logon, "MedikantArhiv.exe --opozorilo" tells each user of a night that failed or a stale archive.
Section "Opozorilo ob prijavi" SecNotice
  ; Every user's, as the shortcuts are; an earlier installation made it for the installing account alone.
  SetShellVarContext current
  Delete "${NOTICE_LINK}"
  SetShellVarContext all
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

LangString DESC_Program ${LANG_SLOVENIAN} "Program Medikant Arhiv, pomoč in arhivar rar.exe (samo, kjer ga še ni, ali namesto starejšega, ki ga je namestil Medikant Arhiv)."
LangString DESC_Task ${LANG_SLOVENIAN} "Vsak delavnik ob 19:30 samodejno arhivira bazo na zadnje uporabljeno mesto, za uporabnika, ki je prijavljen v računalnik."
LangString DESC_Notice ${LANG_SLOVENIAN} "Ob prijavi opozori, če nočno arhiviranje ni uspelo ali je arhiv star."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} $(DESC_Program)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecTask} $(DESC_Task)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecNotice} $(DESC_Notice)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP|MB_OK "Medikant Arhiv potrebuje 64-bitni Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  Call FindSessionUser
  ${If} $SessionUser != ""
    SectionSetText ${SecTask} "Nočno arhiviranje (delavniki ob 19:30) za uporabnika $SessionUser"
  ${EndIf}
  ; /NOCNO: the nightly archive in a silent installation too.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/NOCNO" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecTask}
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

; Only what the installation brought: never the archives, the working folder arhiv, the log, the settings,
; nor the practice's own rar.exe.
Section "Uninstall"
  ; The shortcuts of an earlier installation were the installing account's own.
  SetShellVarContext current
  Delete "$SMPROGRAMS\${NAME}.lnk"
  Delete "$DESKTOP\${NAME}.lnk"
  Delete "${NOTICE_LINK}"
  SetShellVarContext all
  ReadINIStr $0 "$INSTDIR\${MANIFEST}" "Namestitev" "rar"
  ReadINIStr $1 "$INSTDIR\${MANIFEST}" "Namestitev" "opravilo"
  Delete "$INSTDIR\MedikantArhiv.exe"
  Delete "$INSTDIR\MedikantArhiv.com"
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
