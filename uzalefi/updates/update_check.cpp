/*
 * Runs one update check from manifest to prepared install, and launches that install at shutdown.
 * RunUpdateCheck fetches the manifest, offers it to the shell update first, then either announces
 * a package or downloads an executable, depending on whether a package manager owns the program.
 * Progress is kept in the shared update state: a finished download leaves a pending script there,
 * HandleRestartUpdate asks for a stop only while an update is ready, and ApplyPendingUpdate takes
 * the script out and starts it.
 */
#include "uzalefi/updates/update_check.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

#include "uzalefi/core/bytes.h"
#include "uzalefi/core/notify.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/core/vendor_api.h"
#include "uzalefi/core/zalefi_manager.h"
#include "uzalefi/updates/apply_script.h"
#include "uzalefi/updates/update_signature.h"
#include "uzalefi/updates/update_state.h"
#include "uzalefi/updates/versions.h"

namespace zalefi::uzalefi {
namespace {

std::string ManifestText(const TJson& manifest, const char* name,
                         const std::string& fallback = std::string()) {
  // A value that is missing or not a string gives the fallback, so an odd manifest reads as an
  // empty field rather than throwing.
  const auto found = manifest.find(name);
  return found != manifest.end() && found->is_string() ? found->get<std::string>() : fallback;
}

// Clearing the hint makes a later package announcement count as new, since AnnouncePackageUpdate
// compares against it.
void SetStatus(TZalefiManager& manager, const char* status) {
  UpdateStateOf(manager).Change([status](TUpdateFields& fields) {
    fields.status = status;
    fields.install_hint.clear();
  });
}

// The lower-case SHA-256 of a file; nothing when it cannot be read.
std::optional<std::string> FileDigest(const std::string& path) {
  const std::optional<std::string> bytes = ReadFileBytes(path);
  if (!bytes) return std::nullopt;
  return Sha256Hex(*bytes);
}

std::string SafeFileNamePart(const std::string& text) {
  std::string safe = text;
  for (char& c : safe) {
    // "1.2/../x" becomes "1.2_.._x": without a slash it can only be part of one file name.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    if (!plain) c = '_';
  }
  // "." and ".." alone would still name a folder.
  if (safe.find_first_not_of('.') == std::string::npos) safe = "_" + safe;
  return safe;
}

// Checks the download against the manifest's digest and signature; true when
// the executable may be installed.
bool DownloadIsVerified(const TZalefiManager& manager, const std::string& path,
                        const std::string& expected_digest, const std::string& signature) {
  const std::optional<std::string> digest = FileDigest(path);
  // An unreadable file or a manifest without a digest fails here, before the signature is looked
  // at.
  if (!digest || expected_digest.empty() || !DigestEquals(*digest, expected_digest)) return false;
  // The signature is checked over the digest just computed from the file, so it speaks for the
  // bytes on disk and not only for the manifest's claim.
  return VerifyUpdateSignature(UpdateSigningKey(manager), kBinarySignatureTag, *digest, signature);
}

// Writes the apply script for the verified download; its path, or "" when it
// could not be written.
std::string WriteApplyScript(TZalefiManager& manager, const std::string& download) {
  const std::string script = manager.BaseFolder + "updates/apply_update.sh";
  // The path and arguments of the present process are fixed into the script here, so the restarted
  // program gets the same command line.
  const std::string text =
      ApplyScriptText(RunningExecutable(), download, RunningArguments(), script);
  if (!WriteFileAtomic(*manager.World().files, script, text)) return std::string();
  ::chmod(script.c_str(), 0700);
  return script;
}

void DownloadNewExecutable(TZalefiManager& manager, const TJson& manifest,
                           const std::string& latest) {
  const std::string url = Trim(ManifestText(manifest, "binary_update_url"));
  const std::string expected = ToLowerAscii(Trim(ManifestText(manifest, "binary_sha256")));
  const std::string signature = Trim(ManifestText(manifest, "binary_sig"));
  if (url.empty()) return;  // stays "checking" until the next check

  SetStatus(manager, "downloading");
  const std::string download = DownloadPath(manager, latest);
  if (!manager.DownloadFile(url, download)) return SetStatus(manager, "up_to_date");
  if (!DownloadIsVerified(manager, download, expected, signature)) {
    std::remove(download.c_str());
    return SetStatus(manager, "up_to_date");
  }
  const std::string script = WriteApplyScript(manager, download);
  // Script path and status change in one step, so "ready_to_restart" is not set without a script
  // to launch.
  const bool ready = UpdateStateOf(manager).Change([&script](TUpdateFields& fields) {
    if (script.empty()) {
      fields.status = "up_to_date";
      return false;
    }
    fields.pending_script = script;
    fields.status = "ready_to_restart";
    return true;
  });
  if (!ready) {
    std::remove(download.c_str());
    return;
  }
  Notify(manager, manager.AppName + " Update Ready (v" + latest + ")",
         "Verified update downloaded in background. Restart anytime to apply.", false, "update");
}

// The package manager owns the installed executable, so a newer version is
// only announced (on the desktop once per version) with how to install it.
void AnnouncePackageUpdate(TZalefiManager& manager, const std::string& latest) {
  const std::string hint = PackageInstallHint(manager, latest);
  const bool first_time = UpdateStateOf(manager).Change([&hint](TUpdateFields& fields) {
    // The hint contains the version, so an equal hint means this version was already announced.
    const bool changed = fields.install_hint != hint;
    fields.status = kPackageUpdateStatus;
    fields.install_hint = hint;
    return changed;
  });
  if (first_time) {
    Notify(manager, manager.AppName + " " + latest + " is available", hint, false, "update");
  }
}

}  // namespace

std::string PackageInstallHint(const TZalefiManager& manager, const std::string& latest) {
  const std::string file = "zalefi-wash_" + SafeFileNamePart(latest) + "-N_amd64.deb";
  return "Version " + latest + " is available. Download its package (" + file + ") from " +
         manager.Deployment.vendorWebsite + " and install it with \"sudo apt install ./" + file +
         "\"; every ticket and setting is kept.";
}

std::string UpdateSigningKey(const TZalefiManager& manager) {
  return manager.Deployment.updateSigningKey;
}

std::string DownloadPath(const TZalefiManager& manager, const std::string& version) {
  return manager.BaseFolder + "updates/" + manager.AppSlug + "_" + SafeFileNamePart(version) +
         "_" + kOsTag + ".bin";
}

void ApplyShellUpdate(TZalefiManager& manager, const TJson& manifest) {
  const std::string url = Trim(ManifestText(manifest, "live_shell_url"));
  const std::string digest = ToLowerAscii(Trim(ManifestText(manifest, "live_shell_sha256")));
  const std::string signature = Trim(ManifestText(manifest, "live_shell_sig"));
  if (url.empty() || digest.empty() || signature.empty()) return;
  // Here the signature is checked over the manifest's digest before anything is fetched; the
  // downloaded bytes are then held against that same digest.
  if (!VerifyUpdateSignature(UpdateSigningKey(manager), kShellSignatureTag, digest, signature)) {
    return;
  }
  const std::string served = manager.BaseFolder + "ui/zalefi-shell.js";
  const std::optional<std::string> current = FileDigest(served);
  if (current && DigestEquals(*current, digest)) return;  // already current

  const std::string temporary = manager.BaseFolder + "updates/zalefi-shell.tmp.js";
  if (!manager.DownloadFile(url, temporary)) return;
  // The file is read once and these same bytes are hashed and written, so a change to the
  // temporary file in between cannot reach the served script.
  const std::optional<std::string> bytes = ReadFileBytes(temporary);
  std::remove(temporary.c_str());
  if (!bytes || !DigestEquals(Sha256Hex(*bytes), digest)) return;
  // Taken only for the write, so a slow download does not keep the stores locked.
  const auto hold = manager.HoldStores();
  WriteFileAtomic(*manager.World().files, served, *bytes);
}

void RunUpdateCheck(TZalefiManager& manager) {
  TUpdateState& state = UpdateStateOf(manager);
  // A prepared update ends the check here and keeps its status and script. Otherwise the status is
  // set directly and not through SetStatus, which would clear the hint and make
  // AnnouncePackageUpdate notify on every check.
  const bool waiting = state.Change([](TUpdateFields& fields) {
    if (fields.ReadyToRestart()) return true;
    fields.status = "checking";
    return false;
  });
  if (waiting) return;
  // No lock is held while the vendor is asked.
  const THttpReply reply = VendorUpdateManifest(manager);
  if (!reply.Succeeded()) {
    state.Change([](TUpdateFields& fields) {
      // The status may have changed during the request, so only a status that is still "checking"
      // is turned to "offline".
      if (fields.status == "checking") fields.status = "offline";
    });
    return;
  }
  // With exceptions off, malformed JSON gives a discarded value, which is not an object and so
  // ends the check below.
  const TJson manifest = TJson::parse(reply.body, nullptr, false);
  if (!manifest.is_object()) return;  // stays "checking" until the next check

  // A manifest without a version counts as offering the running one, so the comparison below ends
  // at "up_to_date".
  const std::string latest = Trim(ManifestText(manifest, "latest_version", kProductVersion));
  state.Change([&](TUpdateFields& fields) {
    fields.latest_version = latest;
    fields.release_notes = ManifestText(manifest, "release_notes");
  });
  // Comes before the version comparison, so a new shell script arrives even when the executable is
  // current.
  ApplyShellUpdate(manager, manifest);
  if (CompareVersions(latest, kProductVersion) < 1) return SetStatus(manager, "up_to_date");
  if (manager.PackageManaged) return AnnouncePackageUpdate(manager, latest);
  DownloadNewExecutable(manager, manifest, latest);
}

void HandleCheckUpdate(TZalefiManager& manager, const TSuiteRequest& /*request*/,
                       TSuiteAnswer& answer) {
  // The answer does not wait for a result; its message depends only on whether a vendor service is
  // configured.
  manager.StartOneShotRefresh();
  TJson body = TJson::object();
  body["ok"] = true;
  body["message"] =
      manager.VendorServiceConfigured()
          ? "Checking " + manager.Deployment.vendorSiteName + " for latest updates in background..."
          : std::string(kNoUpdateServiceMessage);
  AnswerJson(answer, body);
}

void HandleRestartUpdate(TZalefiManager& manager, const TSuiteRequest& /*request*/,
                         TSuiteAnswer& answer) {
  // Without an update to install, a restart would only take the till down.
  if (!UpdateStateOf(manager).Snapshot().ReadyToRestart()) {
    return AnswerError(answer, 409, kNoUpdateReadyMessage);
  }
  // The orderly shutdown commits the store, then launches the apply script
  // (the API thread calls ApplyPendingUpdate just before it frees the suite).
  AnswerJson(answer, TJson{{"ok", true}, {"restarting", true}});
  answer.stop_program = true;
}

void ApplyPendingUpdate(TZalefiManager& manager) {
  // Taking the path out and emptying it in one step makes a second call find "" and launch
  // nothing.
  const std::string script =
      UpdateStateOf(manager).Change([](TUpdateFields& fields) { return std::exchange(fields.pending_script, {}); });
  std::error_code ec;
  if (script.empty() || !std::filesystem::exists(script, ec)) return;
  // Its own session, so that it outlives this process and finishes the install.
  manager.World().runner->Launch("/bin/sh", {script}, /*new_session=*/true);
}

}  // namespace zalefi::uzalefi
