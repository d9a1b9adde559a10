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
; restarts anyway), /SP- (accepted, nothing to suppress), /ALLOWDOWNGRADE (install over a newer
; version), /RESTARTAPP (start the installed program when the setup has finished; the self-update
; passes it); the uninstaller also takes /PURGE, which removes the users' settings. Unknown switches
; are ignored, as NSIS does by itself.
;
; The access lists are set through the System plug-in (advapi32) on a handle opened without
; following links, from SDDL, in one call each: icacls takes no SDDL but from a file, would need
; several calls that each look the path up again, and leaves other accounts' explicit entries.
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
!include WordFunc.nsh

!define PRODUCT "Corvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane"
!define EVENT_SOURCE_KEY "SYSTEM\CurrentControlSet\Services\EventLog\Application\Corvane"
!define SETTINGS_KEY "Software\Halvorn\Corvane"
!define SILENT_CHECK_TASK "Corvane_SilentCheck"
!define INSTALL_TASK "Corvane_Install"
!define PROGRAM_DATA_NAME "Corvane"
; Corvane's own AppUserModelID: the Start menu shortcut carries it, so that Windows names Corvane as
; the sender of its notifications.
!define APP_USER_MODEL_ID "Halvorn.Corvane"
; A program without package and without a COM activator gets clicks on its notifications only by
; protocol activation: the toast opens "corvane:", registered here for the installed corvane.exe,
; and the shortcut carries a stub activator CLSID (no COM server behind it), which keeps the
; notification in the Action Center.
!define PROTOCOL_KEY "Software\Classes\corvane"
!define TOAST_ACTIVATOR_CLSID "{6E6764BB-CD12-4564-A95D-2EA0DDB3DCFA}"
; How long a running Corvane gets to end (the self-update's hand-off ends it before starting us).
!define WAIT_TENTHS 150 ; of 200 ms: 30 seconds
; Exit code when Corvane is still running after the wait: ERROR_SHARING_VIOLATION.
!define EXIT_STILL_RUNNING 32
; Exit code when the setup does not run with administrator rights: ERROR_ELEVATION_REQUIRED.
!define EXIT_NOT_ADMIN 740
; Exit code when a newer Corvane is installed and /ALLOWDOWNGRADE was not given: ERROR_PRODUCT_VERSION,
; which Windows Installer gives for the same refusal.
!define EXIT_DOWNGRADE 1638
; Exit code when the install folder or %ProgramData%\Corvane cannot be made safe.
!define EXIT_UNSAFE_FOLDER 1

; The access lists. Administrators own everything the setup protects; nothing is inherited from the
; folder above. The install folder: Administrators, SYSTEM and TrustedInstaller full control, Users
; read and execute, passed on to what is made inside (files get the same list without passing on).
!define SID_TRUSTED_INSTALLER "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
!define SDDL_INSTALL_FOLDER "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;FA;;;${SID_TRUSTED_INSTALLER})(A;OICI;0x1200a9;;;BU)"
!define SDDL_INSTALL_FILE "O:BAD:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;FA;;;${SID_TRUSTED_INSTALLER})(A;;0x1200a9;;;BU)"
; %ProgramData%\Corvane, where the elevated program keeps what it downloads and starts:
; Administrators and SYSTEM full control, Users read and execute.
!define SDDL_DATA_FOLDER "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)"
!define SDDL_DATA_FILE "O:BAD:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x1200a9;;;BU)"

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
Var AllowDowngrade ; "1": /ALLOWDOWNGRADE
Var RestartApp ; "1": /RESTARTAPP
Var ItemSddl ; ProtectItem: the list for a folder
Var ItemFileSddl ; ProtectItem: the list for a file
Var ItemLinks ; ProtectItem: "remove" to delete links found inside, else they are left alone
Var ItemResult ; ProtectItem: "folder", "file", "link", "removed", "missing" or "error <code>"
Var ItemOwner ; CheckOwner: the owner's SID (or "link", "missing"); "admin" when an admin owns it

!define MUI_ICON "${ASSETS_SRC}\corvane.ico"
!define MUI_UNICON "${ASSETS_SRC}\corvane.ico"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\corvane.exe"
!define MUI_FINISHPAGE_NOREBOOTSUPPORT
; With /RESTARTAPP the program is started by .onInstSuccess: no second start from the finish page.
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipFinishOnRestart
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
LangString MSG_FOREIGN_FOLDER ${LANG_ENGLISH} "The folder $INSTDIR already exists and does not belong to the administrators (owner: $ItemOwner). Corvane is not installed into a folder that others may have changed. Remove the folder or choose another one."
LangString MSG_FOREIGN_FOLDER ${LANG_GERMAN} "Der Ordner $INSTDIR existiert bereits und gehört nicht den Administratoren (Besitzer: $ItemOwner). Corvane wird nicht in einen Ordner installiert, den andere verändert haben können. Bitte den Ordner entfernen oder einen anderen wählen."
LangString MSG_LINK_FOLDER ${LANG_ENGLISH} "The folder $INSTDIR is a link (symbolic link or junction) to another place. Corvane is not installed through a link. Remove it or choose another folder."
LangString MSG_LINK_FOLDER ${LANG_GERMAN} "Der Ordner $INSTDIR ist eine Verknüpfung (Link oder Junction) auf einen anderen Ort. Corvane wird nicht über eine Verknüpfung installiert. Bitte sie entfernen oder einen anderen Ordner wählen."
LangString MSG_PROTECT_FAILED ${LANG_ENGLISH} "The access rights of $R9 could not be set ($ItemResult). The setup has stopped."
LangString MSG_PROTECT_FAILED ${LANG_GERMAN} "Die Zugriffsrechte von $R9 konnten nicht gesetzt werden ($ItemResult). Das Setup wurde abgebrochen."
LangString MSG_DOWNGRADE ${LANG_ENGLISH} "Corvane $R9 is installed, which is newer than this setup's version ${APP_VERSION}. The setup does not replace a newer version by an older one (with /ALLOWDOWNGRADE it does)."
LangString MSG_DOWNGRADE ${LANG_GERMAN} "Corvane $R9 ist installiert und damit neuer als die Version ${APP_VERSION} dieses Setups. Das Setup ersetzt keine neuere Version durch eine ältere (mit /ALLOWDOWNGRADE schon)."
LangString MSG_PROTECTING ${LANG_ENGLISH} "Setting the access rights of $R9 ..."
LangString MSG_PROTECTING ${LANG_GERMAN} "Setze die Zugriffsrechte von $R9 ..."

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
  StrCpy $AllowDowngrade ""
  StrCpy $RestartApp ""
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
  ${GetOptions} $R0 "/ALLOWDOWNGRADE" $R1
  ${IfNot} ${Errors}
    StrCpy $AllowDowngrade "1"
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/RESTARTAPP" $R1
  ${IfNot} ${Errors}
    StrCpy $RestartApp "1"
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
; session, the daily check included). Only this counts: a named object, such as the program's
; single-instance lock, can be made by any process and would hold the setup up for nothing.
; $R8 = "1" when running.
!macro IS_RUNNING UN
Function ${UN}IsCorvaneRunning
  StrCpy $R8 "0"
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

