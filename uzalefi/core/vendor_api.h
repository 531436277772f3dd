// Every call the suite makes to the vendor service, one function per
// endpoint, so the services that use them (support tickets, updates, the
// remote backup vault, cloud sync) never build vendor addresses themselves.
// All bodies are JSON (content and accept type "application/json"); the
// answer is the reply as it came (an HTTP error status is a reply too), judged
// by the caller. Nothing is retried here.
//
// The base is VendorBaseUrl() (the environment's ZALEFI_API_BASE, else the
// deployment's), except for the vault, which always uses the deployment's base
// so that an override cannot send backups elsewhere.
#pragma once

#include <string>

#include "uzalefi/core/outside_world.h"
#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

class TZalefiManager;

// What a screen says when the shop has no vendor service set up (the
// built-in base), in place of blaming its internet connection.
inline constexpr const char* kNoVendorServiceMessage =
    "No Zalefi vendor service is configured for this shop, so cloud sync, remote backups, "
    "support sending and update checks are not available.";
inline constexpr const char* kNoSyncServiceMessage =
    "Cloud Sync is not available: no Zalefi vendor service is configured for this shop.";
inline constexpr const char* kNoVaultServiceMessage =
    "Remote Cloud is not available: no Zalefi vendor service is configured for this shop.";
inline constexpr const char* kNoSupportServiceMessage =
    "No Zalefi support service is configured for this shop; your message is kept on this "
    "computer.";
inline constexpr const char* kNoUpdateServiceMessage =
    "Update checks are not available: no Zalefi vendor service is configured for this shop.";

// The info document's "vendorService" member: whether each vendor service
// is set up, and the message above when one is not.
TJson VendorServiceState(const TZalefiManager& manager);

// Paths below the base. Caller-supplied parts (query values, backup ids) are
// percent-encoded so they cannot change the path.
std::string SupportTicketPath();
std::string ErrorReportPath();
std::string UpdateManifestPath(const std::string& app_slug, const std::string& os,
                               const std::string& current_version);
std::string VaultPath(const std::string& app_slug, const std::string& action,
                      const std::string& backup_id = std::string());
std::string SyncPushPath(const std::string& app_slug);

THttpReply VendorSupportTicket(TZalefiManager& manager, const TJson& ticket);
THttpReply VendorErrorReport(TZalefiManager& manager, const TJson& report);
THttpReply VendorUpdateManifest(TZalefiManager& manager);
THttpReply VendorVaultUpload(TZalefiManager& manager, const TJson& body);
THttpReply VendorVaultStatus(TZalefiManager& manager, const TJson& body);
THttpReply VendorVaultDownload(TZalefiManager& manager, const std::string& backup_id,
                                const TJson& body);
THttpReply VendorVaultDelete(TZalefiManager& manager, const std::string& backup_id,
                              const TJson& body);
THttpReply VendorSyncPush(TZalefiManager& manager, const TJson& body);

}  // namespace zalefi::uzalefi
