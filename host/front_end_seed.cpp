/*
 * Keeps a served copy of the installed front end up to date. A fingerprint of the installed files
 * is compared with the stamp left by the previous copy; when they differ, or the copy is missing,
 * the files are copied to a side folder and renamed into place. The stamp is written last.
 */
#include "host/front_end_seed.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace zalefi::host {
namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteTextAtomically(const fs::path& file, const std::string& text) {
  const fs::path temporary = file.string() + ".tmp";
  {
    // The inner block closes the stream before the rename, so the finished text is what gets the
    // final name.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(temporary, file, ec);
  return !ec;
}

}  // namespace

std::string FrontEndFingerprint(const std::string& installed_folder, const std::string& version) {
  std::error_code ec;
  long long newest = 0;
  std::size_t files = 0;
  for (fs::recursive_directory_iterator it(installed_folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    const auto written = it->last_write_time(type_ec);
    if (type_ec) return {};
    // The file clock's epoch may lie after today, so the times are compared
    // on the system clock, where they are positive.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::file_clock::to_sys(written).time_since_epoch())
                             .count();
    newest = std::max<long long>(newest, seconds);
    ++files;
  }
  // A failed step of the walk ends the loop with ec set, so a partly read folder gives no
  // fingerprint instead of a wrong one.
  if (ec || files == 0) return {};
  // Version 2.1 with 40 files, the newest at second 1700000000, gives "2.1 40 1700000000" and a
  // newline.
  return version + " " + std::to_string(files) + " " + std::to_string(newest) + "\n";
}

bool SeedFrontEnd(const std::string& installed_folder, const std::string& app_folder,
                  const std::string& version, std::string& error) {
  const std::string fingerprint = FrontEndFingerprint(installed_folder, version);
  if (fingerprint.empty()) {
    error = "cannot read the installed front end in " + installed_folder;
    return false;
  }
  const fs::path app(app_folder);
  const fs::path served = app / "ui";
  const fs::path stamp = app / kFrontEndStampFile;
  std::error_code ec;
  // A missing stamp reads as empty text, which cannot equal the fingerprint, so it leads to a new
  // copy.
  if (fs::is_directory(served, ec) && ReadText(stamp) == fingerprint) return true;

  const fs::path fresh = app / "ui.new";
  const fs::path old = app / "ui.old";
  // Clears what an interrupted run may have left behind; the renames below need both names free.
  fs::remove_all(fresh, ec);
  fs::remove_all(old, ec);
  fs::copy(installed_folder, fresh, fs::copy_options::recursive, ec);
  if (ec) {
    error = "cannot copy the front end to " + fresh.string() + ": " + ec.message();
    fs::remove_all(fresh, ec);
    return false;
  }
  if (fs::exists(served, ec)) fs::rename(served, old, ec);
  if (!ec) fs::rename(fresh, served, ec);
  if (ec) {
    error = "cannot put the front end in place in " + served.string() + ": " + ec.message();
    return false;
  }
  fs::remove_all(old, ec);
  // If the stamp were written before the swap, a crash in between would let the next start accept
  // the old copy as current.
  if (!WriteTextAtomically(stamp, fingerprint)) {
    error = "cannot write " + stamp.string();
    return false;
  }
  return true;
}

}  // namespace zalefi::host