; ---- Access lists ----

; The string form of the SID at pointer $0 into $1 ("" when it cannot be converted).
Function SidText
  StrCpy $1 ""
  System::Call 'advapi32::ConvertSidToStringSidW(p r0, *p .r2) i .r3'
  ${If} $3 <> 0
    System::Call 'kernel32::lstrcpynW(w .r1, p r2, i ${NSIS_MAX_STRLEN})'
    System::Call 'kernel32::LocalFree(p r2)'
  ${EndIf}
FunctionEnd

; Under Wine, which keeps no owners of its own, every file the running user made shows him as its
; owner (files of other Unix users show Anonymous Logon): there he is the one who could be an admin
; at all, as in the program's own check. On Windows this is empty and only the admins count.
Var WineUser
Function FindWineUser
  StrCpy $WineUser ""
  System::Call 'kernel32::GetModuleHandleW(w "ntdll.dll") p .r0'
  System::Call 'kernel32::GetProcAddress(p r0, m "wine_get_version") p .r1'
  ${If} $1 P= 0
    Return
  ${EndIf}
  System::Call 'advapi32::OpenProcessToken(p -1, i 8, *p .r4) i .r3' ; TOKEN_QUERY
  ${If} $3 = 0
    Return
  ${EndIf}
  System::Alloc 512
  Pop $5
  System::Call 'advapi32::GetTokenInformation(p r4, i 1, p r5, i 512, *i .r6) i .r3' ; TokenUser
  ${If} $3 <> 0
    System::Call '*$5(p .r0)'
    Call SidText
    StrCpy $WineUser $1
  ${EndIf}
  System::Free $5
  System::Call 'kernel32::CloseHandle(p r4)'
