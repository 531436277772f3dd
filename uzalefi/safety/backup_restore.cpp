/*
 * Restores a backup archive over the shop's live data, from an upload, a file on disk or the
 * remote vault. An archive is opened and every usable entry verified before the first write, so a
 * damaged one changes nothing. Writing then happens under the laundry lock and the stores' lock,
 * taken in that order, and databases go through a stricter path that tests the new content and
 * keeps a copy of the old. The vault requests share one way of finding the caller's identity and
 * password, and a vault download ends in the same restore as an upload.
 */
#include "uzalefi/safety/backup_restore.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "udb/database_copy.h"
#include "udb/laundry_db.h"
#include "uzalefi/core/bytes.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/core/vendor_api.h"
#include "uzalefi/core/zalefi_manager.h"
#include "uzalefi/safety/backup_archive.h"
#include "uzalefi/safety/backup_config.h"
#include "uzalefi/safety/backup_document.h"
#include "uzalefi/safety/backup_notice.h"
#include "uzalefi/safety/backup_run.h"
#include "uzalefi/safety/backup_settings_carry.h"

namespace zalefi::uzalefi {
namespace {

namespace fs = std::filesystem;

// An SQLite file begins with a 100-byte header, so anything shorter cannot be a database.
constexpr std::size_t kSmallestDatabase = 100;

// A value of another type reads as empty, so callers treat it just like a missing one.
std::string TextOf(const TJson& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A name holding NUL or another control character would be cut short or
// read differently by the file system than by the checks made on it here
// ("laundry_pos.sqlite3\0.json" is a ".json" entry to a string compare and
// the live database to open(2)).
bool HasControlCharacter(const std::string& name) {
  // Read as unsigned, so the bytes of accented or non-Latin letters, 0x80 and up, are not taken
  // for negative values below 0x20.
  for (const unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// The entry's file name without any folder part; empty when the entry must
// be skipped (no name, or a ".." anywhere in it).
std::string EntryFileName(const TJson& entry) {
  const std::string raw = TextOf(entry, "name");
  // The raw name is tested, before trimming could remove a control character at its ends. The ".."
  // test is broad on purpose of the check: even "a..json" is skipped.
  if (raw.find("..") != std::string::npos || HasControlCharacter(raw)) return std::string();
  const std::string trimmed = Trim(raw);
  // Both kinds of slash count, whatever system made the archive: "data/shop.json" and
  // "data\shop.json" both give "shop.json". A name that ends in a slash gives an empty result and
  // is skipped.
  const std::size_t slash = trimmed.find_last_of("/\\");
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

bool IsDatabaseEntry(const TJson& entry, const std::string& lower_name) {
  // Either sign is enough, so an entry of kind "sqlite" is handled as a database even if its name
  // ends in ".json". lower_name must already be in lower case.
  return ToLowerAscii(Trim(TextOf(entry, "kind"))) == "sqlite" || lower_name.ends_with(".sqlite3") ||
         lower_name.ends_with(".db");
}

std::string RestoreWorkPath(const std::string& work_folder) {
  static std::atomic<unsigned> counter{0};
  const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
  std::ostringstream name;
  // The shared counter keeps two names apart even when one thread asks twice within the same
  // millisecond.
  name << "restore_" << std::this_thread::get_id() << "_" << ticks << "_" << counter++
       << ".sqlite3";
  return PathInFolder(work_folder, name.str());
}

void RemoveQuietly(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  // Resolves links and relative parts, and accepts a path whose last part does not exist yet. A
  // path that cannot be resolved counts as a different file.
  const fs::path left = fs::weakly_canonical(a, ec);
  if (ec) return false;
  const fs::path right = fs::weakly_canonical(b, ec);
  return !ec && left == right;
}

// Writes the bytes over the database file while no connection of ours has it
// open; a write-ahead log left from the old content must not be replayed into
// the new one.
bool ReplaceDatabaseFile(const std::string& target, const std::string& bytes, std::string& error) {
  // The old log files go only after the write has succeeded; if it fails, the old database still
  // has the log that belongs to it.
  if (!WriteFileAtomic(target, bytes, &error)) return false;
  RemoveQuietly(target + "-wal");
  RemoveQuietly(target + "-shm");
  return true;
}

bool ReplaceWholeDatabase(const std::string& target, const std::string& bytes,
                          bool kept_previous, udb::TLaundryDB* open_store, std::string& error) {
  if (open_store == nullptr) return ReplaceDatabaseFile(target, bytes, error);
  // The store must let go of the file before it is replaced. It is reopened whether or not the
  // replacement worked, since a failed write leaves the old file in place.
  open_store->Close();
  const bool replaced = ReplaceDatabaseFile(target, bytes, error);
  try {
    open_store->Reopen();
    return replaced;
  } catch (const std::exception& e) {
    // The new file does not open as a laundry store: the shop keeps working
    // on what it had, from the copy taken before the restore.
    error = e.what();
  }
  const std::optional<std::string> previous =
      kept_previous ? ReadFileBytes(target + ".pre_restore.bak") : std::nullopt;
  if (previous) {
    std::string ignored;
    // Uses its own error text, so that the reason the new file was rejected stays in error for the
    // caller.
    ReplaceDatabaseFile(target, *previous, ignored);
  }
  // Outside a try block: if the store cannot be opened now either, the exception goes on to the
  // caller.
  open_store->Reopen();
  return false;
}

// The database as it was before a restore, beside it, so that the shop can
// go back whatever the restore does.
bool KeepPreRestoreCopy(const std::string& target, const std::string& work_folder) {
  const std::string copy = target + ".pre_restore.bak";
  if (udb::SnapshotDatabaseToFile(target, work_folder, copy)) return true;
  // The second way, tried if the snapshot cannot go straight to a file, holds the whole database
  // in memory before writing it.
  const std::optional<std::string> previous = udb::SnapshotDatabase(target, work_folder);
  return previous && WriteFileAtomic(copy, *previous);
}

TSuiteAnswer Error(int status, const std::string& message) {
  TSuiteAnswer answer;
  AnswerError(answer, status, message);
  return answer;
}

// Look at refusal first: opened may be filled even when the archive was refused, because several
// checks run after it is set.
struct TCheckedArchive {
  std::optional<TBackupDocument> opened;
  std::optional<TSuiteAnswer> refusal;
};

// An upload takes precedence over a file path. Whenever no bytes are returned, refusal has been
// set.
std::optional<std::string> ArchiveBytes(const TJson& body, std::optional<TSuiteAnswer>& refusal) {
  const std::string upload = Trim(TextOf(body, "dataBase64"));
  if (!upload.empty()) {
    std::optional<std::string> bytes = Base64Decode(upload);
    if (!bytes) refusal = Error(422, "Uploaded backup file could not be decoded.");
    return bytes;
  }
  const std::string path = Trim(TextOf(body, "filePath"));
  if (path.empty()) {
    refusal = Error(422, "Select a saved backup from the list or choose a backup file to restore.");
    return std::nullopt;
  }
  std::optional<std::string> bytes = ReadFileBytes(path);
  if (!bytes) refusal = Error(404, "Selected backup archive file could not be read from folder.");
  return bytes;
}

// Checks 2 to 8: the archive opens, is ours, and every entry verifies.
TCheckedArchive CheckArchive(TZalefiManager& manager, const TJson& body,
                             const std::string& passphrase) {
  TCheckedArchive checked;
  std::optional<std::string> bytes = ArchiveBytes(body, checked.refusal);
  if (!bytes) return checked;
  TOpenedBackup opened = OpenBackupInPlace(std::move(*bytes), passphrase);
  bytes.reset();
  if (!opened.ok) {
    checked.refusal = Error(403, opened.error);
    return checked;
  }
  // The reference points into checked.opened, so the document has to be moved to its final place
  // before it is examined.
  const TJson& document = checked.opened.emplace(std::move(opened.document)).Json();
  if (document.is_discarded() || !document.is_object()) {
    checked.refusal = Error(422, kNotABackupMessage);
    return checked;
  }
  if (TextOf(document, "magic") != kBackupDocumentMagic) {
    checked.refusal = Error(422, "Unsupported backup archive version.");
    return checked;
  }
  const std::string slug = ToLowerAscii(Trim(TextOf(document, "appSlug")));
  // An archive without a slug is accepted. Only the archive's side is put in lower case, so
  // AppSlug has to be lower case for the two to match.
  if (!slug.empty() && slug != manager.AppSlug) {
    checked.refusal = Error(422, "This backup belongs to '" + slug +
                                     "' and cannot be restored into '" + manager.AppSlug + "'.");
    return checked;
  }
  const auto files = document.find("files");
  if (files == document.end() || !files->is_array()) {
    checked.refusal = Error(422, "Backup archive contains no restorable files.");
    return checked;
  }
  // The whole list is checked before anything is written, and one bad entry refuses the archive.
  // The names treated as unusable here are the ones WriteRestoredFiles skips.
  for (const TJson& entry : *files) {
    if (!entry.is_object()) continue;
    // Tested apart from EntryFileName, which would return an empty name and so let the entry be
    // skipped silently instead of refusing the archive.
    if (HasControlCharacter(TextOf(entry, "name"))) {
      checked.refusal = Error(422, "This backup file holds an entry with an invalid name.");
      return checked;
    }
    const std::string name = EntryFileName(entry);
    if (name.empty()) continue;
    // Decoded here only for checking and dropped at the end of the pass; the writing step decodes
    // again, so the decoded files are not all in memory together.
    const std::optional<std::string> data = Base64Decode(checked.opened->DataOf(entry));
    if (!data) {
      checked.refusal = Error(422, "This backup file appears damaged (" + name + ").");
      return checked;
    }
    const std::string expected = ToLowerAscii(Trim(TextOf(entry, "sha256")));
    // An entry without a checksum passes if its Base64 can be decoded.
    if (!expected.empty() && expected != Sha256Hex(*data)) {
      checked.refusal = Error(422, "Backup file appears damaged or incomplete (" + name + ").");
      return checked;
    }
  }
  return checked;
}

// restored counts what was written before a failure too; a failure does not undo those files.
struct TWriteOutcome {
  int restored = 0;
  std::optional<TSuiteAnswer> failure;
};

// Step 10, under the stores' lock (and the laundry lock when the store is ours).
TWriteOutcome WriteRestoredFiles(TZalefiManager& manager, const TBackupDocument& document,
                                 udb::TLaundryDB* store) {
  const auto guard = manager.HoldStores();
  const std::string data_folder = manager.BaseFolder + "data";
  std::error_code ec;
  fs::create_directories(data_folder, ec);
  TWriteOutcome outcome;
  // at() relies on CheckArchive having found "files" to be a list.
  for (const TJson& entry : document.Json().at("files")) {
    if (!entry.is_object()) continue;
    const std::string name = EntryFileName(entry);
    const std::string lower = ToLowerAscii(name);
    // The shop's present backup settings are not overwritten by the archived ones; RestoreBackup
    // calls AdoptRestoredBackupSettings afterwards.
    if (name.empty() || lower == "zalefi_backup_config.json") continue;
    const std::optional<std::string> data = Base64Decode(document.DataOf(entry));
    if (!data) continue;
    const std::string target = PathInFolder(data_folder, name);
    if (IsDatabaseEntry(entry, lower)) {
      // The open store is handed on only for its own file. Any other database in the archive is
      // restored without closing or notifying it.
      udb::TLaundryDB* open_store = store && SameFile(target, store->Path()) ? store : nullptr;
      std::string error;
      if (!RestoreDatabase(target, manager.BaseFolder + "updates", *data, open_store, error)) {
        outcome.failure =
            Error(500, "Could not restore your records (" + name + "): " + error);
        return outcome;
      }
      ++outcome.restored;
    } else if (lower.ends_with(".json")) {
      // A JSON file that cannot be written is left out of the count and the loop goes on, unlike a
      // database, which ends it. Entries of other types, such as "notes.txt", are not written.
      if (WriteFileAtomic(*manager.World().files, target, *data)) ++outcome.restored;
    }
  }
  return outcome;
}

// Identity and passphrase for a vault request: the body's, else the stored.
struct TVaultCaller {
  std::string email;
  std::string passphrase;
};

TVaultCaller ResolveVaultCaller(TZalefiManager& manager, const TJson& body) {
  TVaultCaller caller{ToLowerAscii(Trim(TextOf(body, "cloudEmail"))),
                      Trim(TextOf(body, "passphrase"))};
  const auto guard = manager.HoldStores();
  const TJson config = LoadBackupConfig(manager);
  // The two values fall back separately, so an email from the request can be joined with the
  // stored password.
  if (caller.email.empty()) caller.email = ToLowerAscii(Trim(ConfigText(config, "cloudEmail")));
  if (caller.passphrase.empty()) caller.passphrase = Trim(ConfigText(config, "passphrase"));
  return caller;
}

TJson VaultRequestBody(TZalefiManager& manager, const TVaultCaller& caller, bool always_prove) {
  TJson body = TJson::object();
  body["email"] = caller.email;
  body["machine_id"] = manager.MachineId;
  // A request for status with the password "ab" carries no proof, while a download sends one in
  // any case. Without an email the machine's id takes its place in the proof.
  if (always_prove || caller.passphrase.size() >= 4) {
    const std::string identity = caller.email.empty() ? manager.MachineId : caller.email;
    body["vault_proof"] = VaultProof(manager.AppSlug, identity, caller.passphrase);
  }
  return body;
}

THttpReply PostToVault(TZalefiManager& manager, const std::string& route, const TJson& body) {
  return manager.HttpRequest("POST",
                             manager.VaultBaseUrl() + "/api/suite/" + manager.AppSlug +
                                 "/cloud-backup/" + route,
                             JsonText(body), "application/json", "application/json");
}

// The vault's own answer, passed through unchanged.
TSuiteAnswer VaultAnswer(const THttpReply& reply) {
  TSuiteAnswer answer;
  answer.status = reply.status;
  answer.body = reply.body;
  return answer;
}

}  // namespace

// Tests the bytes in a work file, keeps a copy of the current database, then tries to refill the
// live file in place. Replacing the file as a whole is the second choice, used when the refill
// fails or there is no database yet. On false, error holds the reason.
bool RestoreDatabase(const std::string& target, const std::string& work_folder,
                     const std::string& bytes, udb::TLaundryDB* open_store, std::string& error) {
  if (bytes.size() < kSmallestDatabase) {
    error = "Backup copy appears incomplete.";
    return false;
  }
  // The length 16 is given explicitly because the signature ends in a NUL byte, which a plain C
  // string comparison would leave out.
  if (bytes.compare(0, 16, std::string_view("SQLite format 3\0", 16)) != 0) {
    error = "Backup copy could not be opened.";
    return false;
  }
  // The archived bytes are judged on a copy of their own before anything of
  // the live database is touched.
  std::error_code ec;
  fs::create_directories(work_folder, ec);
  const std::string work_file = RestoreWorkPath(work_folder);
  const auto remove_work_file = [&work_file] {
    // Includes the companion files SQLite may put beside a database it has opened.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) RemoveQuietly(work_file + suffix);
  };
  if (!WriteFileAtomic(work_file, bytes, &error)) return false;
  std::string reason;
  if (!udb::DatabaseCopyIsSound(work_file, reason)) {
    remove_work_file();
    error = "Backup copy is damaged (" + reason + ").";
    return false;
  }
  bool kept_previous = false;
  if (fs::is_regular_file(target, ec)) {
    kept_previous = KeepPreRestoreCopy(target, work_folder);
    // Up to here the live database has not been changed, so stopping leaves the shop as it was.
    if (!kept_previous) {
      remove_work_file();
      error = "A copy of the current records could not be kept, so nothing was restored.";
      return false;
    }
    // Kept apart from error, because a failed refill is not final: control falls through to the
    // replacement below.
    std::string refill_error;
    const bool refilled = udb::RefillDatabaseFrom(target, work_file, refill_error);
    if (refilled) {
      remove_work_file();
      // Refilled through a connection of its own: documents the store built
      // before must not outlive the old rows.
      if (open_store != nullptr) open_store->NoteReplacedContent();
      return true;
    }
  }
  remove_work_file();
  return ReplaceWholeDatabase(target, bytes, kept_previous, open_store, error);
}

TSuiteAnswer RestoreBackup(TZalefiManager& manager, const TJson& body) {
  std::string passphrase = Trim(TextOf(body, "passphrase"));
  // A typed password that is too short gives way to the stored one; only if that is short as well
  // is the request refused.
  if (passphrase.size() < 4) {
    const auto guard = manager.HoldStores();
    passphrase = Trim(ConfigText(LoadBackupConfig(manager), "passphrase"));
  }
  if (passphrase.size() < 4) {
    return Error(422, "Enter your backup password to unlock and restore this backup.");
  }
  if (passphrase.size() > kMaxBackupPassphraseChars) return Error(422, kPassphraseTooLongMessage);
  TCheckedArchive checked = CheckArchive(manager, body, passphrase);
  // The last exit before anything is written.
  if (checked.refusal) return std::move(*checked.refusal);

  const TBackupDocument& document = *checked.opened;
  TWriteOutcome outcome;
  // The laundry lock first, then the stores' lock: the store sees no request
  // while its file is refilled or replaced.
  const bool with_store = manager.WithLaundryStore(
      [&](udb::TLaundryDB& store) { outcome = WriteRestoredFiles(manager, document, &store); });
  if (!with_store) outcome = WriteRestoredFiles(manager, document, nullptr);
  // Even a restore that failed part way may have replaced some: what was
  // read from the stores (the staff document) is read again.
  manager.NoteStoreFilesReplaced();
  // Returned only after the notice above, and before the settings are adopted or a success
  // notification is raised.
  if (outcome.failure) return std::move(*outcome.failure);
  AdoptRestoredBackupSettings(manager);

  const std::string created_at = TextOf(document.Json(), "createdAt");
  RaiseBackupNotification(manager, manager.AppName + " Backup Restored",
                          "Restored " + std::to_string(outcome.restored) +
                              " record file(s) from backup taken " +
                              (created_at.empty() ? std::string("earlier") : created_at) + ".",
                          "restore");
  TJson reply = TJson::object();
  reply["ok"] = true;
  reply["restoredFiles"] = outcome.restored;
  reply["backupCreatedAt"] = created_at;
  reply["backupVersion"] = TextOf(document.Json(), "version");
  reply["message"] =
      "Backup (" + (created_at.empty() ? std::string("saved") : created_at) + ") restored safely!";
  TSuiteAnswer answer;
  AnswerJson(answer, reply);
  return answer;
}

TSuiteAnswer RemoteCloudStatus(TZalefiManager& manager, const TJson& body) {
  if (!manager.VaultConfigured()) return Error(503, kNoVaultServiceMessage);
  const TVaultCaller caller = ResolveVaultCaller(manager, body);
  // Asks without insisting on a password, so the proof is left out when none of sufficient length
  // is known.
  const THttpReply reply = PostToVault(manager, "status", VaultRequestBody(manager, caller, false));
  if (!reply.arrived) {
    return Error(503, "Could not connect to Remote Cloud right now. Check your internet connection.");
  }
  return VaultAnswer(reply);
}

TSuiteAnswer RemoteCloudRestore(TZalefiManager& manager, const TJson& body) {
  const std::string backup_id = Trim(TextOf(body, "backupId"));
  if (backup_id.empty()) return Error(422, "Select a Remote Cloud backup to restore.");
  if (!manager.VaultConfigured()) return Error(503, kNoVaultServiceMessage);
  const TVaultCaller caller = ResolveVaultCaller(manager, body);
  // Checked before the download, since the archive could not be unlocked without it.
  if (caller.passphrase.size() < 4) {
    return Error(422,
                 "Enter your Backup Password (at least 4 characters) to unlock and restore this "
                 "cloud backup.");
  }
  TJson request = VaultRequestBody(manager, caller, true);
  request["as_json"] = true;
  const THttpReply reply = PostToVault(manager, "download/" + UrlEncode(backup_id), request);
  if (!reply.arrived) {
    return Error(503, "Could not download backup from Remote Cloud. Check your internet connection.");
  }
  // The vault's refusal goes to the caller with its own status and text; only a 2xx reply is read
  // as a backup.
  if (reply.status < 200 || reply.status > 299) return VaultAnswer(reply);
  // Parsing with exceptions turned off gives a discarded value for bad text, which the next test
  // catches.
  const TJson vault = TJson::parse(reply.body, nullptr, false);
  if (vault.is_discarded() || !vault.is_object()) {
    return Error(502, "Could not read Remote Cloud backup.");
  }
  const std::string archive = Trim(TextOf(vault, "backup_base64"));
  if (archive.empty()) return Error(404, "Remote Cloud backup copy was empty.");
  // Handed over like an upload, so it passes the same password, slug and checksum checks. The
  // password that served for the proof also unlocks the archive.
  return RestoreBackup(manager, TJson{{"dataBase64", archive}, {"passphrase", caller.passphrase}});
}

TSuiteAnswer RemoteCloudDelete(TZalefiManager& manager, const TJson& body) {
  const std::string backup_id = Trim(TextOf(body, "backupId"));
  if (backup_id.empty()) return Error(422, "Missing backup ID.");
  if (!manager.VaultConfigured()) return Error(503, kNoVaultServiceMessage);
  const TVaultCaller caller = ResolveVaultCaller(manager, body);
  // The id becomes part of the route and is therefore encoded. A missing password does not stop
  // the request here; it goes out without a proof and the vault's answer is returned.
  const THttpReply reply = PostToVault(manager, "delete/" + UrlEncode(backup_id),
                                       VaultRequestBody(manager, caller, false));
  if (!reply.arrived) return Error(503, "Could not connect to Remote Cloud right now.");
  return VaultAnswer(reply);
}

}  // namespace zalefi::uzalefi
