; Corvane_Setup.exe: installs Corvane for all users into C:\Program Files\Corvane.
;
; Built by installer/make-installers, which passes:
;   APP_VERSION  the program's version (APP_VERSION of the program, e.g. 1.98)
;   VI_VERSION   the same as four numbers for the file's version resource (1.98.0.0)
;   PUBLISHER    the maker's name (Programs and Features, version resource)
;   STAGE_DIR    folder with corvane.exe and its assets folder, as they are to be installed
;   ASSETS_SRC   the repository's assets folder (the icon)
;   OUT_FILE     where the setup is written
;   POLICIES_DIR optional: the group policy templates (ADMX/ADML), installed into policies\
;   SIGN_COMMAND optional: signs the uninstaller before it is packed into the setup
;
; Switches: /S, /VERYSILENT (no window), /SUPPRESSMSGBOXES (no message box), /NORESTART (it never
; restarts anyway), /SP- (accepted, nothing to suppress); the uninstaller also takes /PURGE, which
; removes the users' settings. Unknown switches are ignored, as NSIS does by itself.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin
AllowSkipFiles off
CRCCheck on

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define PRODUCT "Corvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane"
!define EVENT_SOURCE_KEY "SYSTEM\CurrentControlSet\Services\EventLog\Application\Corvane"
!define SETTINGS_KEY "Software\Halvorn\Corvane"
!define SILENT_CHECK_TASK "Corvane_SilentCheck"
!define SINGLE_INSTANCE_MUTEX "Halvorn_Corvane_SingleInstance"
; How long a running Corvane gets to end (the self-update's hand-off ends it before starting us).
!define WAIT_TENTHS 150 ; of 200 ms: 30 seconds
; Exit code when Corvane is still running after the wait: ERROR_SHARING_VIOLATION.
!define EXIT_STILL_RUNNING 32
; Exit code when the setup does not run with administrator rights: ERROR_ELEVATION_REQUIRED.
!define EXIT_NOT_ADMIN 740

Name "${PRODUCT}"
Caption "${PRODUCT} ${APP_VERSION}"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES64\Corvane"
BrandingText "${PRODUCT} ${APP_VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

!ifdef SIGN_COMMAND
  !uninstfinalize '${SIGN_COMMAND} "%1"' = 0
!endif

Var Quiet ; "1": no message boxes (/VERYSILENT, /SUPPRESSMSGBOXES, /S)
Var Purge ; "1": the uninstaller also removes the users' settings

!define MUI_ICON "${ASSETS_SRC}\corvane.ico"
!define MUI_UNICON "${ASSETS_SRC}\corvane.ico"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\corvane.exe"
!define MUI_FINISHPAGE_NOREBOOTSUPPORT
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one for systems in neither language; German ones get German.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "German"

LangString MSG_STILL_RUNNING ${LANG_ENGLISH} "Corvane is still running and did not end within 30 seconds. Close Corvane and run the setup again."
LangString MSG_STILL_RUNNING ${LANG_GERMAN} "Corvane läuft noch und hat sich nicht innerhalb von 30 Sekunden beendet. Bitte Corvane schließen und das Setup erneut starten."
LangString MSG_NOT_ADMIN ${LANG_ENGLISH} "The Corvane setup needs administrator rights."
LangString MSG_NOT_ADMIN ${LANG_GERMAN} "Das Corvane-Setup benötigt Administratorrechte."
LangString MSG_WAITING ${LANG_ENGLISH} "Waiting for Corvane to end ..."
LangString MSG_WAITING ${LANG_GERMAN} "Warte, bis Corvane beendet ist ..."
LangString MSG_TASK ${LANG_ENGLISH} "Removing the scheduled task of the daily check ..."
LangString MSG_TASK ${LANG_GERMAN} "Entferne die geplante Aufgabe der täglichen Prüfung ..."

VIProductVersion "${VI_VERSION}"
VIFileVersion "${VI_VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${APP_VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${APP_VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

; Reads the switches shared by setup and uninstaller.
!macro READ_SWITCHES UN
Function ${UN}ReadSwitches
  StrCpy $Quiet ""
  StrCpy $Purge ""
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/VERYSILENT" $R1
  ${IfNot} ${Errors}
    SetSilent silent
  ${EndIf}
  ${If} ${Silent}
    StrCpy $Quiet "1"
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/SUPPRESSMSGBOXES" $R1
  ${IfNot} ${Errors}
    StrCpy $Quiet "1"
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/PURGE" $R1
  ${IfNot} ${Errors}
    StrCpy $Purge "1"
  ${EndIf}
  ClearErrors
FunctionEnd
!macroend
!insertmacro READ_SWITCHES ""
!insertmacro READ_SWITCHES "un."

; A failure: the message in the details (and, unless quiet, in a box), then the exit code.
!macro FAIL MESSAGE CODE
  DetailPrint "${MESSAGE}"
  ${If} $Quiet != "1"
    MessageBox MB_OK|MB_ICONSTOP "${MESSAGE}" /SD IDOK
  ${EndIf}
  SetErrorLevel ${CODE}
  Quit
!macroend

!macro ADMIN_CHECK
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "admin"
    !insertmacro FAIL "$(MSG_NOT_ADMIN)" ${EXIT_NOT_ADMIN}
  ${EndIf}
!macroend

; Corvane runs while its executable cannot be opened without sharing (any process of it, in any
; session, the daily check included), or while this session's single-instance lock exists.
; $R8 = "1" when running.
!macro IS_RUNNING UN
Function ${UN}IsCorvaneRunning
  StrCpy $R8 "0"
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${SINGLE_INSTANCE_MUTEX}") p .r0'
  ${If} $0 P<> 0
    System::Call 'kernel32::CloseHandle(p r0)'
    StrCpy $R8 "1"
    Return
  ${EndIf}
  IfFileExists "$INSTDIR\corvane.exe" 0 done
  ; GENERIC_READ|GENERIC_WRITE, no sharing, OPEN_EXISTING
  System::Call 'kernel32::CreateFileW(w "$INSTDIR\corvane.exe", i 0xC0000000, i 0, p 0, i 3, i 0, p 0) p .r0 ?e'
  Pop $1 ; last error
  ${If} $0 P= -1
    ${If} $1 = 32 ; ERROR_SHARING_VIOLATION
      StrCpy $R8 "1"
    ${EndIf}
  ${Else}
    System::Call 'kernel32::CloseHandle(p r0)'
  ${EndIf}
done:
FunctionEnd

Function ${UN}WaitForCorvane
  StrCpy $R9 0
  Call ${UN}IsCorvaneRunning
  ${If} $R8 == "1"
    DetailPrint "$(MSG_WAITING)"
  ${EndIf}
  ${DoWhile} $R8 == "1"
    ${If} $R9 >= ${WAIT_TENTHS}
      !insertmacro FAIL "$(MSG_STILL_RUNNING)" ${EXIT_STILL_RUNNING}
    ${EndIf}
    Sleep 200
    IntOp $R9 $R9 + 1
    Call ${UN}IsCorvaneRunning
  ${Loop}
FunctionEnd
!macroend
!insertmacro IS_RUNNING ""
!insertmacro IS_RUNNING "un."

Function .onInit
  SetShellVarContext all
  SetRegView 64
  Call ReadSwitches
  !insertmacro ADMIN_CHECK
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
  Call un.ReadSwitches
  !insertmacro ADMIN_CHECK
FunctionEnd

Section "Corvane" SecMain
  SectionIn RO
  Call WaitForCorvane

  ; In place over an older or the same version; the users' settings (HKCU) are not touched.
  SetOverwrite on
  SetOutPath "$INSTDIR"
  File "${STAGE_DIR}\corvane.exe"
  ; The shipped PowerShell module is replaced whole, so that no file of an older version stays.
  RMDir /r "$INSTDIR\assets\LSUClient"
  SetOutPath "$INSTDIR\assets"
  File /r "${STAGE_DIR}\assets\*.*"
!ifdef POLICIES_DIR
  SetOutPath "$INSTDIR\policies"
  File /nonfatal /r "${POLICIES_DIR}\*.*"
!endif
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\Corvane.lnk" "$INSTDIR\corvane.exe" "" "$INSTDIR\corvane.exe" 0

  ; The source of the program's entries in the Application event log.
  WriteRegExpandStr HKLM "${EVENT_SOURCE_KEY}" "EventMessageFile" "$INSTDIR\corvane.exe"
  WriteRegDWORD HKLM "${EVENT_SOURCE_KEY}" "TypesSupported" 7

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${APP_VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\corvane.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; The settings of every user whose hive is loaded (HKEY_USERS\<SID>), the running user's included.
Function un.PurgeSettings
  DeleteRegKey HKCU "${SETTINGS_KEY}"
  DeleteRegKey /ifempty HKCU "Software\Halvorn"
  StrCpy $R0 0
  ${Do}
    EnumRegKey $R1 HKU "" $R0
    ${If} $R1 == ""
      ${Break}
    ${EndIf}
    DeleteRegKey HKU "$R1\${SETTINGS_KEY}"
    DeleteRegKey /ifempty HKU "$R1\Software\Halvorn"
    IntOp $R0 $R0 + 1
  ${Loop}
FunctionEnd

Section "Uninstall"
  Call un.WaitForCorvane

  ; The daily check's task runs corvane.exe with the highest rights: it goes with the program.
  DetailPrint "$(MSG_TASK)"
  nsExec::Exec '"$SYSDIR\schtasks.exe" /Delete /TN "${SILENT_CHECK_TASK}" /F'
  Pop $0

  Delete "$INSTDIR\corvane.exe"
  RMDir /r "$INSTDIR\assets"
  RMDir /r "$INSTDIR\policies"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\Corvane.lnk"
  DeleteRegKey HKLM "${EVENT_SOURCE_KEY}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  ${If} $Purge == "1"
    Call un.PurgeSettings
  ${EndIf}
SectionEnd
