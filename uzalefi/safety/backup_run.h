// A backup run: the data folder's record files packed into one sealed
// archive, written to the local folder, copied to the second folder, uploaded
// to the remote vault, pruned, recorded in the configuration and announced.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

class TZalefiManager;

// Part of every proof the vault has stored; never change it.
inline constexpr std::string_view kVaultProofLabel = "ZALEFI-VAULT-PROOF|";

struct TBackupRunRequest {
  std::string passphrase;
  std::string local_folder;
  std::string network_folder;
  std::string cloud_email;
  bool scheduled = false;
  bool include_data = false;
  bool force_upload = false;
};

// "sqlite" or "json" for a data folder entry that a backup packs; nothing
// for logs, journals, copies, the notification store and the configuration.
std::optional<std::string> PackedFileKind(const std::string& name);

// slug + "_yyyymmdd_hhnnss.zlfbkp" in local time.
std::string BackupFileName(const std::string& slug, std::chrono::system_clock::time_point when);

// folder + "/" + name, without doubling a trailing separator.
std::string PathInFolder(const std::string& folder, const std::string& name);

// Deletes the oldest slug + "_*.zlfbkp" files beyond keep_count (by name,
// ignoring case); nothing unless keep_count > 1. Deletion errors are ignored.
void PruneBackups(const std::string& folder, const std::string& slug, int keep_count);

// SHA-256 hex of label + slug + "|" + lower-cased trimmed identity + "|" +
// trimmed passphrase.
std::string VaultProof(const std::string& slug, const std::string& identity,
                       const std::string& passphrase);

struct TUploadResult {
  bool saved = false;
  std::string error;
};
TUploadResult UploadToRemoteCloud(TZalefiManager& manager, const std::string& file_name,
                                  const std::string& cloud_email, const std::string& passphrase,
                                  const std::string& archive);

// The whole run; status and JSON body of the answer.
TSuiteAnswer RunBackup(TZalefiManager& manager, const TBackupRunRequest& request);

}  // namespace zalefi::uzalefi
