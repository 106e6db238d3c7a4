#pragma once
// Scripts that every shell runs at document start in the page. Each shell's
// own bridge script defines window.__TESSVANE_POST__(message) -> Promise, the
// one seam through which the page and these scripts reach native code.

namespace tv::shell {

// The dialog plug-in's script: alert shows the native box without waiting;
// confirm returns a promise of the user's answer.
const char* dialog_init_script();

}  // namespace tv::shell
