/*
 * Sets only the steps and the background starter; the other options keep their defaults.
 */
#include "app/suite_wiring.h"

#include "app/suite_refresh_steps.h"
#include "app/suite_threads.h"

namespace zalefi::app {

uzalefi::TSuiteOptions LiveSuiteOptions() {
  uzalefi::TSuiteOptions options;
  options.steps = LiveRefreshSteps();
  options.background = StartSuiteThreads;
  return options;
}

}  // namespace zalefi::app
