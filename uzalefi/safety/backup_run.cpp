/*
 * Makes one backup: settings are resolved, the data folder's record files are packed into a JSON
 * document, and that document is encrypted while it is still being produced. The sealed bytes
 * stream into the local file and are also returned as one string, which then serves the network
 * copy, the upload and the optional Base64 in the answer. A local failure ends the run, while
 * network or upload failures turn it into a warning. The document's length is computed before
 * sealing starts, so length calculation and entry writing must stay in step. Older archives are
 * pruned after a successful write, and the outcome is recorded last.
 */
#include "uzalefi/safety/backup_run.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iterator>
#include <mutex>
#include <system_error>
#include <vector>

#include "udb/database_copy.h"
#include "uzalefi/core/bytes.h"
#include "uzalefi/core/stores.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/core/vendor_api.h"
#include "uzalefi/core/zalefi_manager.h"
#include "uzalefi/safety/archive_file_sink.h"
#include "uzalefi/safety/backup_archive.h"
#include "uzalefi/safety/backup_config.h"
#include "uzalefi/safety/backup_notice.h"
#include "uzalefi/safety/backup_schedule.h"
#include "uzalefi/safety/backup_settings_carry.h"

namespace zalefi::uzalefi {
namespace {

namespace fs = std::filesystem;

// The values one run works with, after request and stored config have been merged; the run does
// not read the config again for them.
struct TRunSettings {
  std::string passphrase;
  std::string local_folder;
  std::string network_folder;
  std::string cloud_email;
  bool upload = false;
  int keep_count = kDefaultKeepCount;
};

// A request value wins over the stored one, and both are trimmed. A passphrase of only spaces
// therefore counts as not given and the stored one applies.
TRunSettings ResolveRunSettings(TZalefiManager& manager, const TBackupRunRequest& request) {
  const TJson config = LoadBackupConfig(manager);
  auto argument_or = [](const std::string& argument, const std::string& stored) {
    return Trim(argument).empty() ? Trim(stored) : Trim(argument);
  };
  TRunSettings settings;
  settings.passphrase = argument_or(request.passphrase, ConfigText(config, "passphrase"));
  settings.local_folder = argument_or(request.local_folder, ResolvedLocalFolder(manager, config));
  // BaseFolder is joined without a separator, so it has to end in one.
  if (settings.local_folder.empty()) settings.local_folder = manager.BaseFolder + "backups";
  settings.network_folder = argument_or(request.network_folder, ConfigText(config, "networkFolder"));
  settings.cloud_email =
      ToLowerAscii(argument_or(request.cloud_email, ConfigText(config, "cloudEmail")));
  // The request can switch the upload on for one run but cannot switch it off when the config
  // enables it.
  settings.upload = request.force_upload || ConfigFlag(config, "remoteCloudEnabled");
  // The iterator is used without an end check, so the loaded config must hold keepCount; a value
  // that is not an integer gives the default.
  const auto keep = config.find("keepCount");
  settings.keep_count = keep->is_number_integer() ? keep->get<int>() : kDefaultKeepCount;
  return settings;
}

// Lists regular files by lower-cased name. A folder that is missing or unreadable gives an empty
// list instead of an exception, because the error_code overloads are used. Packing takes its order
// from this, and PruneBackups reads the order as oldest first.
std::vector<fs::path> SortedFiles(const std::string& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_error;
    if (it->is_regular_file(type_error)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    return ToLowerAscii(a.filename().string()) < ToLowerAscii(b.filename().string());
  });
  return files;
}

// Base64 goes out in pieces of this many characters (a multiple of four), so
// the document is never one block beside its sealed form.
constexpr std::size_t kDocumentPieceBytes = 4 << 20;
// 4,194,304 characters come from 3,145,728 bytes. Because that is a multiple of three, only the
// last piece can carry padding, and the joined pieces equal one Base64 encoding of the whole file.
constexpr std::size_t kDocumentPieceSourceBytes = kDocumentPieceBytes / 4 * 3;

// Files from this size up are hashed beside their Base64 encoding.
constexpr std::size_t kHashBesideBytes = 256 << 10;

// JSON text of an object without its closing brace, so members can follow.
std::string OpenObjectText(const TJson& object) {
  std::string text = JsonText(object);
  // Drops the closing brace. The callers append a comma and another member, so the object must not
  // be empty.
  text.pop_back();
  return text;
}

// A packed file's bytes: a database through a consistent snapshot (or, when
// none can be taken, its file as it is), any other file as it is.
class TPackedFileBytes {
 public:
  TPackedFileBytes(const fs::path& path, const std::string& kind, const std::string& work_folder) {
    if (kind == "sqlite") snapshot_ = udb::TDatabaseSnapshot::Take(path.string(), work_folder);
    if (!snapshot_) read_ = ReadFileBytes(path.string());
  }
  bool Found() const { return snapshot_ || read_; }
  // Call only after Found() is true and before Release(): without a snapshot the optional is
  // dereferenced, and the view points into memory owned here.
  std::string_view Bytes() const { return snapshot_ ? snapshot_->Bytes() : std::string_view(*read_); }
  void Release() {
    snapshot_.reset();
    read_.reset();
  }

