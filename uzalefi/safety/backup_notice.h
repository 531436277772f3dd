// The one place where backups and restores raise a desktop notification.
#pragma once

#include <string>

namespace zalefi::uzalefi {

class TZalefiManager;

// Title, body, never forced, and the kind ("backup", "error", "restore").
void RaiseBackupNotification(TZalefiManager& manager, const std::string& title,
                             const std::string& body, const std::string& kind);

}  // namespace zalefi::uzalefi
