// The suite as the program runs it: the live background steps, the threads
// that run them, put together for the manager.
#pragma once

#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::app {

// Options with the live steps and threads; the outside world is the
// real one. Callers add their store access, deployment file and seams.
uzalefi::TSuiteOptions LiveSuiteOptions();

}  // namespace zalefi::app
