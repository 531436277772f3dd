/*
 * Passes backup and restore messages on to Notify with force fixed to false, whatever the caller's
 * kind.
 */
#include "uzalefi/safety/backup_notice.h"

#include "uzalefi/core/notify.h"

namespace zalefi::uzalefi {

void RaiseBackupNotification(TZalefiManager& manager, const std::string& title,
                             const std::string& body, const std::string& kind) {
  Notify(manager, title, body, /*force=*/false, kind);
}

}  // namespace zalefi::uzalefi
