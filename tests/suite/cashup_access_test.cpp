// Who may read and close the cash-up while staff access is on.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "uzalefi/access/cashup_access.h"

namespace zalefi::uzalefi {
namespace {

// Checks the cash-up gate in its two steps: CashupNeedOf turns a method and path into a need, and
// CheckCashupAccess weighs that need against the caller's rights. Rights builds a caller from a
// role and a set of flags, which the lambda copies so that they outlive the call.
TStaffRights Rights(std::set<std::string> flags, std::string role) {
  return {[flags](const std::string& flag) { return flags.count(flag) > 0; }, std::move(role)};
}

TEST(CashupAccess, ReadsNeedFinancialViewClosingNeedsSettingsAnAccountantOrAManager) {
  EXPECT_EQ(CashupNeedOf("GET", "/api/cashup"), TCashupNeed::kViewFinancials);
  EXPECT_EQ(CashupNeedOf("POST", "/api/cashup"), TCashupNeed::kCloseDay);
  EXPECT_EQ(CashupNeedOf("GET", "/api/payments"), TCashupNeed::kNone);
  // Only the exact path is guarded here; a longer one has no cash-up need.
  EXPECT_EQ(CashupNeedOf("POST", "/api/cashup/x"), TCashupNeed::kNone);

  struct TCase {
    const char* who;
    TStaffRights rights;
    bool may_read;
    bool may_close;
  };
  // The manager and the accountant lack canManageSettings and may close through their role. A
  // missing permission function grants nothing and must not be called.
  const std::vector<TCase> cases = {
      {"owner", Rights({"canViewFinancials", "canManageSettings"}, "admin"), true, true},
      {"manager", Rights({"canCreate", "canEdit", "canViewFinancials"}, "Manager"), true, true},
      {"accountant", Rights({"canExport", "canViewFinancials"}, "Accountant"), true, true},
      {"cashier", Rights({"canCreate", "canPrint"}, "cashier"), false, false},
      {"no permission test", TStaffRights{nullptr, "viewer"}, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.who);
    const TCashupDecision read = CheckCashupAccess(TCashupNeed::kViewFinancials, &c.rights);
    const TCashupDecision close = CheckCashupAccess(TCashupNeed::kCloseDay, &c.rights);
    EXPECT_EQ(read.refused, !c.may_read);
    EXPECT_EQ(close.refused, !c.may_close);
    if (close.refused) {
      EXPECT_EQ(close.status, 403);
      EXPECT_EQ(close.body,
                R"({"ok":false,"rbacDenied":true,"error":"This action is restricted by your administrator."})");
    }
  }
  // Null rights mean that nobody is signed in: 401, where a known member without the right gets
  // 403.
  const TCashupDecision anonymous = CheckCashupAccess(TCashupNeed::kViewFinancials, nullptr);
  EXPECT_TRUE(anonymous.refused);
  EXPECT_EQ(anonymous.status, 401);
  EXPECT_FALSE(CheckCashupAccess(TCashupNeed::kNone, nullptr).refused);
}

}  // namespace
}  // namespace zalefi::uzalefi
