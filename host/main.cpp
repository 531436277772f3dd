#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "host/app_config.h"
#include "host/window_host.h"
#include "udb/laundry_db.h"

int main(int argc, char** argv) {
  using namespace zalefi;
  if (host::HandleInfoSwitch(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc),
                             std::cout)) {
    return 0;
  }
  host::BlockStopSignals();  // before any thread starts, so LaunchUi receives them
  const std::string app_folder = host::ComputeApplicationFolder(host::EnvValue("ZALEFI_HOME"));
  std::filesystem::current_path(app_folder);
  const std::string db_path = host::ReadDatabasePath(host::EnvValue("ZALEFI_DB_PATH"), app_folder);
  const std::uint16_t port = host::ReadPreferredPort(host::EnvValue("ZALEFI_PORT"));
  try {
    udb::TLaundryDB store(db_path);
    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/";
    host::LaunchUi(host::kAppTitle, address, host::kWindowWidth, host::kWindowHeight);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Cannot open the database %s: %s\n", db_path.c_str(), e.what());
    return 1;
  }
  return 0;
}
