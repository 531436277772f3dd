/*
 * Decides whether a cash-up request may go on, and with which status and body it is refused.
 * CashupNeedOf turns method and path into a need, and CheckCashupAccess weighs that need against
 * the user, asking MeetsCashupNeed once someone is signed in. Nothing is stored between calls.
 */
#include "uzalefi/access/cashup_access.h"

#include <algorithm>
#include <cctype>

namespace zalefi::uzalefi {
namespace {

constexpr const char* kSignInRequired =
    "{\"ok\":false,\"rbacRequired\":true,\"error\":\"Please sign in with your staff account to "
    "perform this action.\"}";
constexpr const char* kRestricted =
    "{\"ok\":false,\"rbacDenied\":true,\"error\":\"This action is restricted by your "
    "administrator.\"}";

// Whoever reconciles the drawer at the end of a shift: the accountant, and
// the shift manager who runs the shift.
bool ClosesTheDay(const std::string& role_id) {
  // Folds a copy, so "Manager" matches too.
  std::string folded = role_id;
  std::transform(folded.begin(), folded.end(), folded.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return folded == "accountant" || folded == "manager";
}

bool Has(const TStaffRights& user, const char* flag) {
  // Calling an empty std::function throws, so a missing test counts as no permission.
  return user.has_permission && user.has_permission(flag);
}

}  // namespace

TCashupNeed CashupNeedOf(const std::string& method, const std::string& path) {
  if (path != "/api/cashup") return TCashupNeed::kNone;
  // Every method other than GET and HEAD counts as closing the day, the stricter reading.
  return method == "GET" || method == "HEAD" ? TCashupNeed::kViewFinancials
                                             : TCashupNeed::kCloseDay;
}

bool MeetsCashupNeed(TCashupNeed need, const TStaffRights& user) {
  switch (need) {
    case TCashupNeed::kNone:
      return true;
    case TCashupNeed::kViewFinancials:
      return Has(user, "canViewFinancials");
    case TCashupNeed::kCloseDay:
      return Has(user, "canManageSettings") || ClosesTheDay(user.role_id);
  }
  return false;
}

TCashupDecision CheckCashupAccess(TCashupNeed need, const TStaffRights* user) {
  TCashupDecision decision;
  // Must come first, so that other routes pass without a sign-in.
  if (need == TCashupNeed::kNone) return decision;
  if (!user) return {true, 401, kSignInRequired};
  if (!MeetsCashupNeed(need, *user)) return {true, 403, kRestricted};
  return decision;
}

}  // namespace zalefi::uzalefi