 private:
  std::unique_ptr<udb::TDatabaseSnapshot> snapshot_;
  std::optional<std::string> read_;
};

struct TPackedFile {
  std::string name;
  std::string kind;
  std::unique_ptr<TPackedFileBytes> bytes;
};

// Every file of the data folder that a backup packs, in packing order.
std::vector<TPackedFile> GatherPackedFiles(TZalefiManager& manager) {
  std::vector<TPackedFile> files;
  for (const fs::path& path : SortedFiles(manager.BaseFolder + "data")) {
    const std::string name = path.filename().string();
    const std::optional<std::string> kind = PackedFileKind(name);
    if (!kind) continue;
    auto bytes = std::make_unique<TPackedFileBytes>(path, *kind, manager.BaseFolder + "updates");
    // A file whose bytes could not be obtained is left out without failing the run, so the packed
    // count covers only files that really went in.
    if (bytes->Found()) files.push_back(TPackedFile{name, *kind, std::move(bytes)});
  }
  return files;
}

// A file entry's text up to the start of its Base64: the digest's place is
// always 64 characters, so the length is known before the digest.
std::string EntryOpeningText(const TPackedFile& file, const std::string& digest) {
  TJson entry = TJson::object();
  entry["name"] = file.name;
  entry["kind"] = file.kind;
  entry["size"] = file.bytes->Bytes().size();
  entry["sha256"] = digest;
  return OpenObjectText(entry) + ",\"dataBase64\":\"";
}

// A SHA-256 digest in hex is 64 characters, so an entry opened with this text has exactly the
// length of the final one.
const std::string kDigestPlaceholder(64, '0');
constexpr std::string_view kEntryClosing = "\"}";
constexpr std::string_view kDocumentClosing = "]}";

// Padded Base64 length: 0 bytes give 0, 1 to 3 give 4, and 4 give 8.
std::size_t Base64Length(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

// The document's length in bytes, before any of it is made.
std::size_t DocumentLength(const std::string& opening, const std::vector<TPackedFile>& files) {
  // Must add up exactly what SealBackupDocument later hands to the sealer, as the sealer is given
  // this total in advance. A change to the separators, the closings or an entry's members has to
  // show up in both places.
  std::size_t length = opening.size() + kDocumentClosing.size();
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The 1 is the comma before every entry except the first.
    length += (i > 0 ? 1 : 0) + EntryOpeningText(files[i], kDigestPlaceholder).size() +
              Base64Length(files[i].bytes->Bytes().size()) + kEntryClosing.size();
  }
  return length;
}

// One packed file as document text: its members, then the Base64 of its
// bytes (which needs no escaping) in pieces. The digest comes first in the
// text but is known last: meanwhile the Base64 pieces are made and encrypted
// at their places, shared with the hashing thread once it is done; then
// everything goes to the sealer in order.
void SealFileEntry(TBackupSealer& sealer, TPackedFile& file) {
  const std::string_view bytes = file.bytes->Bytes();
  // Document position of the first Base64 character: what has been added so far plus this entry's
  // opening, measured with the placeholder because the digest is not known yet.
  const std::uint64_t first_position =
      sealer.Position() + EntryOpeningText(file, kDigestPlaceholder).size();
  // Rounds up: 3,145,728 bytes make one piece, one byte more makes two, and an empty file makes
  // none. The vector is sized once, so both threads can fill separate elements without it moving.
  std::vector<std::string> encoded((bytes.size() + kDocumentPieceSourceBytes - 1) /
                                   kDocumentPieceSourceBytes);
  // Each fetch-and-increment hands out an index once, so two threads never work on the same piece.
  std::atomic<std::size_t> next_piece{0};
  auto make_pieces = [&] {
    for (std::size_t i = next_piece++; i < encoded.size(); i = next_piece++) {
      encoded[i] = Base64Encode(bytes.substr(i * kDocumentPieceSourceBytes, kDocumentPieceSourceBytes));
      // Every piece but the last is full, so piece i starts i times 4,194,304 characters after the
      // first. That lets pieces be encrypted in any order.
      sealer.Encrypt(first_position + i * kDocumentPieceBytes, encoded[i]);
    }
  };
  // Below 256 KiB no thread is started: the deferred task runs inside digest.get() on this thread,
  // when all pieces are already made and only the hash remains.
  const bool beside = bytes.size() >= kHashBesideBytes;
  std::future<std::string> digest =
      std::async(beside ? std::launch::async : std::launch::deferred, [&] {
        std::string hex = Sha256Hex(bytes);
        make_pieces();
        return hex;
      });
  make_pieces();
  // get() waits for the whole task, including any piece the hashing thread is still encrypting.
  // Adding pieces before this point could pass on unfinished ones.
  sealer.Add(EntryOpeningText(file, digest.get()));
  // The source bytes are needed up to here, for the hash, the pieces and the size in the opening.
  // Freeing them now keeps memory from holding every file until the end.
  file.bytes->Release();
  for (std::string& piece : encoded) sealer.AddEncrypted(std::move(piece));
  sealer.Add(std::string(kEntryClosing));
}

// The backup document (the same text as the whole JSON document written at
// once), sealed while it is made; the envelope also goes to the sink.
std::string SealBackupDocument(TZalefiManager& manager, const std::string& created_at,
                               const std::string& passphrase, IEnvelopeSink& sink,
                               std::size_t& packed) {
  TJson header = TJson::object();
  header["magic"] = kBackupDocumentMagic;
  header["appSlug"] = manager.AppSlug;
  header["appName"] = manager.AppName;
  header["version"] = kProductVersion;
  header["createdAt"] = created_at;
  header["machineId"] = manager.MachineId;
  const std::string opening = OpenObjectText(header) + ",\"files\":[";
  // All files are gathered before sealing because the total length depends on every size. The
  // bytes held here are also the ones sealed, so a later change on disk cannot upset the length.
  std::vector<TPackedFile> files = GatherPackedFiles(manager);
  packed = files.size();

  TBackupSealer sealer(passphrase, DocumentLength(opening, files), &sink);
  sealer.Add(opening);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) sealer.Add(",");
    SealFileEntry(sealer, files[i]);
  }
  sealer.Add(std::string(kDocumentClosing));
  return sealer.Finish();
}

