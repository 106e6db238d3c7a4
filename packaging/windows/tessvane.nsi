; The Windows installer: the release folder for the current user, without
; administrator rights, into %LOCALAPPDATA%\Programs\<product> (a folder the
; program's self-update can write to), with a Start-menu shortcut and an entry
; in the user's list of installed programs.
;
; Built by packaging/windows/make-release.sh with makensis, which passes:
;   PRODUCT, VERSION (major.minor.patch), PUBLISHER, ICON (icons/icon.ico),
;   FILES (an include that installs the release folder's files),
;   UNFILES (an include that deletes them), OUT_FILE.
; FAST (optional) stores the files uncompressed, for test builds.
; SIGN_UNINSTALLER (optional) the command that signs a file in place.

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

; The uninstaller is signed before it goes inside the installer.
!ifdef SIGN_UNINSTALLER
  !uninstfinalize '${SIGN_UNINSTALLER} "%1"' = 0
!endif

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"

!define EXE "tessvane.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; The program's start-at-login value, named after the product.
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; The per-user application folder and the web view's profile stay.
!define SETTINGS_FOLDER "com.quillory.tessvane"
; The hidden window every running instance of the program owns.
!define PROGRAM_WINDOW_CLASS "TessvaneTrayHost"
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_URL "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
!define VC_RUNTIME_URL "https://aka.ms/vs/17/release/vc_redist.x64.exe"
; The newest toolset among the shipped Visual C++ DLLs (ONNX Runtime's
; linker 14.44): an older runtime may crash them.
!define VC_RUNTIME_MIN_MINOR 44

Name "${PRODUCT}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_INSTFILES
!define MUI_UNCONFIRMPAGE_TEXT_TOP "${PRODUCT} will be removed from $INSTDIR. Your settings ($APPDATA\${SETTINGS_FOLDER}) and the page's stored data ($APPDATA\${EXE}) are kept."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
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
        SetErrorLevel 3
        Quit
      ${EndIf}
      IntOp $1 $1 + 1
      Sleep 500
    ${Else}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "${PRODUCT} is running. Choose $\"Exit ${PRODUCT}$\" in its menu in the notification area, then Retry." \
        IDRETRY retry
      SetErrorLevel 3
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
      "${PRODUCT} needs the Microsoft Edge WebView2 Runtime, which this PC does not have.$\n$\nDownload it from ${WEBVIEW2_URL}$\n$\nSetup goes on. Open the download page now?" \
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
      "${PRODUCT} needs the Microsoft Visual C++ 2015-2022 Redistributable (x64), version 14.${VC_RUNTIME_MIN_MINOR} or newer, which this PC does not have.$\n$\nDownload it from ${VC_RUNTIME_URL}$\n$\nSetup goes on. Open the download now?" \
      /SD IDNO IDNO +2
    ExecShell "open" "${VC_RUNTIME_URL}"
  ${EndIf}
  SetRegView default
FunctionEnd

Function .onInit
  Call WaitForProgram
FunctionEnd

Section "Install"
  Call CheckRuntimes
  SetOutPath "$INSTDIR"
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\${EXE}$\",0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\uninstall.exe$\""
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\uninstall.exe$\" /S"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
  Call un.WaitForProgram
FunctionEnd

Section "Uninstall"
  !include "${UNFILES}"
  ; Left by self-updates: the replaced executables.
  Delete "$INSTDIR\.${EXE}.old-*"
  Delete "$INSTDIR\uninstall.exe"
  ; Only if empty: never a folder's unknown contents.
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; Start at login, when it starts this copy (another copy's stays).
  ReadRegStr $0 HKCU "${RUN_KEY}" "${PRODUCT}"
  ${If} $0 == "$\"$INSTDIR\${EXE}$\""
    DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  ${EndIf}
  DetailPrint "Your settings in $APPDATA\${SETTINGS_FOLDER} are kept."
SectionEnd
