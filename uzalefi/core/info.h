// What the front end learns about the workstation: the vendor contacts and the
// phone address the info document shows (app/suite_info.h puts that document
// together), the short network identity answer phones use to find the
// workstation, and the route that opens a web address in the workstation's
// browser.
#pragma once

#include <string>

#include "uzalefi/core/suite_request.h"
#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

class TZalefiManager;

// The vendor's contact details, in the order the "about" member lists them;
// the website is the deployment's when it names one.
TJson VendorContacts(const std::string& website);

// "http://" LAN address ":" port "/": where phones on the shop network reach it.
std::string LanPhoneUrl(const TZalefiManager& manager);

// One line of JSON from the identity fields only; takes no lock.
std::string NetworkIdentity(const TZalefiManager& manager);

// GET "/api/zalefi/sync/ping", POST "/api/zalefi/open-url".
void HandleSyncPing(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer);
void HandleOpenUrl(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer);

}  // namespace zalefi::uzalefi
