// Process-wide configuration read once at start-up: the application folder,
// the database path and the preferred port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zalefi::host {

inline constexpr std::uint16_t kDefaultPort = 19026;
inline constexpr const char* kAppSlug = "zalefi-laundry-pos";
inline constexpr const char* kAppTitle = "Zalefi Wash \u2014 Laundry, Dry Cleaning & Tailor POS";
inline constexpr int kWindowWidth = 1380;
inline constexpr int kWindowHeight = 860;

// The folder of the running executable, or ZALEFI_HOME when that is set and
// not blank (created when missing); always ends with the path separator.
std::string ComputeApplicationFolder(const std::optional<std::string>& zalefi_home);

// ZALEFI_DB_PATH: trimmed; blank means data/laundry_pos.sqlite3 in the application folder.
std::string ReadDatabasePath(const std::optional<std::string>& value,
                             const std::string& app_folder);

// ZALEFI_PORT: trimmed decimal integer kept in 16 bits; anything else gives 19026.
std::uint16_t ReadPreferredPort(const std::optional<std::string>& value);

// The variable's value, or nothing when it is not set.
std::optional<std::string> EnvValue(const char* name);

}  // namespace zalefi::host
