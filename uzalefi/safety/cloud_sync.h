// Cloud sync: the workstation pushes its whole state document to the
// vendor's relay room and replays the actions the shop's phones queued there;
// two local routes let a device on the shop network do the same directly.
#pragma once

#include <string>

#include "uzalefi/core/suite_request.h"
#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

class TZalefiManager;

inline constexpr const char* kSyncCodeMissingMessage =
    "Enter your Team Sync Code and Team Sync Password (at least 4 characters each) first.";
inline constexpr const char* kSyncStateUnreadableMessage =
    "Could not read local application state for cloud sync.";
inline constexpr const char* kSyncUnreachableMessage =
    "Could not connect to Zalefi Cloud Sync. Please check your internet connection.";
inline constexpr const char* kSyncIncompleteMessage =
    "Could not complete Cloud Sync right now. Please try again.";

// The export document; `state` only when the local state could be read.
TJson ExportSyncState(TZalefiManager& manager);
// {ok, appliedCount, refusedCount, state} after replaying the body's "actions".
TJson ImportMobileActions(TZalefiManager& manager, const TJson& body);
// One exchange with the relay; empty arguments use the stored code and
// password. Settings are stored only when the exchange succeeds.
TSuiteAnswer CloudSyncNow(TZalefiManager& manager, const std::string& room_code,
                          const std::string& passkey);
// The refresh cycle's step: an exchange when switched on and configured.
void CloudSyncStep(TZalefiManager& manager);

// GET "/api/zalefi/sync/export", POST "/api/zalefi/sync/import",
// POST "/api/zalefi/sync/cloud-now".
void HandleSyncExport(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer);
void HandleSyncImport(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer);
void HandleCloudSyncNow(TZalefiManager& manager, const TSuiteRequest& request,
                        TSuiteAnswer& answer);

}  // namespace zalefi::uzalefi