// Names the places that hold the archive. With the upload saved and no network copy, the second
// lead is chosen; the local copy is taken for granted.
std::string SuccessMessage(bool network_saved, bool cloud_saved, const std::string& file_name) {
  const char* lead = network_saved && cloud_saved ? "Backup saved safely to Device, Your Drive & Remote Cloud ("
                     : cloud_saved               ? "Backup saved safely to Device & Remote Cloud ("
                     : network_saved             ? "Backup saved safely to Device & Your Drive folder ("
                                                 : "Backup saved safely on this device (";
  return lead + file_name + ").";
}

// Ends a run whose local archive could not be written: the failure goes into the config, a
// notification and a 500 answer. The stored lastBackupFile and nextBackupEpoch are left as they
// were.
TSuiteAnswer LocalWriteFailed(TZalefiManager& manager, const TRunSettings& settings,
                              const std::string& now_text, const std::string& error) {
  {
    // The config is loaded again under the guard, so the save builds on its current content. The
    // guard ends with this block, before the notification is raised.
    const auto guard = manager.HoldStores();
    TJson config = LoadBackupConfig(manager);
    config["lastBackupAt"] = now_text;
    config["lastBackupStatus"] = "error";
    config["lastBackupMessage"] = "Local folder write failed: " + error;
    SaveBackupConfig(manager, config);
  }
  RaiseBackupNotification(manager, manager.AppName + " Backup Failed",
                          "Could not save backup to " + settings.local_folder + ": " + error,
                          "error");
  TSuiteAnswer answer;
  AnswerError(answer, 500,
              "Could not save backup to " + settings.local_folder + " (" + error + ").");
  return answer;
}

