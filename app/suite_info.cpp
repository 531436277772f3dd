/*
 * Gathers what the front end shows about the suite into one JSON object. HandleInfo ignores the
 * request and hands the manager to InfoDocument, which takes its snapshots first, then holds the
 * stores while it fills the members, and AnswerJson sends the result. UpdateMember works on the
 * copied update fields alone.
 */
#include "app/suite_info.h"

#include "uzalefi/core/info.h"
#include "uzalefi/core/integrations.h"
#include "uzalefi/core/shop_details.h"
#include "uzalefi/core/stores.h"
#include "uzalefi/core/vendor_api.h"
#include "uzalefi/core/zalefi_manager.h"
#include "uzalefi/devices/hardware.h"
#include "uzalefi/updates/update_state.h"

namespace zalefi::app {
namespace {

using uzalefi::TJson;

TJson UpdateMember(const uzalefi::TUpdateFields& fields) {
  TJson update = TJson::object();
  update["status"] = fields.status;
  update["currentVersion"] = uzalefi::kProductVersion;
  update["latestVersion"] = fields.latest_version;
  update["releaseNotes"] = fields.release_notes;
  update["readyToRestart"] = fields.ReadyToRestart();
  // Only a package-managed program adds this: the package manager installs
  // the new version, so the shop is told how.
  if (!fields.install_hint.empty()) update["installHint"] = fields.install_hint;
  return update;
}

}  // namespace

TJson InfoDocument(uzalefi::TZalefiManager& manager) {
  const uzalefi::TUpdateFields update = uzalefi::UpdateStateOf(manager).Snapshot();
  // Exceptions are off, so text that is not JSON gives a discarded value instead of a throw. The
  // is_object test further down then leaves "hardware" out of the document.
  const TJson hardware =
      TJson::parse(uzalefi::HardwareCacheOf(manager).Text(), nullptr, false);
  // The laundry lock (for the shop details) is taken before the stores' lock.
  const std::optional<uzalefi::TShopDetails> shop = uzalefi::ReadShopDetails(manager);
  // Kept until the return, so the store reads below all happen under one hold.
  const auto hold = manager.HoldStores();
  TJson doc = TJson::object();
  doc["ok"] = true;
  doc["appSlug"] = manager.AppSlug;
  doc["appName"] = manager.AppName;
  doc["version"] = uzalefi::kProductVersion;
  doc["platform"] = uzalefi::kOsTag;
  doc["machineId"] = manager.MachineId;
  doc["lanPhoneURL"] = uzalefi::LanPhoneUrl(manager);
  doc["productPageURL"] = manager.VendorBaseUrl() + "/apps/" + manager.AppSlug;
  doc["about"] = uzalefi::VendorContacts(manager.Deployment.vendorWebsite);
  doc["update"] = UpdateMember(update);
  doc["integrations"] = uzalefi::IntegrationsView(uzalefi::LoadIntegrations(manager));
  // Without shop details the stored profile goes out unchanged; with them, both are combined into
  // the one member.
  doc["businessProfile"] =
      shop ? uzalefi::ProfileWithShopDetails(manager.LoadObjectStore(uzalefi::kBusinessStore), *shop)
           : manager.LoadObjectStore(uzalefi::kBusinessStore);
  doc["notifications"] = manager.LoadArrayStore(uzalefi::kNotificationsStore);
  if (hardware.is_object()) doc["hardware"] = hardware;
  doc["smsLogs"] = manager.LoadArrayStore(uzalefi::kSmsLogStore);
  doc["tickets"] = manager.LoadArrayStore(uzalefi::kTicketsStore);
  doc["vendorService"] = uzalefi::VendorServiceState(manager);
  return doc;
}

void HandleInfo(uzalefi::TZalefiManager& manager, const uzalefi::TSuiteRequest& /*request*/,
                uzalefi::TSuiteAnswer& answer) {
  uzalefi::AnswerJson(answer, InfoDocument(manager));
}

}  // namespace zalefi::app
