// The suite's readers of what a request carries, before anyone is trusted:
// the query value reader, both JSON body readers with their limits, and the
// staff-access gate's token reading. The first line is the raw query, the
// rest the body. Staff access is on with a signed-in owner and a read-only
// viewer: a write gets through the gate only with the owner's token.
#include <cstddef>
#include <cstdint>
#include <string>

#include "uzalefi/access/staff_access.h"
#include "uzalefi/access/staff_rules.h"
#include "uzalefi/access/staff_sessions.h"
#include "uzalefi/core/request_values.h"
#include "uzalefi/core/text_helpers.h"

namespace {

using namespace zalefi::uzalefi;

constexpr const char* kOwnerToken = "ZLFSESS-0A0B0C";
constexpr const char* kViewerToken = "ZLFSESS-0D0E0F";
// The owner's PIN is hashed once at start; the real cost buys nothing here.
constexpr int kPinCost = 1000;

struct TGate {
  TJson stored = access::DefaultStaffConfig("2026-03-01 09:00:00");
  access::TSessionTable sessions;
  access::TPinLockout lockout;
  access::TStaffAccess access{access::TStaffWorld{
      "zalefi-laundry-pos", [this] { return stored; },
      [this](const TJson& doc) {
        stored = doc;
        return true;
      },
      sessions, lockout, [] { return std::string("2026-03-01 10:00:00"); },
      [] { return std::int64_t{777}; }, [](std::size_t n) { return std::string(n, 'Z'); },
      kPinCost}};

  TGate() {
    const TJson users = {
        {{"id", "usr-admin"}, {"name", "Owner"}, {"roleId", "admin"}, {"pin", "2468"}},
        {{"id", "u-view"}, {"name", "Viewer"}, {"roleId", "viewer"}}};
    if (access.Save({{"enabled", true}, {"users", users}}, "127.0.0.1").status != 200) __builtin_trap();
    sessions.Add(kOwnerToken, "usr-admin", "127.0.0.1");
    sessions.Add(kViewerToken, "u-view", "127.0.0.1");
  }
};

// The two readers read the same members, unless the ordered one gave up.
void CheckBodyReaders(const std::string& body) {
  const TJson ordered = BodyObject(body);
  const nlohmann::json unordered = UnorderedBodyObject(body);
  if (!ordered.is_object() || !unordered.is_object()) __builtin_trap();
  if (!ordered.empty() && nlohmann::json(ordered) != unordered) __builtin_trap();
  BodyText(ordered, "_zlfToken");
  BodyFlag(ordered, "enabled");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TGate gate;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = input.find('\n');
  const std::string query = input.substr(0, line_end);
  const std::string body = line_end == std::string::npos ? "" : input.substr(line_end + 1);

  CheckBodyReaders(body);
  const std::string query_token = QueryValue(query, "_zlf_tok");
  const std::string token = ToUpperAscii(access::RequestToken(query_token, body));

  const access::TGateDecision write = gate.access.Check("POST", "/api/order", query_token, body);
  if (write.refused == (token == kOwnerToken)) __builtin_trap();
  const std::string name = gate.access.SignedInName(query_token, body);
  const std::string expected = token == kOwnerToken ? "Owner" : token == kViewerToken ? "Viewer" : "";
  if (name != expected) __builtin_trap();
  return 0;
}
