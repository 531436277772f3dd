// The vendor's update manifest, as the update check reads it. Downloads
// always "arrive" (the same bytes each time) and the signing key is a
// throw-away one the target holds, so with the first byte odd the target
// signs whatever digests the manifest names, and the check goes on past the
// signatures. Whatever the manifest says, every download lands directly in
// the updates folder, no program is started, and an update is only made ready
// for an executable whose digest and signature both hold.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_suite.h"
#include "tests/support/update_signer.h"
#include "uzalefi/core/bytes.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/updates/update_check.h"
#include "uzalefi/updates/update_signature.h"
#include "uzalefi/updates/update_state.h"

namespace {

using namespace zalefi;
using zalefi::fuzzing::TFuzzSuite;

constexpr const char* kDownloadedBytes = "#!/bin/sh\necho fuzz update\n";

const testing::TUpdateSigner& Signer() { return testing::TUpdateSigner::Shared(); }

TFuzzSuite& Suite() {
  static TFuzzSuite suite(",\"updateSigningKey\":" +
                          uzalefi::TJson(Signer().PublicPem()).dump());
  return suite;
}

// The manifest with its signatures made right for the digests it names.
std::string Signed(const std::string& text) {
  uzalefi::TJson manifest = uzalefi::TJson::parse(text, nullptr, false);
  if (!manifest.is_object()) return text;
  const auto sign = [&](const char* digest_member, const char* signature_member, const char* tag) {
    const auto digest = manifest.find(digest_member);
    if (digest == manifest.end() || !digest->is_string()) return;
    manifest[signature_member] =
        Signer().Sign(tag, uzalefi::ToLowerAscii(uzalefi::Trim(digest->get<std::string>())));
  };
  sign("binary_sha256", "binary_sig", uzalefi::kBinarySignatureTag);
  sign("live_shell_sha256", "live_shell_sig", uzalefi::kShellSignatureTag);
  return manifest.dump();
}

bool InUpdatesFolder(const std::string& path) {
  const std::string folder = Suite().folder + "updates/";
  if (path.rfind(folder, 0) != 0) return false;
  const std::string name = path.substr(folder.size());
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  TFuzzSuite& suite = Suite();
  uzalefi::TZalefiManager& manager = *suite.manager;
  std::string manifest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 1) manifest = Signed(manifest);

  suite.http->Forget();
  uzalefi::UpdateStateOf(manager).Change([](uzalefi::TUpdateFields& fields) {
    fields.status = "up_to_date";
    fields.pending_script.clear();
  });
  suite.http->answer = [&](const uzalefi::THttpCall&) {
    return uzalefi::THttpReply{true, manifest, 200};
  };
  suite.http->download = [](const std::string&, const std::string& destination) {
    std::ofstream(destination, std::ios::binary) << kDownloadedBytes;
    return true;
  };
  const std::size_t launches_before = suite.runner->Runs().size();
  uzalefi::RunUpdateCheck(manager);

  for (const std::string& destination : suite.http->download_destinations) {
    if (!InUpdatesFolder(destination) &&
        destination != suite.folder + "updates/zalefi-shell.tmp.js") {
      __builtin_trap();
    }
  }
  const std::vector<testing::TRecordedRun> runs = suite.runner->Runs();
  for (std::size_t i = launches_before; i < runs.size(); ++i) {
    if (runs[i].launched) __builtin_trap();
  }
  if (uzalefi::UpdateStateOf(manager).Snapshot().status == "ready_to_restart") {
    const uzalefi::TJson parsed = uzalefi::TJson::parse(manifest, nullptr, false);
    const std::string named = uzalefi::ToLowerAscii(uzalefi::Trim(parsed.value("binary_sha256", "")));
    if (named != uzalefi::Sha256Hex(kDownloadedBytes)) __builtin_trap();
  }
  return 0;
}
