#include "uzalefi/safety/backup_run.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "udb/database_copy.h"
#include "uzalefi/core/bytes.h"
#include "uzalefi/core/stores.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/core/zalefi_manager.h"
#include "uzalefi/safety/backup_archive.h"
#include "uzalefi/safety/backup_config.h"
#include "uzalefi/safety/backup_notice.h"
#include "uzalefi/safety/backup_schedule.h"

namespace zalefi::uzalefi {
namespace {

namespace fs = std::filesystem;

struct TRunSettings {
  std::string passphrase;
  std::string local_folder;
  std::string network_folder;
  std::string cloud_email;
  bool upload = false;
  int keep_count = kDefaultKeepCount;
};

TRunSettings ResolveRunSettings(TZalefiManager& manager, const TBackupRunRequest& request) {
  const TJson config = LoadBackupConfig(manager);
  auto argument_or = [](const std::string& argument, const std::string& stored) {
    return Trim(argument).empty() ? Trim(stored) : Trim(argument);
  };
  TRunSettings settings;
  settings.passphrase = argument_or(request.passphrase, ConfigText(config, "passphrase"));
  settings.local_folder = argument_or(request.local_folder, ResolvedLocalFolder(manager, config));
  if (settings.local_folder.empty()) settings.local_folder = manager.BaseFolder + "backups";
  settings.network_folder = argument_or(request.network_folder, ConfigText(config, "networkFolder"));
  settings.cloud_email =
      ToLowerAscii(argument_or(request.cloud_email, ConfigText(config, "cloudEmail")));
  settings.upload = request.force_upload || ConfigFlag(config, "remoteCloudEnabled");
  const auto keep = config.find("keepCount");
  settings.keep_count = keep->is_number_integer() ? keep->get<int>() : kDefaultKeepCount;
  return settings;
}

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

// Base64 goes out in pieces of this many bytes (a multiple of four), so the
// document is never one block beside its sealed form.
constexpr std::size_t kDocumentPieceBytes = 4 << 20;

// JSON text of an object without its closing brace, so members can follow.
std::string OpenObjectText(const TJson& object) {
  std::string text = JsonText(object);
  text.pop_back();
  return text;
}

// One packed file as document text: its members, then the Base64 of its
// bytes (which needs no escaping) in pieces. The file's bytes live only
// until their Base64 is out.
void AppendFileEntry(std::vector<std::string>& pieces, const std::string& name,
                     const std::string& kind, std::string bytes) {
  TJson entry = TJson::object();
  entry["name"] = name;
  entry["kind"] = kind;
  entry["size"] = bytes.size();
  entry["sha256"] = Sha256Hex(bytes);
  pieces.back() += OpenObjectText(entry) + ",\"dataBase64\":\"";
  const std::size_t chunk = kDocumentPieceBytes / 4 * 3;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    pieces.push_back(Base64Encode(std::string_view(bytes).substr(at, chunk)));
  }
  std::string().swap(bytes);
  pieces.push_back("\"}");
}

// The backup document, the same text as the whole JSON document written at
// once, as pieces to be sealed one after the other.
std::vector<std::string> BackupDocumentPieces(TZalefiManager& manager,
                                              const std::string& created_at,
                                              std::size_t& packed) {
  TJson header = TJson::object();
  header["magic"] = kBackupDocumentMagic;
  header["appSlug"] = manager.AppSlug;
  header["appName"] = manager.AppName;
  header["version"] = kProductVersion;
  header["createdAt"] = created_at;
  header["machineId"] = manager.MachineId;
  std::vector<std::string> pieces{OpenObjectText(header) + ",\"files\":["};
  packed = 0;
  for (const fs::path& path : SortedFiles(manager.BaseFolder + "data")) {
    const std::string name = path.filename().string();
    const std::optional<std::string> kind = PackedFileKind(name);
    if (!kind) continue;
    std::optional<std::string> bytes =
        *kind == "sqlite" ? udb::SnapshotDatabase(path.string(), manager.BaseFolder + "updates")
                          : ReadFileBytes(path.string());
    if (!bytes) continue;
    if (packed++ > 0) pieces.back() += ",";
    AppendFileEntry(pieces, name, *kind, std::move(*bytes));
  }
  pieces.back() += "]}";
  return pieces;
}

std::string SuccessMessage(bool network_saved, bool cloud_saved, const std::string& file_name) {
  const char* lead = network_saved && cloud_saved ? "Backup saved safely to Device, Your Drive & Remote Cloud ("
                     : cloud_saved               ? "Backup saved safely to Device & Remote Cloud ("
                     : network_saved             ? "Backup saved safely to Device & Your Drive folder ("
                                                 : "Backup saved safely on this device (";
  return lead + file_name + ").";
}

TSuiteAnswer LocalWriteFailed(TZalefiManager& manager, const TRunSettings& settings,
                              const std::string& now_text, const std::string& error) {
  {
    std::lock_guard<std::recursive_mutex> guard(manager.Lock);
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

void RecordOutcome(TZalefiManager& manager, const TBackupRunRequest& request,
                   const TRunSettings& settings, const TJson& outcome, std::int64_t now_epoch,
                   const std::string& now_text) {
  std::lock_guard<std::recursive_mutex> guard(manager.Lock);
  TJson config = LoadBackupConfig(manager);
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
    config["nextBackupEpoch"] = now_epoch + IntervalSeconds(ConfigText(config, "interval"));
  }
  SaveBackupConfig(manager, config);
}

}  // namespace

std::optional<std::string> PackedFileKind(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const std::string lower = ToLowerAscii(name);
  for (const char* left_out : {"-wal", "-shm", "-journal", ".bak"}) {
    if (lower.ends_with(left_out)) return std::nullopt;
  }
  if (lower == kBackupConfigStore || lower == kNotificationsStore) return std::nullopt;
  if (lower.ends_with(".sqlite3") || lower.ends_with(".db")) return "sqlite";
  if (lower.ends_with(".json")) return "json";
  return std::nullopt;
}

std::string BackupFileName(const std::string& slug, std::chrono::system_clock::time_point when) {
  return slug + "_" + LocalFileStampText(when) + kBackupFileExtension;
}

std::string PathInFolder(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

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
  for (std::size_t i = 0; i + static_cast<std::size_t>(keep_count) < archives.size(); ++i) {
    fs::remove(archives[i], ec);
  }
}

std::string VaultProof(const std::string& slug, const std::string& identity,
                       const std::string& passphrase) {
  return Sha256TextHex(std::string(kVaultProofLabel) + slug + "|" + ToLowerAscii(Trim(identity)) +
                       "|" + Trim(passphrase));
}

TUploadResult UploadToRemoteCloud(TZalefiManager& manager, const std::string& file_name,
                                  const std::string& cloud_email, const std::string& passphrase,
                                  const std::string& archive) {
  const std::string email = ToLowerAscii(Trim(cloud_email));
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
  if (!reply.ok) {
    result.error =
        "Could not connect to Remote Cloud right now. Your backup is still saved safely on this device.";
    return result;
  }
  const TJson answer = TJson::parse(reply.body, nullptr, false);
  const bool is_object = !answer.is_discarded() && answer.is_object();
  if (reply.status >= 200 && reply.status <= 299 && is_object && answer.contains("ok") &&
      answer["ok"] == true) {
    result.saved = true;
    return result;
  }
  if (is_object && answer.contains("error") && answer["error"].is_string()) {
    result.error = Trim(answer["error"].get<std::string>());
  }
  if (result.error.empty()) {
    result.error =
        "Remote Cloud upload did not complete (code " + std::to_string(reply.status) + ").";
  }
  return result;
}

TSuiteAnswer RunBackup(TZalefiManager& manager, const TBackupRunRequest& request) {
  const TRunSettings settings = ResolveRunSettings(manager, request);
  TSuiteAnswer answer;
  if (settings.passphrase.size() < 4) {
    AnswerError(answer, 422, "Enter a backup password of at least 4 characters.");
    return answer;
  }
  const auto now = manager.World().clock->Now();
  const std::string now_text = LocalDateTimeText(now);
  const std::int64_t now_epoch =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  const std::string file_name = BackupFileName(manager.AppSlug, now);

  std::size_t packed = 0;
  const std::string archive =
      SealBackupPieces(BackupDocumentPieces(manager, now_text, packed), settings.passphrase);

  const std::string local_path = PathInFolder(settings.local_folder, file_name);
  std::string local_error;
  if (!WriteFileAtomic(*manager.World().files, local_path, archive, &local_error)) {
    return LocalWriteFailed(manager, settings, now_text, local_error);
  }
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
  if (settings.upload && !upload.saved && !upload.error.empty()) {
    status = "warning";
    message += " Remote Cloud note: " + upload.error;
  }

  TJson outcome = TJson::object();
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

  RecordOutcome(manager, request, settings, outcome, now_epoch, now_text);
  RaiseBackupNotification(manager,
                          manager.AppName +
                              (request.scheduled ? " Scheduled Backup Saved" : " Backup Saved"),
                          message, "backup");
  AnswerJson(answer, outcome);
  return answer;
}

}  // namespace zalefi::uzalefi
