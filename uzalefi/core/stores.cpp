/*
 * Reads and writes whole JSON documents in the data folder, under one recursive lock. A load reads
 * the file, parses it and checks its kind, falling back to a default; a save formats the value and
 * hands it to the atomic file writer. A caller that loads, changes and saves must hold HoldStores
 * across all three, or another thread's save in between is lost.
 */
#include "uzalefi/core/stores.h"

#include "uzalefi/core/bytes.h"
#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::uzalefi {
namespace {

std::optional<TJson> ParseStore(const std::string& text) {
  // With exceptions off, bad JSON comes back as a discarded value, which must be tested for before
  // use.
  TJson parsed = TJson::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

}  // namespace

std::string StoreText(const TJson& value) {
  // The replace handler substitutes invalid UTF-8, where the default one would throw and stop the
  // save.
  const std::string lf_text = value.dump(2, ' ', false, TJson::error_handler_t::replace);
  std::string text;
  text.reserve(lf_text.size() + lf_text.size() / 16 + 2);
  for (const char c : lf_text) {
    // Line breaks inside strings are already escaped by dump, so only layout breaks are found
    // here. {"a":1} is dumped as 12 characters on three lines and ends as 16 with two carriage
    // returns and the closing pair.
    if (c == '\n') text.push_back('\r');
    text.push_back(c);
  }
  text += "\r\n";
  return text;
}

std::optional<TJson> ParseStoreObject(const std::string& text) {
  std::optional<TJson> parsed = ParseStore(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

std::optional<TJson> ParseStoreArray(const std::string& text) {
  std::optional<TJson> parsed = ParseStore(text);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  return parsed;
}

// The lock lasts as long as the returned object, so the caller must keep it in a variable. Loads
// and saves on the same thread lock again, which the recursive mutex allows.
std::unique_lock<std::recursive_mutex> TZalefiManager::HoldStores() {
  return std::unique_lock<std::recursive_mutex>(stores_lock_);
}

void TZalefiManager::NoteStoreFilesReplaced() { store_files_replaced_.fetch_add(1); }

std::uint64_t TZalefiManager::StoreFilesReplacedCount() const {
  return store_files_replaced_.load();
}

std::string TZalefiManager::StorePath(const std::string& file_name) const {
  return BaseFolder + "data/" + file_name;
}

TJson TZalefiManager::LoadObjectStore(const std::string& file_name,
                                      const std::function<TJson()>& defaults) {
  std::lock_guard<std::recursive_mutex> guard(stores_lock_);
  if (const std::optional<std::string> text = ReadFileBytes(StorePath(file_name))) {
    if (std::optional<TJson> stored = ParseStoreObject(*text)) return std::move(*stored);
  }
  // The defaults function runs with the lock still held, and its result is not written to the
  // file.
  return defaults ? defaults() : TJson::object();
}

TJson TZalefiManager::LoadArrayStore(const std::string& file_name) {
  std::lock_guard<std::recursive_mutex> guard(stores_lock_);
  if (const std::optional<std::string> text = ReadFileBytes(StorePath(file_name))) {
    if (std::optional<TJson> stored = ParseStoreArray(*text)) return std::move(*stored);
  }
  return TJson::array();
}

bool TZalefiManager::SaveStore(const std::string& file_name, const TJson& value,
                               std::string* error) {
  std::lock_guard<std::recursive_mutex> guard(stores_lock_);
  return WriteFileAtomic(*world_.files, StorePath(file_name), StoreText(value), error);
}

bool TZalefiManager::PrependCapped(const std::string& file_name, const TJson& entry, int cap) {
  // Held over the load and the save, so two entries added at once both survive.
  std::lock_guard<std::recursive_mutex> guard(stores_lock_);
  TJson entries = LoadArrayStore(file_name);
  // Newest first, so trimming takes the oldest from the end: with a cap of 25, a full list grows
  // to 26 and loses its last entry.
  entries.insert(entries.begin(), entry);
  while (static_cast<int>(entries.size()) > cap && !entries.empty()) entries.erase(entries.end() - 1);
  return SaveStore(file_name, entries);
}

}  // namespace zalefi::uzalefi
