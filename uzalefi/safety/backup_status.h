// What the Backups screen reads: the status document (configuration view,
// archives in both folders, detected cloud-drive folders), an archive's
// download, and the workstation's folder picker.
#pragma once

#include <string>

#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

class TZalefiManager;

inline constexpr const char* kLocalLocationLabel = "On This Device";
inline constexpr const char* kNetworkLocationLabel = "Your Drive / Shared Folder";
inline constexpr const char* kPickFolderTitle =
    "Choose Backup Folder (Google Drive, OneDrive, Dropbox, USB or PC Folder)";
inline constexpr int kPickFolderTimeLimitMs = 120000;

// The status document; takes Lock.
TJson BackupStatusDocument(TZalefiManager& manager);

// Appends one entry per "*.zlfbkp" file of the folder, newest name first.
void ListBackupFiles(const std::string& folder, const std::string& location,
                     const std::string& slug, TJson& entries);

// Cloud-drive folders under the home folder and the OneDrive variables, each
// existing folder once, under the first label that found it.
struct TDriveCandidates {
  std::string home;
  std::string one_drive;
  std::string one_drive_commercial;
};
TJson DetectCloudDrives(const std::string& slug, const TDriveCandidates& candidates);
// The same from $HOME, $OneDrive and $OneDriveCommercial.
TJson DetectCloudDrives(const std::string& slug);

// The archive named by the "file" query value, from the local or second folder.
TSuiteAnswer DownloadBackup(TZalefiManager& manager, const std::string& file,
                            const std::string& source);

// The folder dialog (zenity); {"ok":true,"path":...} or {"ok":false,"cancelled":true}.
TSuiteAnswer PickFolder(TZalefiManager& manager, const TJson& body);

}  // namespace zalefi::uzalefi