FunctionEnd

; Taking over a stranger's folder needs the rights to take ownership and to set any owner and list
; (an elevated administrator holds them, disabled): enabled for the setup's process.
Function EnablePrivilege
  Exch $R0 ; the privilege's name
  Push $0
  Push $1
  Push $2
  System::Call 'advapi32::OpenProcessToken(p -1, i 0x28, *p .r0) i .r1' ; TOKEN_ADJUST_PRIVILEGES|TOKEN_QUERY
  ${If} $1 <> 0
    System::Call 'advapi32::LookupPrivilegeValueW(p 0, w R0, *l .r2) i .r1'
    ${If} $1 <> 0
      ; TOKEN_PRIVILEGES: one entry, SE_PRIVILEGE_ENABLED
      System::Call '*(i 1, l r2, i 2) p .r1'
      System::Call 'advapi32::AdjustTokenPrivileges(p r0, i 0, p r1, i 0, p 0, p 0) i'
      System::Free $1
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r0)'
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
  Pop $R0
FunctionEnd

; Who owns the existing item $R9, looked at as itself (a link is never followed).
; $ItemOwner: "admin" (Administrators, SYSTEM, TrustedInstaller; under Wine also the running user),
; "link", "missing", or the owner's SID.
Function CheckOwner
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  ; READ_CONTROL, sharing all, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS|FILE_FLAG_OPEN_REPARSE_POINT
  System::Call 'kernel32::CreateFileW(w R9, i 0x00020000, i 7, p 0, i 3, i 0x02200000, p 0) p .r4 ?e'
  Pop $5
  ${If} $4 P= -1
    StrCpy $ItemOwner "missing (Windows error $5)"
    ${If} $5 = 2
    ${OrIf} $5 = 3
      StrCpy $ItemOwner "missing"
    ${EndIf}
    Goto owner_done
  ${EndIf}
  System::Alloc 64 ; BY_HANDLE_FILE_INFORMATION (52 bytes)
  Pop $3
  System::Call 'kernel32::GetFileInformationByHandle(p r4, p r3) i .r1'
  System::Call '*$3(i .r2)'
  System::Free $3
  IntOp $2 $2 & 0x400 ; FILE_ATTRIBUTE_REPARSE_POINT
  ${If} $1 = 0
  ${OrIf} $2 <> 0
    StrCpy $ItemOwner "link"
  ${Else}
    ; SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION
    System::Call 'advapi32::GetSecurityInfo(p r4, i 1, i 1, *p .r0, p 0, p 0, p 0, *p .r3) i .r1'
    ${If} $1 <> 0
      StrCpy $ItemOwner "unknown (Windows error $1)"
    ${Else}
      Call SidText
      StrCpy $ItemOwner $1
      ${If} $1 == "S-1-5-32-544"
      ${OrIf} $1 == "S-1-5-18"
      ${OrIf} $1 == "${SID_TRUSTED_INSTALLER}"
        StrCpy $ItemOwner "admin"
      ${ElseIf} $WineUser != ""
      ${AndIf} $1 == $WineUser
        StrCpy $ItemOwner "admin"
      ${EndIf}
      System::Call 'kernel32::LocalFree(p r3)'
    ${EndIf}
  ${EndIf}
  System::Call 'kernel32::CloseHandle(p r4)'
