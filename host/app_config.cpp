/*
 * Turns raw environment text into the program's start-up settings. EnvValue fetches a variable and
 * the other functions take its result as an argument, so the parsing rules do not read the
 * environment themselves. The application folder has to be worked out first, because the default
 * database path is built from it.
 */
#include "host/app_config.h"

#include <cstdlib>
#include <filesystem>

#include "udb/vocabulary.h"

namespace zalefi::host {
namespace fs = std::filesystem;

namespace {

std::string WithTrailingSeparator(std::string folder) {
  if (folder.empty() || folder.back() != fs::path::preferred_separator) {
    folder += fs::path::preferred_separator;
  }
  return folder;
}

std::string ExecutableFolder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path().string();
  return exe.parent_path().string();
}

// Reads a whole decimal integer with an optional sign; false for anything else.
bool ParseInteger(const std::string& text, long long& value) {
  if (text.empty()) return false;
  std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return false;
  unsigned long long magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    magnitude = magnitude * 10 + static_cast<unsigned>(text[i] - '0');
    // Checked after each digit, so a long run of digits is refused before the 64-bit sum can wrap.
    // 2147483648 gets through here because -2147483648 is valid; the test after the loop refuses
    // it without the minus sign.
    if (magnitude > 0x7fffffffULL + 1) return false;  // beyond a 32-bit integer
  }
  const bool negative = text[0] == '-';
  if (!negative && magnitude > 0x7fffffffULL) return false;
  value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  return true;
}

}  // namespace

std::optional<std::string> EnvValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string ComputeApplicationFolder(const std::optional<std::string>& zalefi_home) {
  if (zalefi_home && !udb::Trim(*zalefi_home).empty()) {
    // A relative value is resolved against the current working folder. Failure to create the
    // folder ends in an exception, which the caller has to catch.
    const fs::path home = fs::absolute(udb::Trim(*zalefi_home));
    fs::create_directories(home);
    return WithTrailingSeparator(home.lexically_normal().string());
  }
  return WithTrailingSeparator(ExecutableFolder());
}

std::string ReadDatabasePath(const std::optional<std::string>& value,
                             const std::string& app_folder) {
  const std::string trimmed = value ? udb::Trim(*value) : std::string();
  if (trimmed.empty()) {
    return (fs::path(app_folder) / "data" / "laundry_pos.sqlite3").string();
  }
  return trimmed;
}

std::uint16_t ReadPreferredPort(const std::optional<std::string>& value) {
  long long port = 0;
  if (!value || !ParseInteger(udb::Trim(*value), port)) return kDefaultPort;
  // Keeps the low 16 bits: 70000 becomes 4464 and -1 becomes 65535.
  return static_cast<std::uint16_t>(static_cast<std::uint64_t>(port) & 0xffffu);
}

}  // namespace zalefi::host
