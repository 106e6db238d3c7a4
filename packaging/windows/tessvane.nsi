; The Windows installer: the release folder for the current user, without
; administrator rights, into %LOCALAPPDATA%\Programs\<product> (a folder the
; program's self-update can write to), with a Start-menu shortcut and an entry
; in the user's list of installed programs. A later installer goes to the
; folder that entry names, so there is one copy per user unless /D= asks for
; another.
;
; Built by packaging/windows/make-release.sh with makensis, which passes:
;   PRODUCT (the key of the list entry and the default folder's name),
;   DISPLAY_NAME (what users see: Start menu, installed programs, dialogs),
;   VERSION (major.minor.patch), PUBLISHER, ICON (icons/icon.ico),
;   SHIPPED (an include defining FOR_EACH_SHIPPED_FILE, the release folder's
;   files), OUT_FILE.
; FAST (optional) stores the files uncompressed, for test builds.
; SIGN_UNINSTALLER (optional) the command that signs a file in place.
;
; What an install put in the folder is recorded there (INSTALLED_LIST, one
; name a line): the next install removes what it no longer ships, and the
; uninstaller removes exactly what the installs put there, the self-update's
; leftovers, and then the folder when nothing else is in it.
;
; An install writes the new files beside the old ones first, then moves the
; old ones aside and the new ones in; a file that cannot be moved (another
; program holds it) puts every old file back: the folder, the installed list
; and the list entry hold one version whole, the old one or the new one.
;
; Exit codes besides NSIS's own (0 done, 1 cancelled, 2 aborted):
;   3  Tessvane was running and was not exited (nothing changed)
;   4  installer: a newer version is installed in that folder (nothing changed)
;   5  uninstaller: files of the program could not be removed; the list entry
;      and the shortcut stay, so the uninstall can be run again
;   6  installer: a file in the folder could not be replaced (another program
;      held it past the wait) or written; the copy there is as it was
;
; The list entry's QuietUninstallString runs the uninstaller in place
; (_?=<folder>, last on the line), so its caller waits for the removal and
; gets its exit code; the uninstaller then moves itself out of the folder.

Target amd64-unicode
Unicode true
ManifestDPIAware true
RequestExecutionLevel user
!ifdef FAST
  SetCompress off
!else
  ; zlib: lzma saves a sixth of the download for ten times the build time.
  SetCompressor /SOLID zlib
!endif

; ---- Signing ---------------------------------------------------------------
; The uninstaller is signed before it goes inside the installer (the
; installer itself is signed by make-release.sh once makensis has made it).
!ifdef SIGN_UNINSTALLER
  !uninstfinalize '${SIGN_UNINSTALLER} "%1"' = 0
!endif
; ---------------------------------------------------------------------------

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "${SHIPPED}"
!include "${__FILEDIR__}/version_order.nsh"

!define EXE "tessvane.exe"
!define UNINSTALLER "uninstall.exe"
!define INSTALLED_LIST "installed-files.txt"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; The program's start-at-login value, named after the product.
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; The per-user application folder (settings, downloaded tools) and the web
; view's profile stay.
!define SETTINGS_FOLDER "com.quillory.tessvane"
; The hidden window every running instance of the program owns.
!define PROGRAM_WINDOW_CLASS "TessvaneTrayHost"
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_URL "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
!define VC_RUNTIME_URL "https://aka.ms/vs/17/release/vc_redist.x64.exe"
; The newest toolset among the shipped Visual C++ DLLs (ONNX Runtime's
; linker 14.44): an older runtime may crash them.
!define VC_RUNTIME_MIN_MINOR 44
!define EXIT_PROGRAM_RUNNING 3
!define EXIT_NEWER_INSTALLED 4
!define EXIT_FILES_REMAIN 5
!define EXIT_FILES_NOT_REPLACED 6
; A silent install waits this many half seconds for a file in use.
!define FILE_IN_USE_WAIT 60
; Beside each name while an install replaces it: .<name>.setup-new holds
; the new file, .<name>.setup-old the old one.
!define NEW_SUFFIX ".setup-new"
!define OLD_SUFFIX ".setup-old"

Name "${DISPLAY_NAME}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; Over the copy the list entry names; /D= still wins.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${DISPLAY_NAME} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${DISPLAY_NAME} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

Var Name          ; a file name in $INSTDIR, no folder part
Var Known         ; "|name|name|…|": the names installs put in $INSTDIR
Var Found
Var Remaining     ; what of the program stays, one name a line
Var ListIn
Var ListOut
Var UnFinishText
Var Identity      ; set by FolderIdentity
Var Shipped       ; "|name|…|": what this install puts in $INSTDIR
Var Swap          ; "|name|…|": what it replaces or removes there, in order
Var Blocked       ; the name that could not be written or moved, "" for none
Var MovedOut      ; "|name|…|": the old files an attempt moved aside
Var MovedIn       ; and the new files it moved in
Var OwnEntry      ; 1 when the list entry, a shortcut or the Run value
Var OwnShortcut   ; names this copy
Var OwnOldShortcut
Var OwnRunValue

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!define MUI_WELCOMEPAGE_TEXT "Setup will install ${DISPLAY_NAME} ${VERSION} for you (no administrator rights needed) into$\r$\n$INSTDIR$\r$\n$\r$\nAn installed copy there is replaced and keeps its settings. Exit ${DISPLAY_NAME} if it is running.$\r$\n$\r$\nClick Install to continue."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Run ${DISPLAY_NAME}"
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "${DISPLAY_NAME} will be removed from the folder below (only the files its setup put there). Your settings and the downloaded tools (FFmpeg, the depth model) stay in $APPDATA\${SETTINGS_FOLDER}."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Uninstall of ${DISPLAY_NAME}"
!define MUI_FINISHPAGE_TEXT "$UnFinishText"
!insertmacro MUI_UNPAGE_FINISH
!insertmacro MUI_LANGUAGE "English"

; Files in use cannot be replaced or removed: ask the user to exit every
; running instance (a silent run waits up to two minutes for it), else stop
; with status 3 before anything changed.
!macro WAIT_FOR_PROGRAM un
Function ${un}WaitForProgram
  StrCpy $1 0
  ${Do}
    FindWindow $0 "${PROGRAM_WINDOW_CLASS}"
    ${If} $0 == 0
      Return
    ${EndIf}
    ${If} ${Silent}
      ${If} $1 >= 240
        SetErrorLevel ${EXIT_PROGRAM_RUNNING}
        Quit
      ${EndIf}
      IntOp $1 $1 + 1
      Sleep 500
    ${Else}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "${DISPLAY_NAME} is running. Choose $\"Exit ${PRODUCT}$\" in its menu in the notification area, then Retry." \
        IDRETRY retry
      SetErrorLevel ${EXIT_PROGRAM_RUNNING}
      Quit
      retry:
    ${EndIf}
  ${Loop}
FunctionEnd
!macroend
!insertmacro WAIT_FOR_PROGRAM ""
!insertmacro WAIT_FOR_PROGRAM "un."

; Tells the user what the program needs and where to get it; installing
; goes on either way.
Function CheckRuntimes
  SetRegView 64
  ; WebView2 Runtime: per machine (under WOW6432Node on 64-bit Windows) or
  ; per user; "pv" is its version, empty or 0.0.0.0 when it was removed.
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    DetailPrint "The Microsoft Edge WebView2 Runtime is missing: ${WEBVIEW2_URL}"
    MessageBox MB_YESNO|MB_ICONINFORMATION \
      "${DISPLAY_NAME} needs the Microsoft Edge WebView2 Runtime, which this PC does not have.$\n$\nDownload it from ${WEBVIEW2_URL}$\n$\nSetup goes on. Open the download page now?" \
      /SD IDNO IDNO +2
    ExecShell "open" "${WEBVIEW2_URL}"
  ${EndIf}

  ; Visual C++ 2015-2022 runtime (x64): its installer's own record.
  StrCpy $2 ""
  ${ForEach} $3 0 1 + 1
    ${If} $3 == 0
      StrCpy $4 "SOFTWARE\Microsoft\VisualStudio\14.0\VC\Runtimes\x64"
    ${Else}
      StrCpy $4 "SOFTWARE\WOW6432Node\Microsoft\VisualStudio\14.0\VC\Runtimes\x64"
    ${EndIf}
    ReadRegDWORD $0 HKLM $4 "Installed"
    ReadRegDWORD $1 HKLM $4 "Minor"
    ${If} $0 == 1
    ${AndIf} $1 >= ${VC_RUNTIME_MIN_MINOR}
      StrCpy $2 "yes"
    ${EndIf}
  ${Next}
  ${If} $2 != "yes"
    DetailPrint "The Microsoft Visual C++ 2015-2022 Redistributable (x64) 14.${VC_RUNTIME_MIN_MINOR} or newer is missing: ${VC_RUNTIME_URL}"
    MessageBox MB_YESNO|MB_ICONINFORMATION \
      "${DISPLAY_NAME} needs the Microsoft Visual C++ 2015-2022 Redistributable (x64), version 14.${VC_RUNTIME_MIN_MINOR} or newer, which this PC does not have.$\n$\nDownload it from ${VC_RUNTIME_URL}$\n$\nSetup goes on. Open the download now?" \
      /SD IDNO IDNO +2
    ExecShell "open" "${VC_RUNTIME_URL}"
  ${EndIf}
  SetRegView default
FunctionEnd


; ---- Names in the install folder ---------------------------------------------

; Sets $Found to 1 when $Name is a plain file name (no folder, drive or
; wildcard), else to "": a damaged list never reaches outside the folder.
!macro PLAIN_NAME un
Function ${un}PlainName
  Push $0
  Push $1
  StrCpy $Found ""
  ${If} $Name == ""
  ${OrIf} $Name == "."
  ${OrIf} $Name == ".."
    Goto done
  ${EndIf}
  StrCpy $1 0
  ${Do}
    StrCpy $0 $Name 1 $1
    ${If} $0 == ""
      ${ExitDo}
    ${EndIf}
    ${If} $0 == "\"
    ${OrIf} $0 == "/"
    ${OrIf} $0 == ":"
    ${OrIf} $0 == "*"
    ${OrIf} $0 == "?"
      Goto done
    ${EndIf}
    IntOp $1 $1 + 1
  ${Loop}
  StrCpy $Found 1
  done:
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro PLAIN_NAME ""
!insertmacro PLAIN_NAME "un."

; Calls the function `f` with $Name set to each plain name that the folder's
; installed list holds (a line each, UTF-16LE).
!macro FOR_EACH_LISTED_NAME f
  ClearErrors
  FileOpen $ListIn "$INSTDIR\${INSTALLED_LIST}" r
  ${IfNot} ${Errors}
    ${Do}
      ClearErrors
      FileReadUTF16LE $ListIn $Name
      ${If} ${Errors}
        ${ExitDo}
      ${EndIf}
      StrCpy $Found $Name 1
      ${If} $Found == "${U+FEFF}"
        StrCpy $Name $Name "" 1
      ${EndIf}
      ${Do}
        StrCpy $Found $Name 1 -1
        ${If} $Found != "$\r"
        ${AndIf} $Found != "$\n"
          ${ExitDo}
        ${EndIf}
        StrCpy $Name $Name -1
      ${Loop}
      Call ${f}
    ${Loop}
    FileClose $ListIn
  ${EndIf}
!macroend

; Installers before the installed list wrote none; these are the files they
; put in the folder.
!macro FOR_EACH_UNLISTED_EARLIER_NAME f
  !insertmacro _EARLIER_NAME ${f} "tessvane.exe"
  !insertmacro _EARLIER_NAME ${f} "libwebview.dll"
  !insertmacro _EARLIER_NAME ${f} "onnxruntime.dll"
  !insertmacro _EARLIER_NAME ${f} "DirectML.dll"
  !insertmacro _EARLIER_NAME ${f} "THIRD-PARTY-NOTICES.txt"
!macroend
!macro _EARLIER_NAME f name
  StrCpy $Name "${name}"
  Call ${f}
!macroend

; An earlier install of ours without a list: the list entry names this folder
; and its uninstaller is there.
!macro UNLISTED_EARLIER_INSTALL un
Function ${un}UnlistedEarlierInstall
  StrCpy $Found ""
  ReadRegStr $Found HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $Found == ""
  ${OrIf} ${FileExists} "$INSTDIR\${INSTALLED_LIST}"
  ${OrIfNot} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    StrCpy $Found ""
    Return
  ${EndIf}
  Call ${un}EntryIsOurs
FunctionEnd
!macroend

; Sets $Found to 1 when the list entry names $INSTDIR (or there is none).
!macro ENTRY_IS_OURS un
Function ${un}EntryIsOurs
  Push $0
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == ""
    StrCpy $Found 1
  ${Else}
    Push $0
    Push $INSTDIR
    Call ${un}SameFolder
  ${EndIf}
  Pop $0
FunctionEnd
!macroend

; Sets $Identity to what identifies the file or folder open as the handle $1
; however it is named: its volume and file id, the 128-bit id where the
; volume has one (ReFS) as the program does; "" when it tells none.
!macro HANDLE_IDENTITY un
Function ${un}HandleIdentity
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $8
  Push $9
  StrCpy $Identity ""
  System::Call '*(&i52) p .r2'
  ; FileIdInfo: the volume's 64-bit serial, then the 128-bit id.
  System::Call 'kernel32::GetFileInformationByHandleEx(p r1, i 18, p r2, i 24) i .r3'
  ${If} $3 != 0
    System::Call '*$2(i .r4, i .r5, i .r6, i .r7, i .r8, i .r9)'
    ${If} "$6$7$8$9" != "0000"
      StrCpy $Identity "$4.$5.$6.$7.$8.$9"
    ${EndIf}
  ${EndIf}
  ${If} $Identity == ""
    ; BY_HANDLE_FILE_INFORMATION: the serial is its 8th DWORD, the index
    ; (high, low) its 12th and 13th; written as the 128-bit form would be.
    System::Call 'kernel32::GetFileInformationByHandle(p r1, p r2) i .r3'
    ${If} $3 != 0
      System::Call '*$2(i, i, i, i, i, i, i, i .r4, i, i, i, i .r5, i .r6)'
      ${If} "$5$6" != "00"
        StrCpy $Identity "$4.0.$6.$5.0.0"
      ${EndIf}
    ${EndIf}
  ${EndIf}
  System::Free $2
  Pop $9
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
FunctionEnd
!macroend

; Sets $Identity for the file or folder named on the stack.
!macro PATH_IDENTITY un
Function ${un}PathIdentity
  Exch $0
  Push $1
  StrCpy $Identity ""
  ; No access right asked for (the file may be in use); a folder opens only
  ; with backup semantics.
  System::Call 'kernel32::CreateFileW(w r0, i 0, i 7, p 0, i 3, i 0x02000000, p 0) p .r1'
  ${If} $1 != -1
    Call ${un}HandleIdentity
    System::Call 'kernel32::CloseHandle(p r1)'
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd
!macroend

; Sets $Found to 1 when the two folders on the stack are one folder, however
; each is named (another case, a short name, another drive letter for it);
; when neither exists, when their names are the same.
!macro SAME_FOLDER un
Function ${un}SameFolder
  Exch $0
  Exch
  Exch $1
  Push $2
  Push $1
  Call ${un}PathIdentity
  StrCpy $2 $Identity
  Push $0
  Call ${un}PathIdentity
  StrCpy $Found ""
  ${If} $2 != ""
    ${If} $2 == $Identity
      StrCpy $Found 1
    ${EndIf}
  ${ElseIf} $Identity == ""
    Push $0
    Call ${un}WithoutTrailingBackslash
    Pop $0
    Push $1
    Call ${un}WithoutTrailingBackslash
    Pop $1
    ${If} $0 == $1
      StrCpy $Found 1
    ${EndIf}
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend

; Sets $Found to 1 when the path or quoted path on the stack (a shortcut's
; target, the Run value) is the program in $INSTDIR, however named.
!macro STARTS_OUR_PROGRAM un
Function ${un}StartsOurProgram
  Exch $0
  Push $1
  Push $2
  StrCpy $Found ""
  StrCpy $1 $0 1
  ${If} $1 == '"'
    StrCpy $0 $0 "" 1
    StrCpy $1 $0 1 -1
    ${If} $1 == '"'
      StrCpy $0 $0 -1
    ${EndIf}
  ${EndIf}
  ; The folder and the name: split at the last backslash.
  StrLen $1 $0
  ${Do}
    IntOp $1 $1 - 1
    ${If} $1 < 0
      Goto done
    ${EndIf}
    StrCpy $2 $0 1 $1
  ${LoopUntil} $2 == "\"
  IntOp $2 $1 + 1
  StrCpy $2 $0 "" $2
  ${If} $2 == "${EXE}"
    StrCpy $0 $0 $1
    Push $0
    Push $INSTDIR
    Call ${un}SameFolder
  ${EndIf}
  done:
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend

; Sets $Found to 1 when $Name is in the set on the stack ("|name|…|", any
; case, as Windows names are).
!macro IN_SET un
Function ${un}InSet
  Exch $0
  Push $1
  Push $2
  Push $3
  StrCpy $Found ""
  StrCpy $1 "|$Name|"
  StrLen $2 $1
  StrLen $3 $0
  IntOp $3 $3 - $2
  ${DoWhile} $3 >= 0
    StrCpy $Found $0 $2 $3
    ${If} $Found == $1
      StrCpy $Found 1
      ${ExitDo}
    ${EndIf}
    StrCpy $Found ""
    IntOp $3 $3 - 1
  ${Loop}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend

!macro WITHOUT_TRAILING_BACKSLASH un
Function ${un}WithoutTrailingBackslash
  Exch $0
  Push $1
  StrCpy $1 $0 1 -1
  ${If} $1 == "\"
    StrCpy $0 $0 -1
  ${EndIf}
  Pop $1
  Exch $0
FunctionEnd
!macroend
!insertmacro WITHOUT_TRAILING_BACKSLASH ""
!insertmacro WITHOUT_TRAILING_BACKSLASH "un."
!insertmacro HANDLE_IDENTITY ""
!insertmacro HANDLE_IDENTITY "un."
!insertmacro PATH_IDENTITY ""
!insertmacro PATH_IDENTITY "un."
!insertmacro SAME_FOLDER ""
!insertmacro SAME_FOLDER "un."
!insertmacro STARTS_OUR_PROGRAM ""
!insertmacro STARTS_OUR_PROGRAM "un."
!insertmacro IN_SET ""
!insertmacro IN_SET "un."
!insertmacro ENTRY_IS_OURS ""
!insertmacro ENTRY_IS_OURS "un."
!insertmacro UNLISTED_EARLIER_INSTALL ""
!insertmacro UNLISTED_EARLIER_INSTALL "un."

; Sets $Found to the shortcut's target (the .lnk on the stack), "" when it
; cannot be read.
!macro SHORTCUT_TARGET un
Function ${un}ShortcutTarget
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $Found ""
  ; CLSID_ShellLink, IID_IShellLinkW, IID_IPersistFile
  System::Call "ole32::CoCreateInstance(g '{00021401-0000-0000-C000-000000000046}', p 0, i 1, g '{000214F9-0000-0000-C000-000000000046}', *p .r1) i .r3"
  ${If} $3 = 0
    System::Call "$1->0(g '{0000010b-0000-0000-C000-000000000046}', *p .r2) i .r3"
    ${If} $3 = 0
      ; IPersistFile::Load, then IShellLinkW::GetIDList (its names are
      ; whole: GetPath may give them in the ANSI code page), else GetPath.
      System::Call "$2->5(w r0, i 0) i .r3"
      ${If} $3 = 0
        System::Call "$1->4(*p .r3) i .r0"
        ${If} $0 = 0
          System::Call "shell32::SHGetPathFromIDListW(p r3, w .r0) i .r4"
          System::Call "ole32::CoTaskMemFree(p r3)"
          ${If} $4 != 0
            StrCpy $Found $0
          ${EndIf}
        ${EndIf}
        ${If} $Found == ""
          System::Call "$1->3(w .r3, i ${NSIS_MAX_STRLEN}, p 0, i 0) i .r0"
          ${If} $0 = 0
            StrCpy $Found $3
          ${EndIf}
        ${EndIf}
      ${EndIf}
      System::Call "$2->2()"
    ${EndIf}
    System::Call "$1->2()"
  ${EndIf}
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro SHORTCUT_TARGET ""
!insertmacro SHORTCUT_TARGET "un."

; Sets $Found to 1 when the Start-menu shortcut on the stack starts the
; program in $INSTDIR (another copy's is not ours).
!macro OUR_SHORTCUT un
Function ${un}OurShortcut
  Exch $0
  StrCpy $Found ""
  ${If} ${FileExists} $0
    Push $0
    Call ${un}ShortcutTarget
    ${If} $Found != ""
      Push $Found
      Call ${un}StartsOurProgram
    ${EndIf}
  ${EndIf}
  Pop $0
FunctionEnd
!macroend
!insertmacro OUR_SHORTCUT ""
!insertmacro OUR_SHORTCUT "un."


; ---- Install -----------------------------------------------------------------

; An older installer over a newer version in the same folder asks first; a
; silent one refuses. Versions are ordered as the self-update orders them
; (it may have written "v1.0.9" or "1.1.0-rc.1" into the entry).
Function RefuseDowngrade
  Call EntryIsOurs
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $Found != 1
  ${OrIf} $0 == ""
    Return
  ${EndIf}
  Push $0
  Push "${VERSION}"
  Call VersionOrder
  Pop $1
  ${If} $1 != 1
    Return
  ${EndIf}
  ${IfNot} ${Silent}
    MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 \
      "${DISPLAY_NAME} $0 is installed in $INSTDIR, a newer version than this setup's ${VERSION}.$\n$\nReplace it with the older version ${VERSION}? Settings saved by the newer version may not all be understood." \
      IDYES keep_going
  ${EndIf}
  SetErrorLevel ${EXIT_NEWER_INSTALLED}
  Quit
  keep_going:
FunctionEnd

Function .onInit
  Call RefuseDowngrade
  Call WaitForProgram
FunctionEnd

; The shipped files, given as (release-folder path, name).
!macro _ADD_SHIPPED source name
  StrCpy $Shipped "$Shipped${name}|"
!macroend
!macro _RECORD_FILE source name
  FileWriteUTF16LE $ListOut "${name}$\r$\n"
!macroend
; Written beside the old file, under its new-file name.
!macro _STAGE_FILE source name
  ${If} $Blocked == ""
    StrCpy $Name "${name}"
    Call ClearSetupCopies
    ClearErrors
    File "/oname=$INSTDIR\.${name}${NEW_SUFFIX}" "${source}"
    ${If} ${Errors}
      StrCpy $Blocked "${name}"
    ${EndIf}
  ${EndIf}
!macroend

; Sets $Found to 1 when $Name is an install's copy beside a file
; (.<name>.setup-new or .setup-old).
!macro IS_SETUP_COPY un
Function ${un}IsSetupCopy
  Push $0
  Push $1
  StrCpy $Found ""
  StrCpy $0 $Name 1
  ; The two suffixes are as long.
  StrLen $1 "${NEW_SUFFIX}"
  IntOp $1 0 - $1
  StrCpy $1 $Name "" $1
  ${If} $0 == "."
    ${If} $1 == "${NEW_SUFFIX}"
    ${OrIf} $1 == "${OLD_SUFFIX}"
      StrCpy $Found 1
    ${EndIf}
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro IS_SETUP_COPY ""
!insertmacro IS_SETUP_COPY "un."

; Deletes what an install that did not finish left beside $Name.
Function ClearSetupCopies
  Delete "$INSTDIR\.$Name${NEW_SUFFIX}"
  Delete "$INSTDIR\.$Name${OLD_SUFFIX}"
FunctionEnd

; A name an earlier install put here: one this version no longer ships is
; replaced by nothing (moved aside with the rest, then removed); a copy left
; by an unfinished install is removed, and recorded again when it cannot be.
Function NoteEarlierName
  Call PlainName
  ${If} $Found != 1
  ${OrIf} $Name == "${INSTALLED_LIST}"
    Return
  ${EndIf}
  Call IsSetupCopy
  ${If} $Found == 1
    Delete "$INSTDIR\$Name"
    ${If} ${FileExists} "$INSTDIR\$Name"
      FileWriteUTF16LE $ListOut "$Name$\r$\n"
    ${EndIf}
    Return
  ${EndIf}
  Push $Swap
  Call InSet
  ${If} $Found != 1
    StrCpy $Swap "$Swap$Name|"
    Call ClearSetupCopies
  ${EndIf}
FunctionEnd

; Calls the function `f` with $Name set to each name of $Swap, in order.
!macro FOR_EACH_SWAPPED_NAME f
  Push $Swap
  Exch $0
  StrCpy $0 $0 "" 1
  ${DoWhile} $0 != ""
    StrCpy $VoText $0
    StrCpy $VoSep "|"
    Call _VersionCut
    StrCpy $0 $VoText
    StrCpy $Name $VoHead
    Call ${f}
  ${Loop}
  Pop $0
!macroend

; Moves $Name aside and its new file in, noting each move; on failure sets
; $Blocked.
Function SwapName
  ${If} $Blocked != ""
    Return
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\$Name"
    ClearErrors
    Rename "$INSTDIR\$Name" "$INSTDIR\.$Name${OLD_SUFFIX}"
    ${If} ${Errors}
      StrCpy $Blocked $Name
      Return
    ${EndIf}
    StrCpy $MovedOut "$MovedOut$Name|"
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\.$Name${NEW_SUFFIX}"
    ClearErrors
    Rename "$INSTDIR\.$Name${NEW_SUFFIX}" "$INSTDIR\$Name"
    ${If} ${Errors}
      StrCpy $Blocked $Name
      Return
    ${EndIf}
    StrCpy $MovedIn "$MovedIn$Name|"
  ${EndIf}
FunctionEnd

; Undoes SwapName's moves of $Name: the new file back beside, the old one in
; place. A rename that fails is tried again for a while.
Function UnswapName
  Push $0
  Push $1
  Push $MovedIn
  Call InSet
  StrCpy $0 $Found
  Push $MovedOut
  Call InSet
  StrCpy $1 0
  ${Do}
    ${If} $0 == 1
      ClearErrors
      Rename "$INSTDIR\$Name" "$INSTDIR\.$Name${NEW_SUFFIX}"
      ${IfNot} ${Errors}
        StrCpy $0 ""
      ${EndIf}
    ${EndIf}
    ${If} $0 != 1
    ${AndIf} $Found == 1
      ClearErrors
      Rename "$INSTDIR\.$Name${OLD_SUFFIX}" "$INSTDIR\$Name"
      ${IfNot} ${Errors}
        StrCpy $Found ""
      ${EndIf}
    ${EndIf}
    ${If} $0 != 1
    ${AndIf} $Found != 1
      ${ExitDo}
    ${EndIf}
    ${If} $1 >= ${FILE_IN_USE_WAIT}
      DetailPrint "Could not put back $INSTDIR\$Name (it is .$Name${OLD_SUFFIX})."
      ${ExitDo}
    ${EndIf}
    IntOp $1 $1 + 1
    Sleep 500
  ${Loop}
  Pop $1
  Pop $0
FunctionEnd

Function RemoveNewFile
  Delete "$INSTDIR\.$Name${NEW_SUFFIX}"
FunctionEnd

; The old file, once the new one is in; recorded when it cannot be removed
; (a program still holds it), so that the uninstaller knows it.
Function RemoveOldFile
  Delete "$INSTDIR\.$Name${OLD_SUFFIX}"
  ${If} ${FileExists} "$INSTDIR\.$Name${OLD_SUFFIX}"
    DetailPrint "Could not remove $INSTDIR\.$Name${OLD_SUFFIX}, the replaced $Name."
    FileWriteUTF16LE $ListOut ".$Name${OLD_SUFFIX}$\r$\n"
  ${EndIf}
FunctionEnd

; Nothing changed: the new files go, the status says so.
Function FailUnchanged
  Exch $0
  !insertmacro FOR_EACH_SWAPPED_NAME RemoveNewFile
  DetailPrint "$0"
  MessageBox MB_OK|MB_ICONSTOP "$0$\n$\n${DISPLAY_NAME} in $INSTDIR is as it was." /SD IDOK
  SetErrorLevel ${EXIT_FILES_NOT_REPLACED}
  Quit
FunctionEnd

Section "Install"
  Call CheckRuntimes
  SetOutPath "$INSTDIR"
  StrCpy $Shipped "|"
  !insertmacro FOR_EACH_SHIPPED_FILE _ADD_SHIPPED
  StrCpy $Shipped "$Shipped${UNINSTALLER}|"
  StrCpy $Swap $Shipped

  ; The next list: this version's names, and what stays of earlier installs.
  ; (Earlier installers wrote it as <list>.new.)
  Delete "$INSTDIR\${INSTALLED_LIST}.new"
  StrCpy $Name "${INSTALLED_LIST}"
  Call ClearSetupCopies
  ClearErrors
  FileOpen $ListOut "$INSTDIR\.${INSTALLED_LIST}${NEW_SUFFIX}" w
  ${If} ${Errors}
    Push "Setup cannot write in $INSTDIR."
    Call FailUnchanged
  ${EndIf}
  FileWriteUTF16LE /BOM $ListOut ""
  !insertmacro FOR_EACH_SHIPPED_FILE _RECORD_FILE
  FileWriteUTF16LE $ListOut "${UNINSTALLER}$\r$\n"
  Call UnlistedEarlierInstall
  ${If} $Found == 1
    !insertmacro FOR_EACH_UNLISTED_EARLIER_NAME NoteEarlierName
  ${Else}
    !insertmacro FOR_EACH_LISTED_NAME NoteEarlierName
  ${EndIf}
  FileClose $ListOut
  StrCpy $Swap "$Swap${INSTALLED_LIST}|"
  ; Left by an interrupted or finished self-update.
  Delete "$INSTDIR\.${EXE}.update-*"
  Delete "$INSTDIR\.${EXE}.old-*"

  ; The new files beside the old ones.
  StrCpy $Blocked ""
  !insertmacro FOR_EACH_SHIPPED_FILE _STAGE_FILE
  ${If} $Blocked == ""
    StrCpy $Name "${UNINSTALLER}"
    Call ClearSetupCopies
    ClearErrors
    WriteUninstaller "$INSTDIR\.${UNINSTALLER}${NEW_SUFFIX}"
    ${If} ${Errors}
      StrCpy $Blocked "${UNINSTALLER}"
    ${EndIf}
  ${EndIf}
  ${If} $Blocked != ""
    Push "Setup could not write $INSTDIR\$Blocked (is the disk full?)."
    Call FailUnchanged
  ${EndIf}

  ; Then every old file out and its new one in, or none: a file another
  ; program holds is waited for (a silent install waits half a minute),
  ; else the old files are put back.
  StrCpy $1 0
  ${Do}
    StrCpy $Blocked ""
    StrCpy $MovedOut "|"
    StrCpy $MovedIn "|"
    !insertmacro FOR_EACH_SWAPPED_NAME SwapName
    ${If} $Blocked == ""
      ${ExitDo}
    ${EndIf}
    !insertmacro FOR_EACH_SWAPPED_NAME UnswapName
    DetailPrint "In use: $INSTDIR\$Blocked"
    ${If} ${Silent}
      ${If} $1 >= ${FILE_IN_USE_WAIT}
        Push "Setup cannot replace $INSTDIR\$Blocked: another program is using it."
        Call FailUnchanged
      ${EndIf}
      IntOp $1 $1 + 1
      Sleep 500
    ${Else}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "Setup cannot replace $INSTDIR\$Blocked: another program is using it.$\n$\nClose that program, then Retry." \
        IDRETRY retry
      Push "Setup cannot replace $INSTDIR\$Blocked: another program is using it."
      Call FailUnchanged
      retry:
    ${EndIf}
  ${Loop}

  ; The new version is in place: the old files go.
  ClearErrors
  FileOpen $ListOut "$INSTDIR\${INSTALLED_LIST}" a
  ${IfNot} ${Errors}
    FileSeek $ListOut 0 END
  ${EndIf}
  !insertmacro FOR_EACH_SWAPPED_NAME RemoveOldFile
  FileClose $ListOut

  ; The shortcut of installers that named it after the product.
  !if "${PRODUCT}" != "${DISPLAY_NAME}"
    Push "$SMPROGRAMS\${PRODUCT}.lnk"
    Call OurShortcut
    ${If} $Found == 1
      Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    ${EndIf}
  !endif
  CreateShortcut "$SMPROGRAMS\${DISPLAY_NAME}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${DISPLAY_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\${EXE}$\",0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\${UNINSTALLER}$\""
  ; In place, so the caller waits for the removal; _?= must be last, unquoted.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\${UNINSTALLER}$\" /S _?=$INSTDIR"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; ---- Uninstall ---------------------------------------------------------------

Function un.onInit
  Call un.WaitForProgram
FunctionEnd

!macro _KNOW_FILE source name
  StrCpy $Name "${name}"
  Call un.Know
!macroend
; Adds $Name to $Known.
Function un.Know
  Call un.PlainName
  ${If} $Found == 1
    StrCpy $Known "$Known$Name|"
  ${EndIf}
FunctionEnd

; Sets $Found to 1 when $Name is the program's: a name an install put here
; (but the uninstaller and the list, which go last), a self-update's leftover,
; or what an unfinished install left (its next list, a copy beside a file of
; the program).
Function un.IsProgramFile
  Push $0
  Push $1
  Push $2
  StrCpy $Found ""
  StrCpy $0 ".${EXE}.update-"
  StrLen $1 $0
  StrCpy $2 $Name $1
  ${If} $2 == $0
    StrCpy $Found 1
  ${EndIf}
  StrCpy $0 ".${EXE}.old-"
  StrLen $1 $0
  StrCpy $2 $Name $1
  ${If} $2 == $0
    StrCpy $Found 1
  ${EndIf}
  ; The next list, left by an install that did not finish.
  ${If} $Name == "${INSTALLED_LIST}.new"
    StrCpy $Found 1
  ${EndIf}
  ${If} $Found != 1
    Call un.IsSetupCopy
    ${If} $Found == 1
      ; .<name>.setup-new or .setup-old
      StrCpy $0 $Name
      StrLen $1 "${NEW_SUFFIX}"
      IntOp $1 0 - $1
      StrCpy $Name $Name $1
      StrCpy $Name $Name "" 1
      Push "$Known${UNINSTALLER}|${INSTALLED_LIST}|"
      Call un.InSet
      StrCpy $Name $0
    ${ElseIf} $Name != "${UNINSTALLER}"
    ${AndIf} $Name != "${INSTALLED_LIST}"
      Push $Known
      Call un.InSet
    ${EndIf}
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Calls un.IsProgramFile for each file in $INSTDIR, then the function `f`
; when it is the program's.
!macro FOR_EACH_PROGRAM_FILE f
  ClearErrors
  FindFirst $0 $Name "$INSTDIR\*"
  ${DoUntil} ${Errors}
    ${IfNot} ${FileExists} "$INSTDIR\$Name\*"
      Call un.IsProgramFile
      ${If} $Found == 1
        Call ${f}
      ${EndIf}
    ${EndIf}
    ClearErrors
    FindNext $0 $Name
  ${Loop}
  FindClose $0
!macroend

; The uninstaller reads its own file through a handle that lets nobody move
; or delete the file while it runs. Run in place, it closes that handle when
; its work is done (it reads nothing more), so that it can move itself out.
Function un.ReleaseOwnFile
  ; By identity: the handle's name may be spelled unlike $EXEPATH.
  Push $EXEPATH
  Call un.PathIdentity
  StrCpy $0 $Identity
  ${If} $0 == ""
    Return
  ${EndIf}
  StrCpy $1 4
  ${Do}
    ; FILE_TYPE_DISK only: asking about a pipe can block.
    System::Call 'kernel32::GetFileType(p r1) i .r3'
    ${If} $3 = 1
      Call un.HandleIdentity
      ${If} $Identity == $0
        System::Call 'kernel32::CloseHandle(p r1)'
      ${EndIf}
    ${EndIf}
    IntOp $1 $1 + 4
  ${LoopWhile} $1 < 16384
FunctionEnd

Function un.DeleteName
  Delete "$INSTDIR\$Name"
FunctionEnd
Function un.AddRemaining
  StrCpy $Remaining "$Remaining$\r$\n$Name"
FunctionEnd

Section "Uninstall"
  ; Whether the list entry, the shortcuts and the start-at-login value are
  ; this copy's, asked while its folder is there to be identified.
  Call un.EntryIsOurs
  StrCpy $OwnEntry $Found
  Push "$SMPROGRAMS\${DISPLAY_NAME}.lnk"
  Call un.OurShortcut
  StrCpy $OwnShortcut $Found
  !if "${PRODUCT}" != "${DISPLAY_NAME}"
    Push "$SMPROGRAMS\${PRODUCT}.lnk"
    Call un.OurShortcut
    StrCpy $OwnOldShortcut $Found
  !endif
  ReadRegStr $0 HKCU "${RUN_KEY}" "${PRODUCT}"
  StrCpy $OwnRunValue ""
  ${If} $0 != ""
    Push $0
    Call un.StartsOurProgram
    StrCpy $OwnRunValue $Found
  ${EndIf}

  ; What this version ships, what the installs recorded, and, for an install
  ; from before the list, what installers put here then.
  StrCpy $Known "|"
  !insertmacro FOR_EACH_SHIPPED_FILE _KNOW_FILE
  Call un.UnlistedEarlierInstall
  ${If} $Found == 1
    !insertmacro FOR_EACH_UNLISTED_EARLIER_NAME un.Know
  ${Else}
    !insertmacro FOR_EACH_LISTED_NAME un.Know
  ${EndIf}

  !insertmacro FOR_EACH_PROGRAM_FILE un.DeleteName
  StrCpy $Remaining ""
  !insertmacro FOR_EACH_PROGRAM_FILE un.AddRemaining

  ; The uninstaller last: run in place (the quiet command), it moves itself
  ; out of the folder, to a temporary folder Windows cleans.
  ${If} $Remaining == ""
    Push $EXEDIR
    Push $INSTDIR
    Call un.SameFolder
    ${If} $Found == 1
      Call un.ReleaseOwnFile
      InitPluginsDir
      System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${UNINSTALLER}", w "$PLUGINSDIR\${UNINSTALLER}", i 0) i .r0'
    ${Else}
      Delete "$INSTDIR\${UNINSTALLER}"
    ${EndIf}
    ${If} ${FileExists} "$INSTDIR\${UNINSTALLER}"
      StrCpy $Remaining "$\r$\n${UNINSTALLER}"
    ${Else}
      Delete "$INSTDIR\${INSTALLED_LIST}"
      ; Out of the folder (it may be the working folder), then the folder
      ; only if empty: never a folder's other contents.
      SetOutPath "$TEMP"
      RMDir "$INSTDIR"
    ${EndIf}
  ${EndIf}

  ${If} $Remaining != ""
    ; The entry and the shortcut stay, so the uninstall can be run again.
    DetailPrint "Not removed (in use?):$Remaining"
    StrCpy $UnFinishText "These files of ${DISPLAY_NAME} could not be removed from $INSTDIR:$Remaining$\r$\n$\r$\nExit every program started from that folder, then uninstall ${DISPLAY_NAME} again."
    SetErrorLevel ${EXIT_FILES_REMAIN}
    Return
  ${EndIf}

  ; The entry, the shortcuts and the start-at-login value, when they are this
  ; copy's (another copy's stay).
  ${If} $OwnEntry == 1
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}
  ${If} $OwnShortcut == 1
    Delete "$SMPROGRAMS\${DISPLAY_NAME}.lnk"
  ${EndIf}
  !if "${PRODUCT}" != "${DISPLAY_NAME}"
    ${If} $OwnOldShortcut == 1
      Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    ${EndIf}
  !endif
  ${If} $OwnRunValue == 1
    DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  ${EndIf}
  StrCpy $UnFinishText "${DISPLAY_NAME} has been removed from $INSTDIR.$\r$\n$\r$\nYour settings and the tools it downloaded (FFmpeg and the depth model, in $APPDATA\${SETTINGS_FOLDER}\tools) are kept for a later install, and so is the page's data in $APPDATA\${EXE}. To remove the tools, delete that tools folder; to remove the settings too, delete $APPDATA\${SETTINGS_FOLDER}."
  DetailPrint "Kept: your settings and the downloaded tools (FFmpeg, the depth model) in $APPDATA\${SETTINGS_FOLDER}. Delete its tools folder to remove the tools."
SectionEnd
