// TZalefiManager: the shop-services suite that sees every request before the
// laundry routes. It takes the shared static assets and (later) the suite's
// own "/api/zalefi/" routes; everything else passes through untaken.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace zalefi::uzalefi {

inline constexpr const char* kProductVersion = "1.2.0";

// What the suite answers for a request it takes.
struct TSuiteAnswer {
  bool taken = false;
  std::string content_type = "application/json; charset=utf-8";
  std::string body;
  int status = 200;
};

class TZalefiManager {
 public:
  // base_folder gets a trailing path separator when it has none.
  TZalefiManager(std::string app_slug, std::string app_name, std::string base_folder,
                 std::uint16_t port);

  TZalefiManager(const TZalefiManager&) = delete;
  TZalefiManager& operator=(const TZalefiManager&) = delete;

  // Offered every request but a CORS preflight; raw method, path, query and body.
  TSuiteAnswer HandleSuiteRequest(const std::string& method, const std::string& path,
                                  const std::string& query, const std::string& body);

  void StartOneShotRefresh();
  void ApplyPendingUpdate();

  const std::string AppSlug;
  const std::string AppName;
  const std::string BaseFolder;
  std::atomic<std::uint16_t> Port;

 private:
  // Where the shared assets live: the ui folder beside the program, and the
  // "common" folder next to the program's folder as a fallback.
  std::string UiFile(const std::string& name) const;
  std::string CommonFile(const std::string& name) const;
};

}  // namespace zalefi::uzalefi