owner_done:
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Sets the list $ItemSddl (a folder) or $ItemFileSddl (a file) on the item $R9, owner included, by a
; handle that names the item itself: a link is not followed but, with $ItemLinks "remove", deleted.
; $ItemResult: "folder", "file", "link" (left alone), "removed", "missing" or "error <code>".
Function ProtectItem
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  ; DELETE|READ_CONTROL|WRITE_DAC|WRITE_OWNER, sharing all, OPEN_EXISTING,
  ; FILE_FLAG_BACKUP_SEMANTICS|FILE_FLAG_OPEN_REPARSE_POINT
  System::Call 'kernel32::CreateFileW(w R9, i 0x000F0000, i 7, p 0, i 3, i 0x02200000, p 0) p .r4 ?e'
  Pop $5
  ${If} $4 P= -1
    StrCpy $ItemResult "error $5"
    ${If} $5 = 2
    ${OrIf} $5 = 3
      StrCpy $ItemResult "missing"
    ${EndIf}
    Goto protect_done
  ${EndIf}
  System::Alloc 64
  Pop $3
  System::Call 'kernel32::GetFileInformationByHandle(p r4, p r3) i .r1 ?e'
  Pop $5
  System::Call '*$3(i .r2)'
  System::Free $3
  ${If} $1 = 0
    StrCpy $ItemResult "error $5"
  ${Else}
    IntOp $1 $2 & 0x400 ; FILE_ATTRIBUTE_REPARSE_POINT
    IntOp $2 $2 & 0x10  ; FILE_ATTRIBUTE_DIRECTORY
    ${If} $1 <> 0
      StrCpy $ItemResult "link"
      ${If} $ItemLinks == "remove"
        ; FileDispositionInfo on the link's own handle: the link goes, never what it points to.
        System::Call '*(i 1) p .r3'
        System::Call 'kernel32::SetFileInformationByHandle(p r4, i 4, p r3, i 4) i .r1 ?e'
        Pop $5
        System::Free $3
        StrCpy $ItemResult "removed"
        ${If} $1 = 0
          StrCpy $ItemResult "error $5"
        ${EndIf}
      ${EndIf}
    ${Else}
      ${If} $2 <> 0
        StrCpy $0 $ItemSddl
        StrCpy $ItemResult "folder"
      ${Else}
        StrCpy $0 $ItemFileSddl
        StrCpy $ItemResult "file"
      ${EndIf}
      System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w r0, i 1, *p .r3, p 0) i .r1 ?e'
      Pop $5
      ${If} $1 = 0
        StrCpy $ItemResult "error $5"
      ${Else}
        ; OWNER_SECURITY_INFORMATION|DACL_SECURITY_INFORMATION on this item only: what lies inside
        ; is set item by item, by handle, rather than passed on by a walk that follows names.
        System::Call 'advapi32::SetKernelObjectSecurity(p r4, i 5, p r3) i .r1 ?e'
        Pop $5
        ${If} $1 = 0
          StrCpy $ItemResult "error $5"
        ${EndIf}
        System::Call 'kernel32::LocalFree(p r3)'
      ${EndIf}
    ${EndIf}
  ${EndIf}
  System::Call 'kernel32::CloseHandle(p r4)'
protect_done:
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; ProtectItem on the folder $R9 and then on everything inside it, each folder before its entries
; are listed, so that nothing can be added behind the walk. Stops at the first failure
; ($ItemResult "error ...", $R9 the item).
Var ItemFailed
Function ProtectTree
  Call ProtectItem
  ${If} $ItemResult != "folder"
    Return
  ${EndIf}
  Push $0
  Push $1
  Push $2
  Push $R9
  FindFirst $0 $1 "$R9\*"
  ${DoWhile} $1 != ""
    ${If} $1 != "."
    ${AndIf} $1 != ".."
      Pop $R9
      Push $R9
      StrCpy $R9 "$R9\$1"
      Push $0
      Push $1
      Call ProtectTree
      Pop $1
      Pop $0
      StrCpy $2 $ItemResult 5
      ${If} $2 == "error"
        FindClose $0
        StrCpy $ItemFailed $R9
        Pop $R9
        Pop $2
        Pop $1
        Pop $0
        StrCpy $R9 $ItemFailed
        Return
      ${EndIf}
    ${EndIf}
    FindNext $0 $1
  ${Loop}
  FindClose $0
  StrCpy $ItemResult "folder"
  Pop $R9
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; A failed protection ends the setup; a link left alone or a missing item does not.
!macro PROTECT_OR_FAIL
  StrCpy $0 $ItemResult 5
  ${If} $0 == "error"
    !insertmacro FAIL "$(MSG_PROTECT_FAILED)" ${EXIT_UNSAFE_FOLDER}
  ${EndIf}
!macroend

