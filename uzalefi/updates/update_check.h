// The update check of the refresh cycle: asks the vendor for the manifest,
// refreshes the front-end shell script when a signed newer one is offered,
// and downloads a newer executable, which is prepared for installation only
// when its digest and its signature both check out. The check and restart
// routes start it and apply a prepared update.
#pragma once

#include <string>

#include "uzalefi/core/suite_request.h"
#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

class TZalefiManager;

// The public key that verifies updates: the deployment file's, else the one
// built into the program.
std::string UpdateSigningKey(const TZalefiManager& manager);

// "updates/" + slug + "_" + version + "_linux64.bin" below the base folder;
// characters of the version other than letters, digits, ".", "-" and "_"
// become "_" so that a manifest cannot name a path elsewhere.
std::string DownloadPath(const TZalefiManager& manager, const std::string& version);

// The update status while a newer version waits to be installed by the
// package manager (builds made for the package only).
inline constexpr const char* kPackageUpdateStatus = "package_update";

// How to install version `latest` from its package, for the shop.
std::string PackageInstallHint(const TZalefiManager& manager, const std::string& latest);

// One check; the step of the refresh cycle.
void RunUpdateCheck(TZalefiManager& manager);

// Replaces the served shell script with the manifest's one when its signature
// and digest check out and it differs from the one served now.
void ApplyShellUpdate(TZalefiManager& manager, const TJson& manifest);

// The shutdown's step: launches the prepared update script, once, in a
// session of its own; nothing when no verified update waits.
void ApplyPendingUpdate(TZalefiManager& manager);

inline constexpr const char* kNoUpdateReadyMessage =
    "No update is ready to install. Check for updates first.";

// POST "/api/zalefi/check-update" and "/api/zalefi/restart-update". The
// restart answers 409 unless a verified update waits, and otherwise asks the
// program to stop in order once the answer is out.
void HandleCheckUpdate(TZalefiManager& manager, const TSuiteRequest& request,
                       TSuiteAnswer& answer);
void HandleRestartUpdate(TZalefiManager& manager, const TSuiteRequest& request,
                         TSuiteAnswer& answer);

}  // namespace zalefi::uzalefi
