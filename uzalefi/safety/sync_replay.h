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

// Sends each replayable action in order, one at a time; returns how many got
// an answer (any status). An action whose "id" was replayed in the last
// seven days is skipped and not counted.
int ReplayActions(TZalefiManager& manager, const TJson& actions);

}  // namespace zalefi::uzalefi