; The install folder must be the administrators' before anything is written into it: one that
; exists and belongs to someone else (a folder a user made first, with his files in it) or is a
; link is refused.
Function CheckInstallFolder
  StrCpy $R9 "$INSTDIR"
  Call CheckOwner
  ${If} $ItemOwner == "link"
    !insertmacro FAIL "$(MSG_LINK_FOLDER)" ${EXIT_UNSAFE_FOLDER}
  ${EndIf}
  ${If} $ItemOwner != "admin"
  ${AndIf} $ItemOwner != "missing"
    !insertmacro FAIL "$(MSG_FOREIGN_FOLDER)" ${EXIT_UNSAFE_FOLDER}
  ${EndIf}
FunctionEnd

; The install folder's own list, and that of what the setup puts there; anything else inside is
; left as it is (the program trusts nothing of it).
Function ProtectInstallFolder
  StrCpy $ItemSddl "${SDDL_INSTALL_FOLDER}"
  StrCpy $ItemFileSddl "${SDDL_INSTALL_FILE}"
  StrCpy $ItemLinks "keep"
  StrCpy $R9 "$INSTDIR"
  DetailPrint "$(MSG_PROTECTING)"
  Call ProtectItem
  !insertmacro PROTECT_OR_FAIL
FunctionEnd

Function ProtectInstalledFiles
  StrCpy $ItemSddl "${SDDL_INSTALL_FOLDER}"
  StrCpy $ItemFileSddl "${SDDL_INSTALL_FILE}"
  StrCpy $ItemLinks "keep"
  ${ForEach} $R8 0 3 + 1
    ${Select} $R8
      ${Case} 0
        StrCpy $R9 "$INSTDIR\corvane.exe"
      ${Case} 1
        StrCpy $R9 "$INSTDIR\uninstall.exe"
      ${Case} 2
        StrCpy $R9 "$INSTDIR\assets"
      ${Case} 3
        StrCpy $R9 "$INSTDIR\policies"
    ${EndSelect}
    Call ProtectTree
    !insertmacro PROTECT_OR_FAIL
  ${Next}
FunctionEnd

; %ProgramData%\Corvane: made with its list, or taken over with everything inside (owner, list;
; links inside are removed). A file or link by that name is moved aside or removed first. The
; uninstaller leaves the folder; the next setup repairs it.
Function ProtectDataFolder
  ; The machine's ProgramData from the system, never from the environment.
  System::Call 'shell32::SHGetFolderPathW(p 0, i 0x23, p 0, i 0, w .r0) i .r1' ; CSIDL_COMMON_APPDATA
  ${If} $1 <> 0
    StrCpy $R9 "%ProgramData%\${PROGRAM_DATA_NAME}"
    StrCpy $ItemResult "error $1"
    !insertmacro PROTECT_OR_FAIL
  ${EndIf}
  StrCpy $R9 "$0\${PROGRAM_DATA_NAME}"
  DetailPrint "$(MSG_PROTECTING)"
  StrCpy $ItemSddl "${SDDL_DATA_FOLDER}"
  StrCpy $ItemFileSddl "${SDDL_DATA_FILE}"
  StrCpy $ItemLinks "remove"
  Call ProtectItem
  ${If} $ItemResult == "file"
    ; Not ours to delete: moved aside under a name the program never uses.
    System::Call 'kernel32::GetTickCount() i .r2'
    IntFmt $2 "%08x" $2
    Rename "$R9" "$R9.fremd-$2"
    StrCpy $ItemResult "missing"
  ${EndIf}
  ${If} $ItemResult == "removed"
  ${OrIf} $ItemResult == "missing"
    ; Made with its list from the start: nobody holds a handle to it from before.
    System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "${SDDL_DATA_FOLDER}", i 1, *p .r3, p 0) i .r1'
    ; SECURITY_ATTRIBUTES: nLength, lpSecurityDescriptor, bInheritHandle
    System::Call '*(i 24, i 0, p r3, i 0) p .r4'
    System::Call 'kernel32::CreateDirectoryW(w R9, p r4) i .r1 ?e'
    Pop $5
    System::Free $4
    System::Call 'kernel32::LocalFree(p r3)'
    StrCpy $ItemResult "folder"
    ${If} $1 = 0
      StrCpy $ItemResult "error $5"
    ${EndIf}
    !insertmacro PROTECT_OR_FAIL
  ${EndIf}
  !insertmacro PROTECT_OR_FAIL
  Call ProtectTree
  !insertmacro PROTECT_OR_FAIL
