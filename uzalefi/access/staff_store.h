// The staff access store "zalefi_rbac.json" on disk (TStaffState keeps the
// document it read). Each save keeps the previous good file as "zalefi_rbac.json.bak";
// a damaged store is set aside and read from that copy, because falling back
// to the defaults would switch staff access off for the whole shop network.
#pragma once

#include "uzalefi/access/staff_access.h"

namespace zalefi::uzalefi {
class TZalefiManager;
}

namespace zalefi::uzalefi::access {

inline constexpr const char* kStaffBackupSuffix = ".bak";

// The stored document; a damaged one is recovered from the ".bak" copy; the
// defaults only when neither is usable (missing store: defaults, nothing written).
TJson LoadStaffConfig(TZalefiManager& manager);
// Replaces the store atomically after copying the current good file to ".bak";
// false when the store could not be written.
bool SaveStaffConfig(TZalefiManager& manager, const TJson& doc);

}  // namespace zalefi::uzalefi::access
