// Anchor for the shell's GUI-free library; its headers carry most of it.
#include "shell/app_handle.h"
#include "shell/state_manager.h"