FunctionEnd

; ---- Version ----

; No downgrade: the installed version is what Programs and Features names and what the installed
; corvane.exe carries (an MSI installation has only the latter), the newer of the two.
Function CheckDowngrade
  ${If} $AllowDowngrade == "1"
    Return
  ${EndIf}
  StrCpy $R9 ""
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $0 != ""
    ${VersionCompare} $0 "${APP_VERSION}" $1
    ${If} $1 == 1
      StrCpy $R9 $0
    ${EndIf}
  ${EndIf}
  ${If} $R9 == ""
  ${AndIf} ${FileExists} "$INSTDIR\corvane.exe"
    ClearErrors
    GetDLLVersion "$INSTDIR\corvane.exe" $2 $3
    ${IfNot} ${Errors}
      IntOp $4 $2 >> 16
      IntOp $4 $4 & 0xFFFF
      IntOp $5 $2 & 0xFFFF
      IntOp $6 $3 >> 16
      IntOp $6 $6 & 0xFFFF
      IntOp $7 $3 & 0xFFFF
      ${VersionCompare} "$4.$5.$6.$7" "${VI_VERSION}" $1
      ${If} $1 == 1
        StrCpy $R9 "$4.$5.$6.$7"
      ${EndIf}
    ${EndIf}
    ClearErrors
  ${EndIf}
  ${If} $R9 != ""
    !insertmacro FAIL "$(MSG_DOWNGRADE)" ${EXIT_DOWNGRADE}
  ${EndIf}
FunctionEnd

; ---- Start menu ----

; System.AppUserModel.ID on the shortcut $R9, through the shell's IPropertyStore (the property
; Windows reads to match notifications and taskbar buttons to the program).
Function SetShortcutAppId
  ; CoCreateInstance(CLSID_ShellLink, IID_IShellLinkW)
  System::Call 'ole32::CoCreateInstance(g "{00021401-0000-0000-C000-000000000046}", p 0, i 1, g "{000214F9-0000-0000-C000-000000000046}", *p .r0) i .r1'
  ${If} $1 <> 0
    DetailPrint "AppUserModelID: CoCreateInstance $1"
    Return
  ${EndIf}
  ; IPersistFile::Load(path, STGM_READWRITE)
  System::Call '$0->0(g "{0000010b-0000-0000-C000-000000000046}", *p .r2) i .r1'
  ${If} $1 = 0
    System::Call '$2->5(w R9, i 2) i .r1'
    ${If} $1 = 0
      ; IPropertyStore::SetValue(PKEY_AppUserModel_ID, VT_LPWSTR), Commit
      System::Call '$0->0(g "{886d8eeb-8cf2-4446-8d02-cdba1dbdcf99}", *p .r3) i .r1'
      ${If} $1 = 0
        System::Call '*(&g16 "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}", i 5) p .r4'
        System::Call '*(&w64 "${APP_USER_MODEL_ID}") p .r5'
        System::Call '*(&i2 31, &i2 0, &i2 0, &i2 0, p r5, p 0) p .r6' ; PROPVARIANT, 24 bytes
        System::Call '$3->6(p r4, p r6) i .r1'
        ${If} $1 = 0
          ; System.AppUserModel.ToastActivatorCLSID (pid 26), VT_CLSID
          System::Call '*(&g16 "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}", i 26) p .r7'
          System::Call '*(&g16 "${TOAST_ACTIVATOR_CLSID}") p .r8'
          System::Call '*(&i2 72, &i2 0, &i2 0, &i2 0, p r8, p 0) p .r9'
          System::Call '$3->6(p r7, p r9) i .r1'
          System::Free $9
          System::Free $8
          System::Free $7
        ${EndIf}
        ${If} $1 = 0
          System::Call '$3->7() i .r1'
        ${EndIf}
        ${If} $1 = 0
          ; IPersistFile::Save(NULL, TRUE): into the file it was loaded from
          System::Call '$2->6(p 0, i 1) i .r1'
        ${EndIf}
        DetailPrint "AppUserModelID ${APP_USER_MODEL_ID}: $1"
        System::Free $6
        System::Free $5
        System::Free $4
        System::Call '$3->2()'
      ${EndIf}
    ${EndIf}
    System::Call '$2->2()'
  ${EndIf}
  System::Call '$0->2()'
