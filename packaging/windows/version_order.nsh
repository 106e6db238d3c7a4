; Orders two versions as the program's self-update does, so that the
; installer and the updater agree on which is newer: MAJOR.MINOR.PATCH, a
; leading "v" and "+build" data ignored, a "-pre.release" before its release
; (its dot-separated identifiers compared in turn: numbers by value and
; before words, words by their characters, fewer before more).
;
;   Push <a>
;   Push <b>
;   Call VersionOrder
;   Pop <order>     ; -1, 0 or 1 as a is older, the same or newer; "" when
;                   ; either is not such a version
; Needs LogicLib.

Var VoText    ; what _VersionCut cuts
Var VoSep
Var VoHead
Var VoCut     ; 1 when the separator was found
Var VoOk
Var VoOrder
Var VoCore    ; "major|minor|patch|" without leading zeros, set by _VersionParse
Var VoPre     ; the pre-release identifiers, "" for a release
Var VoACore
Var VoAPre
Var VoBCore
Var VoBPre

; $VoHead = $VoText up to the first $VoSep, $VoText = the rest after it;
; without a separator $VoHead is all of it, $VoText "" and $VoCut "".
Function _VersionCut
  Push $0
  Push $1
  StrCpy $0 0
  StrCpy $VoCut ""
  ${Do}
    StrCpy $1 $VoText 1 $0
    ${If} $1 == ""
      StrCpy $VoHead $VoText
      StrCpy $VoText ""
      ${ExitDo}
    ${EndIf}
    ${If} $1 == $VoSep
      StrCpy $VoHead $VoText $0
      IntOp $0 $0 + 1
      StrCpy $VoText $VoText "" $0
      StrCpy $VoCut 1
      ${ExitDo}
    ${EndIf}
    IntOp $0 $0 + 1
  ${Loop}
  Pop $1
  Pop $0
FunctionEnd

; $VoOk = 1 when $VoHead is one or more of 0-9, else "".
Function _VersionDigits
  Push $0
  Push $1
  Push $2
  StrCpy $VoOk ""
  StrCpy $0 0
  ${Do}
    StrCpy $1 $VoHead 1 $0
    ${If} $1 == ""
      ${ExitDo}
    ${EndIf}
    StrCpy $VoOk ""
    ${ForEach} $2 0 9 + 1
      ${If} $1 == $2
        StrCpy $VoOk 1
      ${EndIf}
    ${Next}
    ${If} $VoOk != 1
      ${ExitDo}
    ${EndIf}
    IntOp $0 $0 + 1
  ${Loop}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; The version on the stack into $VoCore and $VoPre; $VoOk = 1 when it is one.
Function _VersionParse
  Exch $0
  Push $1
  Push $2
  StrCpy $VoOk ""
  StrCpy $VoCore ""
  StrCpy $VoPre ""
  StrCpy $1 $0 1
  ${If} $1 == "v" ; either case
    StrCpy $0 $0 "" 1
  ${EndIf}
  StrCpy $VoText $0
  StrCpy $VoSep "+"
  Call _VersionCut
  StrCpy $VoText $VoHead
  StrCpy $VoSep "-"
  Call _VersionCut
  StrCpy $1 $VoHead ; the core
  ${If} $VoCut == 1
    ; Every identifier non-empty.
    StrCpy $VoPre $VoText
    StrCpy $VoSep "."
    ${Do}
      Call _VersionCut
      ${If} $VoHead == ""
        Goto done
      ${EndIf}
    ${LoopWhile} $VoCut == 1
  ${EndIf}
  StrCpy $VoText $1
  StrCpy $VoSep "."
  ${ForEach} $2 1 3 + 1
    Call _VersionCut
    ${If} $VoCut != 1
    ${AndIf} $2 != 3
      StrCpy $VoOk ""
      Goto done
    ${EndIf}
    Call _VersionDigits
    StrLen $1 $VoHead
    ${If} $VoOk != 1
    ${OrIf} $1 > 18
      StrCpy $VoOk ""
      Goto done
    ${EndIf}
    ; The value: without its leading zeros.
    ${DoWhile} $1 > 1
      StrCpy $1 $VoHead 1
      ${If} $1 != "0"
        ${ExitDo}
      ${EndIf}
      StrCpy $VoHead $VoHead "" 1
      StrLen $1 $VoHead
    ${Loop}
    StrCpy $VoCore "$VoCore$VoHead|"
  ${Next}
  ${If} $VoCut == 1 ; a fourth part
    StrCpy $VoOk ""
  ${EndIf}
  done:
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; $VoOrder = the order of the texts $0 and $1 by their characters' codes.
Function _VersionOrdinal
  Push $2
  System::Call 'kernel32::CompareStringOrdinal(w r0, i -1, w r1, i -1, i 0) i .r2'
  IntOp $VoOrder $2 - 2
  Pop $2
