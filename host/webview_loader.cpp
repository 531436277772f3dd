/*
 * Finds the web-view library on disk, loads it with dlopen and calls its C entry point, which
 * blocks until the window closes. RunWebViewHost works out the folders and leaves the rest to
 * RunWebViewHostFrom. A false result at any step, from a missing display to a window that was not
 * shown, makes LaunchUi fall back to the controller window.
 */
#include <dlfcn.h>

#include <filesystem>

#include "host/app_config.h"
#include "host/window_host.h"

namespace zalefi::host {

std::vector<std::string> WebViewLibraryCandidates(const std::string& app_folder,
                                                  const std::string& exe_folder) {
  // The file name is appended directly, so both folders must already end in a separator.
  std::vector<std::string> candidates{app_folder + kWebViewLibraryFile};
  if (exe_folder != app_folder) candidates.push_back(exe_folder + kWebViewLibraryFile);
  return candidates;
}

bool RunWebViewHost(const std::string& title, const std::string& address, int width,
                    int height) {
  const std::string app_folder = ComputeApplicationFolder(EnvValue("ZALEFI_HOME"));
  const std::string exe_folder = ComputeApplicationFolder(std::nullopt);
  return RunWebViewHostFrom(WebViewLibraryCandidates(app_folder, exe_folder), app_folder, title,
                            address, width, height);
}

bool RunWebViewHostFrom(const std::vector<std::string>& candidates, const std::string& app_folder,
                        const std::string& title, const std::string& address, int width,
                        int height) {
  if (!HasDisplay()) return false;
  std::string library;
  std::error_code ec;
  for (const std::string& candidate : candidates) {
    // With ec given, a path that cannot be examined counts as absent instead of throwing. The
    // first file found is final: if it fails to load, later candidates are not tried.
    if (std::filesystem::is_regular_file(candidate, ec)) {
      library = candidate;
      break;
    }
  }
  if (library.empty()) return false;
  const std::string icon = FindAppIcon(app_folder);

  // RTLD_NODELETE: the toolkit inside starts threads and registers exit
  // handlers, so its code must stay mapped after dlclose.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) return false;
  const auto entry = reinterpret_cast<TWebViewEntry>(dlsym(handle, kWebViewEntryPoint));
  bool shown = false;
  if (entry != nullptr) {
    shown = entry(title.c_str(), address.c_str(), width, height, app_folder.c_str(),
                  icon.c_str()) == 1;
  }
  dlclose(handle);
  return shown;
}

}  // namespace zalefi::host