// Stores the result of a run whose local archive was written. The outcome must already hold
// cloudSaved, status, message and localPath, because they are read from a const object without a
// check for missing members.
void RecordOutcome(TZalefiManager& manager, const TBackupRunRequest& request,
                   const TRunSettings& settings, const TJson& outcome, std::int64_t now_epoch,
                   const std::string& now_text) {
  const auto guard = manager.HoldStores();
  TJson config = LoadBackupConfig(manager);
  // Only settings the request actually gave become the stored ones; fallback values, such as the
  // default folder, are not written back.
  if (!Trim(request.passphrase).empty()) config["passphrase"] = settings.passphrase;
  if (!Trim(request.local_folder).empty()) config["localFolder"] = settings.local_folder;
  if (!Trim(request.network_folder).empty()) config["networkFolder"] = settings.network_folder;
  if (!Trim(request.cloud_email).empty()) config["cloudEmail"] = settings.cloud_email;
  if (outcome["cloudSaved"].get<bool>()) config["lastCloudBackupAt"] = now_text;
  config["lastBackupAt"] = now_text;
  config["lastBackupStatus"] = outcome["status"];
  config["lastBackupMessage"] = outcome["message"];
  config["lastBackupFile"] = outcome["localPath"];
  if (ConfigFlag(config, "enabled")) {
    // Counts from the start of the run, not its end: a start at 1000 with an interval of 600
    // seconds gives 1600, however long the run took.
    config["nextBackupEpoch"] = now_epoch + IntervalSeconds(ConfigText(config, "interval"));
  }
  SaveBackupConfig(manager, config);
}

}  // namespace

// Decides by name alone whether a file is packed, ignoring case. "Orders.DB" gives sqlite and
// "orders.json" gives json, while "orders.db-wal" and "orders.db.bak" give nothing.
std::optional<std::string> PackedFileKind(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const std::string lower = ToLowerAscii(name);
  for (const char* left_out : {"-wal", "-shm", "-journal", ".bak"}) {
    if (lower.ends_with(left_out)) return std::nullopt;
  }
  // The backup's own config and notification stores are not packed as files, even though their
  // names may end like record files.
  if (lower == kBackupConfigStore || lower == kNotificationsStore) return std::nullopt;
  if (lower.ends_with(".sqlite3") || lower.ends_with(".db")) return "sqlite";
  if (lower.ends_with(".json")) return "json";
  return std::nullopt;
}

// PruneBackups recognises archives by this shape, slug, underscore and extension, and relies on
// the stamp sorting by time. Changes here must keep both true.
std::string BackupFileName(const std::string& slug, std::chrono::system_clock::time_point when) {
  return slug + "_" + LocalFileStampText(when) + kBackupFileExtension;
}

