#include "uzalefi/access/staff_store.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "uzalefi/core/bytes.h"
#include "uzalefi/core/notify.h"
#include "uzalefi/core/stores.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::uzalefi::access {
namespace {

const std::string kBackupStore = std::string(kRbacStore) + kStaffBackupSuffix;

std::optional<TJson> ReadStoredObject(const std::string& path) {
  const std::optional<std::string> text = ReadFileBytes(path);
  return text ? ParseStoreObject(*text) : std::nullopt;
}

// The one place where a recovered or lost staff store is reported to the
// shop: the alert list, and the desktop unless the shop has switched that off.
void ReportStaffStoreProblem(TZalefiManager& manager, const std::string& title,
                             const std::string& message) {
  Notify(manager, title, message, /*force=*/false, "error");
}

// Moves the damaged file out of the way under a dated name; "" when it could not be moved.
std::string SetAside(TZalefiManager& manager, const std::string& path) {
  const std::string stamp = LocalFileStampText(manager.World().clock->Now());
  const std::string aside = path + ".damaged-" + stamp;
  std::error_code ec;
  std::filesystem::rename(path, aside, ec);
  return ec ? std::string() : std::filesystem::path(aside).filename().string();
}

TJson RecoverDamagedStore(TZalefiManager& manager, const std::string& path) {
  const std::string aside = SetAside(manager, path);
  const std::string kept = aside.empty() ? std::string("left in place")
                                         : "kept as " + aside;
  if (std::optional<TJson> good = ReadStoredObject(manager.StorePath(kBackupStore))) {
    AddAuditEntry(*good, "System",
                  "Staff settings file was damaged and was restored from the last good copy (" +
                      kept + ")",
                  manager.NowText());
    manager.SaveStore(kRbacStore, *good);
    ReportStaffStoreProblem(manager, "Staff settings restored",
                            "The staff settings file was damaged; the last good copy was restored. "
                            "The damaged file was " + kept + ".");
    return std::move(*good);
  }
  ReportStaffStoreProblem(manager, "Staff settings lost",
                          "The staff settings file was damaged and no good copy exists; staff "
                          "access is off until the owner sets it up again. The damaged file was " +
                              kept + ".");
  return DefaultStaffConfig(manager.NowText());
}

}  // namespace

TJson LoadStaffConfig(TZalefiManager& manager) {
  const auto guard = manager.HoldStores();
  const std::string path = manager.StorePath(kRbacStore);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return DefaultStaffConfig(manager.NowText());
  if (std::optional<TJson> stored = ReadStoredObject(path)) return std::move(*stored);
  return RecoverDamagedStore(manager, path);
}

bool SaveStaffConfig(TZalefiManager& manager, const TJson& doc) {
  const auto guard = manager.HoldStores();
  if (std::optional<TJson> previous = ReadStoredObject(manager.StorePath(kRbacStore))) {
    // A failed copy only costs the fallback, never the save itself.
    manager.SaveStore(kBackupStore, *previous);
  }
  return manager.SaveStore(kRbacStore, doc);
}

}  // namespace zalefi::uzalefi::access
