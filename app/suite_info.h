// The info document, "/api/zalefi/info": what the front end learns about the
// suite in one read (identity, version, phone address, vendor contacts, update
// state, settings view, the last hardware scan and the stores the screens
// show). It gathers from every subsystem, so it is put together here.
#pragma once

#include "uzalefi/core/suite_request.h"
#include "uzalefi/core/suite_answer.h"

namespace zalefi::app {

// Complete (every member present) even when no store file exists. The update
// state and the hardware scan are copied under their own locks first, then
// the stores are read under the stores' lock.
uzalefi::TJson InfoDocument(uzalefi::TZalefiManager& manager);

// GET "/api/zalefi/info".
void HandleInfo(uzalefi::TZalefiManager& manager, const uzalefi::TSuiteRequest& request,
                uzalefi::TSuiteAnswer& answer);

}  // namespace zalefi::app
