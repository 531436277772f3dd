#include "uzalefi/zalefi_manager.h"

#include <utility>

namespace zalefi::uzalefi {

TZalefiManager::TZalefiManager(std::string app_slug, std::string app_name,
                               std::string base_folder, std::uint16_t port)
    : AppSlug(std::move(app_slug)),
      AppName(std::move(app_name)),
      BaseFolder(std::move(base_folder)),
      Port(port) {}

TSuiteAnswer TZalefiManager::HandleSuiteRequest(const std::string& /*method*/,
                                                const std::string& /*path*/,
                                                const std::string& /*query*/,
                                                const std::string& /*body*/) {
  return TSuiteAnswer{};
}

void TZalefiManager::StartOneShotRefresh() {
  // No background refresh work exists yet.
}

void TZalefiManager::ApplyPendingUpdate() {
  // No update can be pending yet.
}

}  // namespace zalefi::uzalefi
