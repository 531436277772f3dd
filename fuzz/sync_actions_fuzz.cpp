// The actions a relay room hands back to be replayed on this workstation: the
// relay's whole answer to a cloud sync, or (first byte odd) the body of the
// local import route. Whatever the list holds, only laundry API requests and
// the customer registry's save may reach the local server, each with a plain
// method and a path that cannot be bent elsewhere on the way.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_suite.h"
#include "uzalefi/core/request_values.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/safety/cloud_sync.h"
#include "uzalefi/safety/sync_replay.h"

namespace {

using namespace zalefi;
using zalefi::fuzzing::TFuzzSuite;

bool IsLetters(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

// A request the replay may send: checked from the outside, on what went out.
bool MayReplay(const uzalefi::THttpCall& call) {
  const std::string prefix = TFuzzSuite::LoopbackUrl("");
  if (call.url.rfind(prefix, 0) != 0) return true;  // not a replay
  const std::string target = call.url.substr(prefix.size());
  if (call.method == "GET" && target == "/api/state") return true;  // the state fetch
  if (!IsLetters(call.method) || target.rfind("/api/", 0) != 0) return false;
  for (const unsigned char c : target) {
    if (c <= ' ' || c >= 0x7f) return false;
  }
  const std::string route = target.substr(0, target.find('?'));
  if (("/" + route + "/").find("/../") != std::string::npos ||
      ("/" + route + "/").find("/./") != std::string::npos) {
    return false;
  }
  const std::string lower = uzalefi::ToLowerAscii(route);
  if (lower.rfind("/api/zalefi/", 0) != 0) return true;
  return call.method == "POST" && route == "/api/zalefi/customers";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TFuzzSuite suite;
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  suite.http->Forget();
  // Every run starts with no action replayed before.
  std::filesystem::remove(suite.folder + "data/" + uzalefi::kSyncReplayedStore);
  suite.http->answer = [&](const uzalefi::THttpCall& call) {
    if (call.url.rfind(fuzzing::kFuzzVendorBase, 0) == 0) return uzalefi::THttpReply{true, input, 200};
    if (call.url == TFuzzSuite::LoopbackUrl("/api/state")) return uzalefi::THttpReply{true, "{}", 200};
    return uzalefi::THttpReply{true, "{\"ok\":true}", 200};
  };
  if (data[0] % 2 == 0) {
    uzalefi::CloudSyncNow(*suite.manager, "ROOM-FUZZ", "fuzz-pass");
  } else {
    uzalefi::ImportMobileActions(*suite.manager, uzalefi::BodyObject(input));
  }
  for (const uzalefi::THttpCall& call : suite.http->calls) {
    if (!MayReplay(call)) __builtin_trap();
  }
  return 0;
}
