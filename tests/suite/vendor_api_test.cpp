// The vendor calls: their paths, and which base each one uses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/suite_fixture.h"
#include "uzalefi/core/vendor_api.h"

namespace zalefi::uzalefi {
namespace {

// Checks the path builders on their own, then whole vendor calls made through a manager whose HTTP
// client is a recorder. The fixture sets two competing bases, port 9 in the deployment file and
// port 8 in the environment, so the port in a recorded URL shows which one a call used. The checks
// read the recorded calls by index, so they depend on the order in which the test makes the calls.
TEST(SuiteVendorPaths, CallerPartsAreEncodedIntoThePath) {
  EXPECT_EQ(SupportTicketPath(), "/api/suite/support-ticket");
  EXPECT_EQ(ErrorReportPath(), "/api/suite/error-report");
  EXPECT_EQ(UpdateManifestPath("zalefi-laundry-pos", "linux64", "1.2.0"),
            "/api/suite/zalefi-laundry-pos/update-manifest?os=linux64&current=1.2.0");
  EXPECT_EQ(VaultPath("zalefi-laundry-pos", "upload"), "/api/suite/zalefi-laundry-pos/cloud-backup/upload");
  // The slashes, question mark, equals sign and ampersand are escaped, so the id stays one path
  // segment with no query of its own.
  EXPECT_EQ(VaultPath("zalefi-laundry-pos", "download", "../../admin?x=1&y"),
            "/api/suite/zalefi-laundry-pos/cloud-backup/download/..%2F..%2Fadmin%3Fx%3D1%26y");
  EXPECT_EQ(SyncPushPath("zalefi-laundry-pos"), "/api/suite/zalefi-laundry-pos/cloud-sync/push");
}

// Records every call and answers 200 with a small JSON object.
class TRecordingHttp : public IHttpClient {
 public:
  THttpReply Request(const THttpCall& call) override {
    calls.push_back(call);
    return {true, R"({"ok":true})", 200};
  }
  bool Download(const std::string&, const std::string&) override { return false; }
  std::vector<THttpCall> calls;
};

class VendorCalls : public zalefi::testing::TSuiteFixture {
 protected:
  VendorCalls() {
    // Both bases are set before the manager starts. The override has blanks around it and a
    // trailing slash, and the expected URLs show neither.
    WriteAppFile("deployment.json", R"({"vendorBaseUrl":"http://127.0.0.1:9/vendor"})");
    ::setenv("ZALEFI_API_BASE", " http://127.0.0.1:8/override/ ", 1);
    TSuiteOptions options = app::LiveSuiteOptions();
    options.world.http = http_;
    StartManager(std::move(options));
  }
  // The environment belongs to the whole process, so a leftover override would reach later tests.
  ~VendorCalls() override { ::unsetenv("ZALEFI_API_BASE"); }

  std::shared_ptr<TRecordingHttp> http_ = std::make_shared<TRecordingHttp>();
};

TEST_F(VendorCalls, VaultAlwaysUsesTheDeploymentBaseAndTheRestFollowTheOverride) {
  VendorSupportTicket(manager(), TJson{{"subject", "Printer"}});
  VendorUpdateManifest(manager());
  VendorVaultDownload(manager(), "b 1", TJson{{"vault_id", "v"}});
  VendorVaultUpload(manager(), TJson::object());
  VendorSyncPush(manager(), TJson::object());
  // ASSERT ends the test here on a wrong count, before the indexing below could run past the end.
  ASSERT_EQ(http_->calls.size(), 5u);

  const THttpCall& ticket = http_->calls[0];
  EXPECT_EQ(ticket.method, "POST");
  EXPECT_EQ(ticket.url, "http://127.0.0.1:8/override/api/suite/support-ticket");
  EXPECT_EQ(ticket.body, R"({"subject":"Printer"})");
  EXPECT_EQ(ticket.content_type, "application/json");
  EXPECT_EQ(ticket.accept, "application/json");

  EXPECT_EQ(http_->calls[1].method, "GET");
  EXPECT_EQ(http_->calls[1].url,
            "http://127.0.0.1:8/override/api/suite/zalefi-laundry-pos/update-manifest?os=linux64&current=1.2.0");
  EXPECT_EQ(http_->calls[2].url,
            "http://127.0.0.1:9/vendor/api/suite/zalefi-laundry-pos/cloud-backup/download/b%201");
  // The caller passed just vault_id; the call itself adds as_json.
  EXPECT_EQ(http_->calls[2].body, R"({"vault_id":"v","as_json":true})");
  EXPECT_EQ(http_->calls[3].url, "http://127.0.0.1:9/vendor/api/suite/zalefi-laundry-pos/cloud-backup/upload");
  EXPECT_EQ(http_->calls[4].url, "http://127.0.0.1:8/override/api/suite/zalefi-laundry-pos/cloud-sync/push");
}

}  // namespace
}  // namespace zalefi::uzalefi
