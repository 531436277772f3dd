#include "uzalefi/access/staff_state.h"

#include <filesystem>
#include <utility>

#include "uzalefi/access/staff_store.h"
#include "uzalefi/core/stores.h"
#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::uzalefi::access {
namespace {

bool StoreFileExists(TZalefiManager& manager) {
  std::error_code ec;
  return std::filesystem::exists(manager.StorePath(kRbacStore), ec);
}

}  // namespace

void TStaffState::SetClock(const TSteadyClock& clock) {
  std::lock_guard<std::mutex> guard(mutex_);
  sessions_.SetClock(clock);
  lockout_.SetClock(clock);
}

void TStaffState::SetPinHashIterations(int iterations) {
  std::lock_guard<std::mutex> guard(mutex_);
  pin_hash_iterations_ = iterations;
}

TJson TStaffState::Document(TZalefiManager& manager) {
  const std::uint64_t replacements = manager.StoreFilesReplacedCount();
  if (!read_ || replacements != read_after_replacements_) {
    // Counted before the read: a restore that ends during it is read again next time.
    read_after_replacements_ = replacements;
    TJson doc = LoadStaffConfig(manager);
    // A damaged file without a good copy was set aside: the defaults stand in.
    document_ = StoreFileExists(manager) ? std::optional<TJson>(std::move(doc)) : std::nullopt;
    read_ = true;
  }
  return document_ ? *document_ : DefaultStaffConfig(manager.NowText());
}

bool TStaffState::Save(TZalefiManager& manager, const TJson& doc) {
  if (!SaveStaffConfig(manager, doc)) return false;  // the old file, and so the kept copy, stay
  document_ = doc;
  return true;
}

TStaffAccess TStaffState::Bind(TZalefiManager& manager) {
  return TStaffAccess(TStaffWorld{
      manager.AppSlug,
      [this, &manager] { return Document(manager); },
      [this, &manager](const TJson& doc) { return Save(manager, doc); },
      sessions_,
      lockout_,
      [&manager] { return manager.NowText(); },
      MonotonicTickMs,
      [&manager](std::size_t n) { return manager.NewRandomBytes(n); },
      pin_hash_iterations_,
  });
}

TStaffState& StaffStateOf(TZalefiManager& manager) { return manager.Part<TStaffState>(); }

}  // namespace zalefi::uzalefi::access
