#include "uzalefi/safety/backup_notice.h"

namespace zalefi::uzalefi {

void RaiseBackupNotification(TZalefiManager& /*manager*/, const std::string& /*title*/,
                             const std::string& /*body*/, const std::string& /*kind*/) {
  // NOTIFY: hand these to Notify(manager, title, body, false, kind) once the
  // notification service is part of the build; until then nothing is shown.
}

}  // namespace zalefi::uzalefi
