/*
 * Passes the service's address between processes through a one-line file. The writer fills a
 * temporary file and renames it over the target, so a reader finds the old line or the new one,
 * not half of one.
 */
#include "host/service_address.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "udb/vocabulary.h"

namespace zalefi::host {

bool WriteServiceAddress(const std::string& file, const std::string& address) {
  const std::string temporary = file + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << address << "\n";
    out.flush();
    if (!out) return false;
  }
  // The mode is set before the rename, so the new file is already readable to other users when it
  // takes its final name.
  if (::chmod(temporary.c_str(), 0644) != 0 || std::rename(temporary.c_str(), file.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

std::string ReadServiceAddress(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line)) return {};
  line = udb::Trim(line);
  const bool web = line.rfind("http://", 0) == 0 || line.rfind("https://", 0) == 0;
  return web ? line : std::string();
}

}  // namespace zalefi::host
