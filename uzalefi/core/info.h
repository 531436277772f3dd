// What the front end learns about the suite: the info document (identity,
// version, phone address, vendor contacts, update state, settings view and
// the stores the screens show), the short network identity answer phones use
// to find the workstation, and the route that opens a web address in the
// workstation's browser.
#pragma once

#include <string>

#include "uzalefi/core/suite_request.h"
#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

class TZalefiManager;

// The vendor's contact details, in the order the "about" member lists them;
// the website is the deployment's when it names one.
TJson VendorContacts(const std::string& website);

// Built under the manager's lock from fresh reads of the stores; complete
// (every member present) even when no store file exists.
TJson InfoDocument(TZalefiManager& manager);

// One line of JSON from the identity fields only; takes no lock.
std::string NetworkIdentity(const TZalefiManager& manager);

// GET "/api/zalefi/info", GET "/api/zalefi/sync/ping", POST "/api/zalefi/open-url".
void HandleInfo(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer);
void HandleSyncPing(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer);
void HandleOpenUrl(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer);

}  // namespace zalefi::uzalefi