FunctionEnd

; $VoOrder = the order of the numbers written $0 and $1 (digits only, no
; leading zeros where they would count).
Function _VersionNumbers
  Push $2
  Push $3
  StrLen $2 $0
  StrLen $3 $1
  ${If} $2 < $3
    StrCpy $VoOrder -1
  ${ElseIf} $2 > $3
    StrCpy $VoOrder 1
  ${Else}
    Call _VersionOrdinal
  ${EndIf}
  Pop $3
  Pop $2
FunctionEnd

Function VersionOrder
  Exch $1 ; b
  Exch
  Exch $0 ; a
  Push $2
  Push $3
  Push $4
  Push $5
  StrCpy $VoOrder ""
  Push $0
  Call _VersionParse
  StrCpy $VoACore $VoCore
  StrCpy $VoAPre $VoPre
  ${If} $VoOk != 1
    Goto done
  ${EndIf}
  Push $1
  Call _VersionParse
  StrCpy $VoBCore $VoCore
  StrCpy $VoBPre $VoPre
  ${If} $VoOk != 1
    Goto done
  ${EndIf}

  ; The cores, part by part.
  StrCpy $VoSep "|"
  StrCpy $2 $VoACore
  StrCpy $3 $VoBCore
  StrCpy $VoOrder 0
  ${ForEach} $4 1 3 + 1
    StrCpy $VoText $2
    Call _VersionCut
    StrCpy $2 $VoText
    StrCpy $0 $VoHead
    StrCpy $VoText $3
    Call _VersionCut
    StrCpy $3 $VoText
    StrCpy $1 $VoHead
    Call _VersionNumbers
    ${If} $VoOrder != 0
      Goto done
    ${EndIf}
  ${Next}

  ; A pre-release before its release.
  ${If} $VoAPre == ""
  ${OrIf} $VoBPre == ""
    ${If} $VoAPre == $VoBPre
      StrCpy $VoOrder 0
    ${ElseIf} $VoAPre == ""
      StrCpy $VoOrder 1
    ${Else}
      StrCpy $VoOrder -1
    ${EndIf}
    Goto done
  ${EndIf}

  ; Identifier by identifier; all equal: the fewer first.
  StrCpy $VoSep "."
  StrCpy $2 $VoAPre
  StrCpy $3 $VoBPre
  ${Do}
    ${If} $2 == ""
    ${OrIf} $3 == ""
      ${If} $2 != ""
        StrCpy $VoOrder 1
      ${ElseIf} $3 != ""
        StrCpy $VoOrder -1
      ${Else}
        StrCpy $VoOrder 0
      ${EndIf}
      ${ExitDo}
    ${EndIf}
    StrCpy $VoText $2
    Call _VersionCut
    StrCpy $2 $VoText
    StrCpy $0 $VoHead
    Call _VersionDigits
    StrCpy $4 $VoOk
    StrCpy $VoText $3
    Call _VersionCut
    StrCpy $3 $VoText
    StrCpy $1 $VoHead
    Call _VersionDigits
    StrCpy $5 $VoOk
    ${If} $4 == 1
    ${AndIf} $5 == 1
      Call _VersionNumbers
    ${ElseIf} $4 == 1
      StrCpy $VoOrder -1 ; numbers before words
    ${ElseIf} $5 == 1
      StrCpy $VoOrder 1
    ${Else}
      Call _VersionOrdinal
    ${EndIf}
    ${If} $VoOrder != 0
      ${ExitDo}
    ${EndIf}
  ${Loop}

  done:
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $0
  Pop $1
  Push $VoOrder
FunctionEnd
