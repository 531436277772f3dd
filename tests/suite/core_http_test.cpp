/*
 * Runs the manager's outgoing HTTP calls against a local fake server and checks both what was sent
 * and how the reply is reported. The fake server picks its answer by path and records each
 * request, so a test makes a call and then reads the record back. Replies are judged on two
 * levels: "arrived" means that some HTTP answer came back, while Succeeded() also demands a good
 * status. Downloads build on the same calls but are judged by the files left on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/fake_http_server.h"
#include "tests/support/http_client.h"
#include "tests/support/suite_fixture.h"
#include "uzalefi/core/bytes.h"

namespace zalefi::uzalefi {
namespace {

using testing::TFakeHttpServer;
using testing::TFakeReply;
using testing::TRecordedRequest;

class SuiteHttpClient : public testing::TSuiteFixture {
 protected:
  SuiteHttpClient()
      : server_([](const TRecordedRequest& request) -> TFakeReply {
          // The location is relative, so it stays on this server and the client may follow it to
          // "/new".
          if (request.target == "/old") return {302, "", {{"Location", "/new"}}};
          if (request.target == "/new") return {200, "moved here", {}};
          if (request.target == "/401") return {401, " {\"error\":\"bad key\"}\n", {}};
          if (request.target == "/500") return {500, "boom", {}};
          if (request.target == "/204") return {204, "", {}};
          if (request.target == "/missing") return {404, "no such file", {}};
          return {200, "{\"ok\":true}", {}};
        }) {}

  // Holds for tests that made exactly one call. EXPECT_EQ does not stop the function, so an empty
  // record is returned instead of calling front() on an empty vector, which would be undefined.
  TRecordedRequest OnlyRequest() {
    const auto requests = server_.Requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? TRecordedRequest{} : requests.front();
  }

  TFakeHttpServer server_;
};

TEST_F(SuiteHttpClient, GetSendsNoBodyAndTheSuiteUserAgent) {
  const THttpReply reply =
      manager().HttpRequest("get", server_.Url("/any"), "not sent", "text/plain", "", {});
  EXPECT_TRUE(reply.Succeeded());
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "{\"ok\":true}");
  const TRecordedRequest request = OnlyRequest();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.body, "");
  EXPECT_FALSE(request.HasHeader("Content-Type"));
  EXPECT_EQ(request.Header("User-Agent"), "ZalefiSuite/1.2.0 (linux64)");
}

TEST_F(SuiteHttpClient, EmptyPostSendsNoContentType) {
  ASSERT_TRUE(manager().HttpRequest("post", server_.Url("/any"), "", "application/json", "").Succeeded());
  const TRecordedRequest request = OnlyRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body, "");
  EXPECT_FALSE(request.HasHeader("Content-Type"));
}

TEST_F(SuiteHttpClient, BodyAndHeaderLinesGoOutAsGiven) {
  const std::string body = "{\"a\":1}\nline two";
  ASSERT_TRUE(manager()
                  .HttpRequest("put", server_.Url("/any"), body, "application/json", "text/plain",
                               {"Authorization: Bearer k1", "   ", "X-Spaced:  two  "})
                  .Succeeded());
  const TRecordedRequest request = OnlyRequest();
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.body, body) << "the body goes out byte for byte";
  EXPECT_EQ(request.Header("Content-Type"), "application/json");
  EXPECT_EQ(request.Header("Accept"), "text/plain");
  EXPECT_EQ(request.Header("Authorization"), "Bearer k1");
  EXPECT_TRUE(request.HasHeader("X-Spaced"));
}

TEST_F(SuiteHttpClient, ErrorStatusesArriveWithTheirStatusAndBodyButAreNoSuccess) {
  const THttpReply unauthorised = manager().HttpRequest("GET", server_.Url("/401"), "", "", "");
  EXPECT_TRUE(unauthorised.arrived);
  EXPECT_FALSE(unauthorised.Succeeded());
  EXPECT_EQ(unauthorised.status, 401);
  EXPECT_EQ(unauthorised.body, "{\"error\":\"bad key\"}") << "the body is trimmed";
  const THttpReply failed = manager().HttpRequest("GET", server_.Url("/500"), "", "", "");
  EXPECT_TRUE(failed.arrived);
  EXPECT_FALSE(failed.Succeeded());
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "boom");
}

TEST_F(SuiteHttpClient, EmptyAnswerSucceedsButNotAsJson) {
  const THttpReply plain = manager().HttpRequest("POST", server_.Url("/204"), "x", "", "");
  EXPECT_TRUE(plain.Succeeded());
  EXPECT_EQ(plain.status, 204);
  // The same 204 that passes as a plain request fails here, because an empty body is not JSON. The
  // "/json" path has no case of its own in the fake server and gets its default {"ok":true}.
  EXPECT_FALSE(manager().HttpJson("POST", server_.Url("/204"), "{}").Succeeded());
  EXPECT_TRUE(manager().HttpJson("POST", server_.Url("/json"), "{}").Succeeded());
}

TEST_F(SuiteHttpClient, RefusedConnectionIsAFailure) {
  // The test relies on nothing listening on this port when the request is made. With no HTTP
  // answer at all the status stays 0, and the body carries the error text instead.
  const std::uint16_t closed = testing::FindFreePort();
  const THttpReply reply = manager().HttpRequest(
      "GET", "http://127.0.0.1:" + std::to_string(closed) + "/", "", "", "");
  EXPECT_FALSE(reply.arrived);
  EXPECT_FALSE(reply.Succeeded());
  EXPECT_EQ(reply.status, 0);
  EXPECT_NE(reply.body, "") << "the transport error is reported";
}

TEST_F(SuiteHttpClient, RedirectsAreFollowedOnlyOnTheSameOrigin) {
  const THttpReply reply = manager().HttpRequest("GET", server_.Url("/old"), "", "", "");
  EXPECT_TRUE(reply.Succeeded());
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "moved here");

  // A provider's key travels in headers and bodies: a redirect to another
  // host (or port) is answered as it is, never followed there.
  TFakeHttpServer elsewhere([](const TRecordedRequest&) { return TFakeReply{200, "caught", {}}; });
  TFakeHttpServer provider([&](const TRecordedRequest&) {
    // A 307 asks the client to repeat the same method and body, so following it would hand the
    // apikey header and the message to the second server. Its empty request list proves that this
    // did not happen.
    return TFakeReply{307, "", {{"Location", elsewhere.Url("/collect")}}};
  });
  const THttpReply away = manager().HttpRequest("POST", provider.Url("/send"), "{\"to\":1}",
                                                "application/json", "", {"apikey: secret-1"});
  EXPECT_TRUE(away.arrived);
  EXPECT_FALSE(away.Succeeded());
  EXPECT_EQ(away.status, 307);
  EXPECT_TRUE(elsewhere.Requests().empty());
}

TEST_F(SuiteHttpClient, OnlyHttpAndHttpsAreFetched) {
  // The file really exists, so the refusal below comes from the scheme and not from a missing
  // file.
  WriteAppFile("secret.txt", "local file");
  EXPECT_FALSE(manager().HttpRequest("GET", "file://" + AppFolder() + "secret.txt", "", "", "").arrived);
}

TEST_F(SuiteHttpClient, DownloadWritesTheFileOrLeavesNothing) {
  const std::string target = AppFolder() + "updates/new.bin";
  // "/old" answers with a redirect, so this also shows that downloads follow one on the same
  // origin.
  EXPECT_TRUE(manager().DownloadFile(server_.Url("/old"), target));
  EXPECT_EQ(ReadFileBytes(target).value_or(""), "moved here");

  const std::string failed = AppFolder() + "updates/failed.bin";
  EXPECT_FALSE(manager().DownloadFile(server_.Url("/missing"), failed));
  EXPECT_FALSE(std::filesystem::exists(failed));
  // Repeats the failing download onto a file that already exists: the target may be replaced only
  // once the new content has arrived.
  EXPECT_FALSE(manager().DownloadFile(server_.Url("/missing"), target));
  EXPECT_EQ(ReadFileBytes(target).value_or(""), "moved here") << "the old file stays";
  std::size_t files = 0;
  // Counts every entry, whatever its name, so a leftover temporary file would show up; only
  // new.bin may remain.
  for (const auto& entry : std::filesystem::directory_iterator(AppFolder() + "updates")) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u) << "no partial download is left behind";
}

}  // namespace
}  // namespace zalefi::uzalefi
