// The live work of the suite's background steps: each service's step plugged
// into the manager's hooks (tests plug in their own).
#pragma once

#include "uzalefi/core/suite_hooks.h"

namespace zalefi::app {

uzalefi::TRefreshSteps LiveRefreshSteps();

}  // namespace zalefi::app