FunctionEnd

; ---- After the installation ----

; SYSTEM has no desktop a user sees: a program started from there would run invisibly.
Function IsSystemAccount
  StrCpy $R8 "0"
  System::Call 'advapi32::OpenProcessToken(p -1, i 8, *p .r4) i .r3'
  ${If} $3 = 0
    Return
  ${EndIf}
  System::Alloc 512
  Pop $5
  System::Call 'advapi32::GetTokenInformation(p r4, i 1, p r5, i 512, *i .r6) i .r3'
  ${If} $3 <> 0
    System::Call '*$5(p .r0)'
    Call SidText
    ${If} $1 == "S-1-5-18"
      StrCpy $R8 "1"
    ${EndIf}
  ${EndIf}
  System::Free $5
  System::Call 'kernel32::CloseHandle(p r4)'
FunctionEnd

Function SkipFinishOnRestart
  ${If} $RestartApp == "1"
    Abort
  ${EndIf}
FunctionEnd

; /RESTARTAPP (the self-update's hand-off): the new corvane.exe comes back as the one that ended for
; the update ran, with the same account and rights as this setup, which the hand-off started from
; the elevated program. Without the switch (an administrator's or a deployment tool's silent
; installation) nothing is started.
Function .onInstSuccess
  ${If} $RestartApp != "1"
    Return
  ${EndIf}
  Call IsSystemAccount
  ${If} $R8 == "1"
    Return
  ${EndIf}
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\corvane.exe"'
FunctionEnd

Function .onInit
  SetShellVarContext all
  SetRegView 64
  Call ReadSwitches
  !insertmacro ADMIN_CHECK
  Call FindWineUser
  Push "SeTakeOwnershipPrivilege"
  Call EnablePrivilege
  Push "SeRestorePrivilege"
  Call EnablePrivilege
  Push "SeBackupPrivilege"
  Call EnablePrivilege
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
  Call un.ReadSwitches
  !insertmacro ADMIN_CHECK
FunctionEnd

Section "Corvane" SecMain
  SectionIn RO
  Call CheckDowngrade
  Call WaitForCorvane
  Call CheckInstallFolder
  CreateDirectory "$INSTDIR"
  Call ProtectInstallFolder
  Call ProtectDataFolder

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
  StrCpy $R9 "$SMPROGRAMS\Corvane.lnk"
  Call SetShortcutAppId

  ; The source of the program's entries in the Application event log, always this corvane.exe:
  ; a message file left pointing into a folder others can change would be loaded by every viewer.
  WriteRegExpandStr HKLM "${EVENT_SOURCE_KEY}" "EventMessageFile" "$INSTDIR\corvane.exe"
  WriteRegDWORD HKLM "${EVENT_SOURCE_KEY}" "TypesSupported" 7

  ; What a click on a notification opens: the installed program, which reads nothing of the address.
  WriteRegStr HKLM "${PROTOCOL_KEY}" "" "URL:Corvane"
  WriteRegStr HKLM "${PROTOCOL_KEY}" "URL Protocol" ""
  WriteRegStr HKLM "${PROTOCOL_KEY}\DefaultIcon" "" '"$INSTDIR\corvane.exe",0'
  WriteRegStr HKLM "${PROTOCOL_KEY}\shell\open\command" "" '"$INSTDIR\corvane.exe" "%1"'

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

  Call ProtectInstalledFiles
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

  ; The daily check's task and the maintenance task run corvane.exe with the highest rights (the
  ; second as SYSTEM): they go with the program.
  DetailPrint "$(MSG_TASK)"
  nsExec::Exec '"$SYSDIR\schtasks.exe" /Delete /TN "${SILENT_CHECK_TASK}" /F'
  Pop $0
  nsExec::Exec '"$SYSDIR\schtasks.exe" /Delete /TN "${INSTALL_TASK}" /F'
  Pop $0

  Delete "$INSTDIR\corvane.exe"
  RMDir /r "$INSTDIR\assets"
  RMDir /r "$INSTDIR\policies"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\Corvane.lnk"
  DeleteRegKey HKLM "${EVENT_SOURCE_KEY}"
  DeleteRegKey HKLM "${PROTOCOL_KEY}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  ${If} $Purge == "1"
    Call un.PurgeSettings
  ${EndIf}
SectionEnd
