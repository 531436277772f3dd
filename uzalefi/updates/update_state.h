// Where the update check stands, kept by the updates service as the suite's
// part (TZalefiManager::Part) and read by the info document.
#pragma once

#include <mutex>
#include <string>

#include "uzalefi/core/suite_answer.h"
#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::uzalefi {

struct TUpdateFields {
  std::string status = "up_to_date";
  std::string latest_version = kProductVersion;
  std::string release_notes;
  // The prepared apply script; empty until a verified update waits.
  std::string pending_script;
  // How to install the newer version the package manager is to install
  // (package-managed builds); empty otherwise.
  std::string install_hint;

  bool ReadyToRestart() const { return status == "ready_to_restart" && !pending_script.empty(); }
};

// Its lock guards the fields only: nothing else is locked, read or called
// under it (a leaf in every lock order).
class TUpdateState {
 public:
  TUpdateFields Snapshot() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return fields_;
  }
  // Runs change(fields) under the lock and returns what it returns.
  template <typename TChange>
  auto Change(TChange change) {
    std::lock_guard<std::mutex> guard(mutex_);
    return change(fields_);
  }

 private:
  mutable std::mutex mutex_;
  TUpdateFields fields_;
};

inline TUpdateState& UpdateStateOf(TZalefiManager& manager) { return manager.Part<TUpdateState>(); }

}  // namespace zalefi::uzalefi
