#pragma once
// A restart after an update: the new process clears the file the update
// moved aside once the old process has ended.

namespace tv::shell {

// Tells the process about to be started (restart) which one it replaces.
void pass_restart_to_child();
// At start: removes what updates moved aside; right after a restart, once
// the old process has ended (waiting for it a few seconds, without holding
// up the start).
void clear_replaced_executables();

}  // namespace tv::shell
