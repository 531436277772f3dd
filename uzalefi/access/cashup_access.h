// What staff access asks of the end-of-day cash-up routes. With staff access
// on, reading a day's takings needs the financial view, and closing a day needs
// the settings permission or an accountant's or a shift manager's role: the
// person who reconciles the drawer is not necessarily one who may change
// records, so closing is decided here rather than by the general
// create-or-edit rule for writes.
#pragma once

#include <functional>
#include <string>

namespace zalefi::uzalefi {

enum class TCashupNeed {
  kNone,            // not a cash-up request
  kViewFinancials,  // GET /api/cashup
  kCloseDay,        // POST /api/cashup
};

// The signed-in user as the rule sees them: a permission test (flag names as
// in the staff store, such as "canViewFinancials") and the user's role id.
struct TStaffRights {
  std::function<bool(const std::string& flag)> has_permission;
  std::string role_id;
};

// What a request needs; kNone for every path but the cash-up route.
TCashupNeed CashupNeedOf(const std::string& method, const std::string& path);

// Whether a signed-in user meets the need (always true for kNone).
bool MeetsCashupNeed(TCashupNeed need, const TStaffRights& user);

// The gate's answer for a cash-up request while staff access is on; user is
// null when nobody is signed in. Not refused: the gate's other rules do not
// apply to the request. Refused: status 401 (sign in) or 403 (not allowed),
// with the gate's usual JSON bodies.
struct TCashupDecision {
  bool refused = false;
  int status = 200;
  std::string body;
};
TCashupDecision CheckCashupAccess(TCashupNeed need, const TStaffRights* user);

}  // namespace zalefi::uzalefi
