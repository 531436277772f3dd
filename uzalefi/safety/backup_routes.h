// The backup rows of the suite route table.
#pragma once

#include "uzalefi/core/suite_request.h"

namespace zalefi::uzalefi {

// Declares the handlers for the backup routes, all with one signature so that a route table can
// hold them alike. Each receives the manager, the request and an answer that it fills in place,
// since nothing is returned. The answer should already carry its content type, because most of the
// handlers replace only status and body.
void HandleBackupStatus(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer);
void HandleBackupDownload(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer);
void HandleBackupConfig(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer);
void HandleBackupPickFolder(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer);
void HandleBackupRunNow(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer);
void HandleBackupRestore(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer);
void HandleBackupCloudStatus(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer);
void HandleBackupCloudRestore(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer);
void HandleBackupCloudDelete(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer);

}  // namespace zalefi::uzalefi
