// Replaying the actions that phones and other devices queued: each one goes
// to this program's own HTTP server on the loopback, so it meets the same
// staff-access gate, locking and checks as a request from the front end.
#pragma once

#include <string>

#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

class TZalefiManager;

// Ids of actions already replayed, with when (seconds since the epoch), so a
// re-delivered action is not applied twice.
inline constexpr const char* kSyncReplayedStore = "zalefi_sync_replayed.json";
inline constexpr long long kReplayedIdKeepSeconds = 7LL * 24 * 60 * 60;

// Whether a queued action may be sent at all: the laundry API and the
// customer registry's save only. Every other suite route (staff access,
// backups, restore, integrations, sync itself…) stays out of reach of
// whoever can write to the relay room.
bool IsReplayableAction(const std::string& method, const std::string& path);

// The body sent: an object as compact JSON, a string unchanged, "{}" else.
std::string ActionBodyText(const TJson& action);

struct TReplayCounts {
  int applied = 0;  // answered with a 2xx
  int refused = 0;  // answered otherwise (the staff gate, a route's check, an error)
};

// Sends each replayable action in order, one at a time. Only an action
// answered with a 2xx is applied and has its id kept; a refused or
// unanswered one can be applied on a later delivery. An action whose id was
// applied in the last seven days is skipped and not counted. An action
// without an id is kept under a fingerprint of what it does and its place
// among identical actions of the same delivery, so a relay that hands the
// same queue over again does not apply it a second time.
TReplayCounts ReplayActions(TZalefiManager& manager, const TJson& actions);

}  // namespace zalefi::uzalefi
