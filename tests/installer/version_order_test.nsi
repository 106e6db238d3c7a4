; Runs the installer's version order over the table of cases: each line
; "a|b|order" of CASES gives a line "a|b|<order of a to b>|<order of b to a>"
; in RESULTS ("" where the installer finds no version).
Target amd64-unicode
Unicode true
RequestExecutionLevel user
SilentInstall silent
OutFile "${OUT_FILE}"
!include "LogicLib.nsh"
!include "${VERSION_ORDER}"

Section
  FileOpen $6 "${CASES}" r
  FileOpen $7 "${RESULTS}" w
  ${Do}
    ClearErrors
    FileRead $6 $VoText
    ${If} ${Errors}
      ${ExitDo}
    ${EndIf}
    StrCpy $VoSep "|"
    Call _VersionCut
    StrCpy $8 $VoHead
    ${If} $VoCut != 1
      ${Continue}
    ${EndIf}
    Call _VersionCut
    StrCpy $9 $VoHead
    Push $8
    Push $9
    Call VersionOrder
    Pop $R0
    Push $9
    Push $8
    Call VersionOrder
    Pop $R1
    FileWrite $7 "$8|$9|$R0|$R1$\n"
  ${Loop}
  FileClose $6
  FileClose $7
SectionEnd
