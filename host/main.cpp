#include <cstdio>
#include <exception>
#include <filesystem>

#include "host/app_config.h"
#include "udb/laundry_db.h"

int main() {
  using namespace zalefi;
  const std::string app_folder = host::ComputeApplicationFolder(host::EnvValue("ZALEFI_HOME"));
  std::filesystem::current_path(app_folder);
  const std::string db_path = host::ReadDatabasePath(host::EnvValue("ZALEFI_DB_PATH"), app_folder);
  try {
    udb::TLaundryDB store(db_path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Cannot open the database %s: %s\n", db_path.c_str(), e.what());
    return 1;
  }
  return 0;
}
