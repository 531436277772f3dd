// Staff access's own state in the suite (TZalefiManager::Part): the signed-in
// sessions, the PIN lock-outs, the cost of new PIN hashes, and the staff
// document. The document is read from its file at the first use, kept from
// each save, and read again only after a restore replaced the store files,
// never once per gated request.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "uzalefi/access/staff_access.h"

namespace zalefi::uzalefi {
class TZalefiManager;
}

namespace zalefi::uzalefi::access {

class TStaffState {
 public:
  // Runs work(access) with staff access bound to this state and returns what
  // it returns. The whole call is one read-modify-write of the document and
  // the sessions, so it runs under this state's lock. Lock order: this lock,
  // then the stores' lock (the document's file is read and written through
  // the stores), never the reverse; the laundry lock is never taken under it.
  template <typename TWork>
  auto Run(TZalefiManager& manager, TWork work) {
    std::lock_guard<std::mutex> guard(mutex_);
    TStaffAccess access = Bind(manager);
    return work(access);
  }

  // Seams for tests; they take the lock, so they may be set while serving.
  void SetClock(const TSteadyClock& clock);
  void SetPinHashIterations(int iterations);

 private:
  TStaffAccess Bind(TZalefiManager& manager);
  // The document as last read or saved; the caller holds the lock.
  TJson Document(TZalefiManager& manager);
  bool Save(TZalefiManager& manager, const TJson& doc);

  std::mutex mutex_;
  TSessionTable sessions_;
  TPinLockout lockout_;
  int pin_hash_iterations_ = kPinHashIterations;
  // Whether the document was read, and the count of store replacements
  // before that read.
  bool read_ = false;
  std::uint64_t read_after_replacements_ = 0;
  // Nothing while no file exists: the defaults are then made afresh at each
  // use, as they are when read from the store.
  std::optional<TJson> document_;
};

TStaffState& StaffStateOf(TZalefiManager& manager);

}  // namespace zalefi::uzalefi::access