// An empty folder would give a path at the root; RunBackup avoids that with a default local folder
// and by skipping an empty network folder.
std::string PathInFolder(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Removes the oldest archives of this slug beyond keep_count and leaves other files alone. A count
// of 1 or less switches pruning off; it does not mean keeping one.
void PruneBackups(const std::string& folder, const std::string& slug, int keep_count) {
  const std::string trimmed = Trim(folder);
  std::error_code ec;
  if (keep_count <= 1 || trimmed.empty() || !fs::is_directory(trimmed, ec)) return;
  const std::string prefix = ToLowerAscii(slug) + "_";
  std::vector<fs::path> archives;
  for (const fs::path& path : SortedFiles(trimmed)) {
    const std::string name = ToLowerAscii(path.filename().string());
    if (name.starts_with(prefix) && name.ends_with(kBackupFileExtension)) archives.push_back(path);
  }
  // With 5 archives and a count of 3, indexes 0 and 1 are removed. Adding the count to i, rather
  // than subtracting it from the size, avoids unsigned wrap-around when there are fewer archives
  // than the count.
  for (std::size_t i = 0; i + static_cast<std::size_t>(keep_count) < archives.size(); ++i) {
    fs::remove(archives[i], ec);
  }
}

// Identity and passphrase are trimmed, and the identity lower-cased, so that stray spaces or a
// differently typed email give the same proof. The upload body carries this hash, not the
// passphrase.
std::string VaultProof(const std::string& slug, const std::string& identity,
                       const std::string& passphrase) {
  return Sha256TextHex(std::string(kVaultProofLabel) + slug + "|" + ToLowerAscii(Trim(identity)) +
                       "|" + Trim(passphrase));
}

TUploadResult UploadToRemoteCloud(TZalefiManager& manager, const std::string& file_name,
                                  const std::string& cloud_email, const std::string& passphrase,
                                  const std::string& archive) {
  if (!manager.VaultConfigured()) {
    TUploadResult result;
    result.error = std::string(kNoVaultServiceMessage) +
                   " Your backup is still saved safely on this device.";
    return result;
  }
  const std::string email = ToLowerAscii(Trim(cloud_email));
  // Without an email the machine id identifies the vault, and the proof must be built from the
  // same choice.
  const std::string identity = email.empty() ? manager.MachineId : email;
  std::string device = Trim(std::getenv("COMPUTERNAME") ? std::getenv("COMPUTERNAME") : "");
  if (device.empty()) device = Trim(std::getenv("HOSTNAME") ? std::getenv("HOSTNAME") : "");
  if (device.empty()) device = "Windows PC";

  TJson body = TJson::object();
  body["email"] = email;
  body["machine_id"] = manager.MachineId;
  body["vault_proof"] = VaultProof(manager.AppSlug, identity, passphrase);
  body["filename"] = file_name;
  body["device_name"] = device;
  body["app_version"] = kProductVersion;
  body["backup_base64"] = Base64Encode(archive);
  const THttpReply reply = manager.HttpRequest(
      "POST", manager.VaultBaseUrl() + "/api/suite/" + manager.AppSlug + "/cloud-backup/upload",
      JsonText(body), "application/json", "application/json");

  TUploadResult result;
  if (!reply.arrived) {
    result.error =
        "Could not connect to Remote Cloud right now. Your backup is still saved safely on this device.";
    return result;
  }
  // Parsing without exceptions: a reply that is not JSON, such as a proxy's error page, becomes a
  // discarded value and counts as no answer object.
  const TJson answer = TJson::parse(reply.body, nullptr, false);
  const bool is_object = !answer.is_discarded() && answer.is_object();
  // A success code alone is not enough; the body must also say ok is true.
  if (reply.Succeeded() && is_object && answer.contains("ok") &&
      answer["ok"] == true) {
    result.saved = true;
    return result;
  }
  if (is_object && answer.contains("error") && answer["error"].is_string()) {
    result.error = Trim(answer["error"].get<std::string>());
  }
  // Covers replies with no error text or a blank one, so that a failed upload always has a reason
  // for RunBackup to show.
  if (result.error.empty()) {
    result.error =
        "Remote Cloud upload did not complete (code " + std::to_string(reply.status) + ").";
  }
  return result;
}

TSuiteAnswer RunBackup(TZalefiManager& manager, const TBackupRunRequest& request) {
  const TRunSettings settings = ResolveRunSettings(manager, request);
  TSuiteAnswer answer;
  // Checked after merging, so a stored passphrase can satisfy it, and before anything is written.
  // The size counts bytes, not letters.
  if (settings.passphrase.size() < 4) {
    AnswerError(answer, 422, "Enter a backup password of at least 4 characters.");
    return answer;
  }
  if (settings.passphrase.size() > kMaxBackupPassphraseChars) {
    AnswerError(answer, 422, kPassphraseTooLongMessage);
    return answer;
  }
  KeepBackupSettingsWithRecords(manager);
  // One clock reading serves the file name, the document's createdAt and the recorded times, so
  // they all agree.
  const auto now = manager.World().clock->Now();
  const std::string now_text = LocalDateTimeText(now);
  const std::int64_t now_epoch =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  const std::string file_name = BackupFileName(manager.AppSlug, now);

  // The archive goes to the local folder while it is sealed.
  const std::string local_path = PathInFolder(settings.local_folder, file_name);
  TAtomicFileWriter local_file(*manager.World().files, local_path);
  TArchiveFileSink local_sink(local_file);
  std::size_t packed = 0;
  const std::string archive =
      SealBackupDocument(manager, now_text, settings.passphrase, local_sink, packed);
  std::string local_error;
  // A failed commit returns before the network copy, the upload and the pruning, so older archives
  // stay.
  if (!local_file.Commit(&local_error)) {
    return LocalWriteFailed(manager, settings, now_text, local_error);
  }
  // Runs after the commit, so the new archive counts towards keep_count and an old one is not
  // given up for a backup that failed.
  PruneBackups(settings.local_folder, manager.AppSlug, settings.keep_count);

  std::string network_path;
  std::string network_error;
  bool network_saved = false;
  if (!settings.network_folder.empty()) {
    network_path = PathInFolder(settings.network_folder, file_name);
    network_saved =
        WriteFileAtomic(*manager.World().files, network_path, archive, &network_error);
    if (network_saved) PruneBackups(settings.network_folder, manager.AppSlug, settings.keep_count);
  }
  TUploadResult upload;
  if (settings.upload) {
    upload = UploadToRemoteCloud(manager, file_name, settings.cloud_email, settings.passphrase,
                                 archive);
  }

  std::string status = "ok";
  std::string message;
  if (settings.network_folder.empty() || network_saved) {
    message = SuccessMessage(network_saved, upload.saved, file_name);
  } else {
    status = "warning";
    message = "Saved on this device (" + file_name +
              "), but your Drive / shared folder was unreachable: " + network_error;
  }
  // Added to either message, so a run where both the network folder and the upload failed reports
  // both reasons.
  if (settings.upload && !upload.saved && !upload.error.empty()) {
    status = "warning";
    message += " Remote Cloud note: " + upload.error;
  }

  TJson outcome = TJson::object();
  // Stays true with a warning status, because the local archive exists by now.
  outcome["ok"] = true;
  outcome["fileName"] = file_name;
  outcome["localPath"] = local_path;
  outcome["networkPath"] = network_saved ? network_path : std::string();
  outcome["networkSaved"] = network_saved;
  outcome["cloudSaved"] = upload.saved;
  outcome["cloudError"] = upload.error;
  outcome["packedFiles"] = packed;
  outcome["sizeBytes"] = archive.size();
  outcome["status"] = status;
  outcome["message"] = message;
  if (request.include_data) outcome["dataBase64"] = Base64Encode(archive);

  // Comes after the outcome is complete, since the config entries are copied from it.
  RecordOutcome(manager, request, settings, outcome, now_epoch, now_text);
  RaiseBackupNotification(manager,
                          manager.AppName +
                              (request.scheduled ? " Scheduled Backup Saved" : " Backup Saved"),
                          message, "backup");
  AnswerJson(answer, outcome);
  return answer;
}

}  // namespace zalefi::uzalefi
