/*
 * Checks the program's HTTP answers at three depths: functions that build answers are called
 * directly, a server inside the test process is asked over real sockets, and the built binary is
 * spawned and watched from outside. Several in-process tests replace the laundry router with a
 * lambda, so that dispatch, locking and error handling are seen apart from the shop's routes.
 * Process tests that expect a running server read its first line on stdout to learn the port, talk
 * to it, then end the child by a signal and look at the files it wrote.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/http_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "app/api_thread.h"
#include "http/responses.h"
#include "udb/message_outbox.h"

extern char** environ;

namespace zalefi::app {
namespace {

using testing::HttpGet;
using testing::HttpPost;
using testing::HttpRaw;
using testing::THttpResult;
using testing::TTempDir;
using testing::TTestServer;
using namespace std::chrono_literals;

// The text as it arrives on the wire, so with the CRLF that text answers get after their last
// line. The HEAD test takes its expected Content-Length from this size.
const std::string kNotAvailable =
    "{\"ok\":false,\"error\":\"Requested action is not available.\"}\r\n";

// For answers that came from a route or from the not-available envelope. The "Not found" answer
// for an absent static file carries no Connection header and would fail here; fonts pass their own
// cache rule.
void ExpectLaundryHeaders(const THttpResult& r, const std::string& cache_control = "no-cache") {
  EXPECT_EQ(r.Header("Connection"), "close");
  EXPECT_EQ(r.Header("Cache-Control"), cache_control);
  EXPECT_FALSE(r.HasHeader("Access-Control-Allow-Origin")) << "the program's own pages need no CORS";
}

// A socket listening on 0.0.0.0:port, to make a port busy.
class TPortBlocker {
 public:
  // Does not throw: a port that cannot be taken shows only in ok(), which callers must ask before
  // they rely on the port being busy. The socket is held until the object goes.
  explicit TPortBlocker(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
          ::listen(fd_, 1) == 0;
  }
  ~TPortBlocker() { ::close(fd_); }
  TPortBlocker(const TPortBlocker&) = delete;
  TPortBlocker& operator=(const TPortBlocker&) = delete;
  bool ok() const { return ok_; }

 private:
  int fd_;
  bool ok_ = false;
};

// ---- response operations ---------------------------------------------------

TEST(ResponseText, LineBreaksGoOutAsCrLfWithOneAfterTheLastLine) {
  // CR, LF and CRLF each count as one break, so a\rb\n\nc is four lines, the third one empty. A
  // text that already ends in a break gains no further line, and an empty text stays empty.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"one", "one\r\n"},
      {"a\nb", "a\r\nb\r\n"},
      {"a\r\nb\r\n", "a\r\nb\r\n"},
      {"a\rb\n\nc", "a\r\nb\r\n\r\nc\r\n"},
      {"\n", "\r\n"},
  };
  for (const auto& [text, wire] : cases) EXPECT_EQ(http::TextAsCrLfLines(text), wire) << text;
}

TEST(ResponseText, ErrorEnvelopeEscapesQuotesBackslashesAndControlsButNotSlash) {
  EXPECT_EQ(http::ErrorEnvelope("a \"b\" c\\d/e\n\t\x01"),
            "{\"ok\":false,\"error\":\"a \\\"b\\\" c\\\\d/e\\n\\t\\u0001\"}");
  EXPECT_EQ(http::ErrorEnvelope("caf\xc3\xa9"), "{\"ok\":false,\"error\":\"caf\xc3\xa9\"}");
}

TEST(ResponseText, SuiteAnswersSendImageAndOctetStreamBodiesAsBytes) {
  // The flag is the expected body_is_text. The type is matched without regard to case and with
  // parameters ignored; images and octet streams count as bytes, since changing line breaks would
  // damage them.
  const std::pair<std::string, bool> cases[] = {
      {"image/png", false},
      {"IMAGE/SVG+XML", false},
      {"application/octet-stream", false},
      {"Application/Octet-Stream; x=1", false},
      {"text/css; charset=utf-8", true},
      {"application/json; charset=utf-8", true},
  };
  for (const auto& [content_type, as_text] : cases) {
    uzalefi::TSuiteAnswer answer;
    answer.taken = true;
    answer.status = 422;
    answer.content_type = content_type;
    answer.body = "a\nb";
    const http::THttpResponse r = SuiteAnswerResponse(answer);
    EXPECT_EQ(r.status, 422);
    EXPECT_EQ(r.content_type, content_type);
    EXPECT_EQ(r.body_is_text, as_text) << content_type;
    EXPECT_EQ(r.body, "a\nb");
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Connection", "close"}, {"Cache-Control", "no-cache"}};
    EXPECT_EQ(r.headers, headers);
  }
}

// ---- dispatch ---------------------------------------------------------------

TEST(ApiDispatch, PreflightOnAnyPathAnswers204WithoutNamingAnyOrigin) {
  TTestServer server;
  for (const std::string target : {"/", "/api/state", "/api/no/such/route?x=1", "/ui/x.css"}) {
    const THttpResult r = testing::HttpRequest(server.port(), "OPTIONS", target);
    EXPECT_EQ(r.status, 204) << target;
    EXPECT_FALSE(r.HasHeader("Access-Control-Allow-Origin"));
    EXPECT_EQ(r.Header("Access-Control-Allow-Methods"), "GET, POST, PUT, DELETE, OPTIONS");
    EXPECT_EQ(r.Header("Access-Control-Allow-Headers"), "Content-Type, X-Zalefi-Body-Token");
    EXPECT_EQ(r.headers.size(), 2u) << r.raw;
    EXPECT_TRUE(r.body.empty());
  }
}

TEST(ApiDispatch, UnknownRoutesAnswerTheNotAvailableEnvelope) {
  TTestServer server;
  // Method and path must match exactly, in case and in length: a closing slash is enough to miss.
  // The last entry names a file by its place on disk, which is not the address it is served under.
  const std::pair<std::string, std::string> requests[] = {
      {"GET", "/api/nope"},   {"POST", "/api/state"},     {"GET", "/API/STATE"},
      {"GET", "/api/state/"}, {"get", "/"},               {"DELETE", "/index.html"},
      {"GET", "/index.htm"},  {"GET", "/ui/fontawesome.ttf"},
  };
  for (const auto& [method, target] : requests) {
    const THttpResult r = testing::HttpRequest(server.port(), method, target);
    EXPECT_EQ(r.status, 404) << method << " " << target;
    EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
    ExpectLaundryHeaders(r);
    EXPECT_EQ(r.body, kNotAvailable);
  }
}

TEST(ApiDispatch, StaticFilesAreServedUnchangedAndMissingOnesAnswerNotFound) {
  TTestServer server;
  // No file has been written yet. An address that has a route but no file gets this short answer
  // instead of the JSON envelope, and gets it without a Connection header.
  for (const std::string target : {"/", "/index.html", "/fontawesome.ttf", "/fonts/fontawesome.ttf"}) {
    const THttpResult r = server.Get(target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.Header("Content-Type"), "text/html");
    EXPECT_FALSE(r.HasHeader("Connection"));
    EXPECT_EQ(r.body, "Not found\r\n");
  }

  const std::string page = "<html>\nentry\n</html>";  // LF only: must stay as it is
  // The length is passed because the text begins with a zero byte, where the one-argument
  // constructor would stop. The CR, LF and 0xff bytes would show a line-break or character
  // conversion.
  const std::string font("\0\1\r\n\xff ttf", 8);
  server.WriteFile("ui/index.html", page);
  server.WriteFile("ui/fontawesome.ttf", font);
  for (const std::string target : {"/", "/index.html", "/?cache=1"}) {
    const THttpResult r = server.Get(target);
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_EQ(r.Header("Content-Type"), "text/html; charset=utf-8");
    ExpectLaundryHeaders(r);
    EXPECT_EQ(r.body, page);
  }
  for (const std::string target : {"/fontawesome.ttf", "/fonts/fontawesome.ttf"}) {
    const THttpResult r = server.Get(target);
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_EQ(r.Header("Content-Type"), "font/ttf");
    ExpectLaundryHeaders(r, "public, max-age=86400");
    EXPECT_EQ(r.body, font);
  }
  // An empty path is the entry page.
  const http::THttpResponse direct = server.api().HandleRequest({"GET", "", "", ""});
  EXPECT_EQ(direct.status, 200);
  EXPECT_EQ(direct.body, page);
}

TEST(ApiDispatch, ScreenFilesComeOnlyFromTheirTwoFoldersByPlainName) {
  TTestServer server;
  server.WriteFile("ui/suite/alerts.js", "let a = 1;\n");
  server.WriteFile("ui/vendor/qr.js", "qr();");
  // The bait lies one level above the two folders: if one of the targets below got out of its
  // folder, its body would be this text.
  server.WriteFile("ui/index.html", "secret?");
  const THttpResult js = server.Get("/suite/alerts.js");
  EXPECT_EQ(js.status, 200);
  EXPECT_EQ(js.Header("Content-Type"), "application/javascript; charset=utf-8");
  EXPECT_EQ(js.body, "let a = 1;\n");
  EXPECT_EQ(server.Get("/vendor/qr.js").body, "qr();");
  EXPECT_EQ(server.Get("/suite/missing.js").status, 404);
  for (const std::string target : {"/suite/../index.html", "/suite/%2e%2e/index.html", "/suite/",
                                   "/vendor/.hidden", "/suite/a/b.js", "/suite/..", "/suite\\x"}) {
    EXPECT_NE(server.Get(target).body, "secret?") << target;
  }
  // ScreenAssetFile judges the name alone: the second file was never written, yet its path
  // relative to ui is returned, while a name that climbs out gives nothing.
  EXPECT_FALSE(http::ScreenAssetFile("/suite/../index.html"));
  EXPECT_EQ(http::ScreenAssetFile("/vendor/qrcode-generator.js"), "vendor/qrcode-generator.js");
}

TEST(ApiDispatch, HeadAnswersCarryHeadersButNoBody) {
  TTestServer server;
  server.WriteFile("ui/index.html", "<html>entry</html>");
  // HEAD is no route of its own: the answer is the one any other method gets,
  // here the not-available envelope, but only its headers go out.
  const THttpResult r = testing::HttpRequest(server.port(), "HEAD", "/api/state");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(r.Header("Content-Length"), std::to_string(kNotAvailable.size()));
  EXPECT_TRUE(r.body.empty()) << r.raw;
  ASSERT_GE(r.raw.size(), 4u);
  EXPECT_EQ(r.raw.substr(r.raw.size() - 4), "\r\n\r\n");
  // A following request is served as usual.
  EXPECT_EQ(server.Get("/").body, "<html>entry</html>");
}

TEST(ApiDispatch, AFailingRouteAnswers500AndTheNextRequestIsServed) {
  TTestServer server;
  // The lambda takes the place of the laundry router. A nullopt from it means that it has no such
  // route, and the caller turns that into the not-available envelope, as the last request of this
  // test shows.
  server.api().SetLaundryRouter(
      [](udb::TLaundryDB& store,
         const http::THttpRequest& request) -> std::optional<http::THttpResponse> {
        if (request.path == "/api/store-fails") store.Query("SELECT * FROM no_such_table;");
        if (request.path == "/api/throws") throw std::runtime_error("bad \"value\"\nhere");
        if (request.path == "/api/ok") return http::SendJson(200, "{\"ok\":true}");
        return std::nullopt;
      });

  const THttpResult store_failure = server.Get("/api/store-fails");
  EXPECT_EQ(store_failure.status, 500);
  EXPECT_EQ(store_failure.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_NE(store_failure.body.find("no such table: no_such_table"), std::string::npos)
      << store_failure.body;
  EXPECT_EQ(store_failure.body.rfind("{\"ok\":false,\"error\":\"", 0), 0u);

  const THttpResult thrown = server.Get("/api/throws");
  EXPECT_EQ(thrown.status, 500);
  EXPECT_EQ(thrown.body, "{\"ok\":false,\"error\":\"bad \\\"value\\\"\\nhere\"}\r\n");

  // The lock was released on the error paths.
  const THttpResult ok = server.Get("/api/ok");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "{\"ok\":true}\r\n");
  EXPECT_EQ(server.Get("/api/other").body, kNotAvailable);
}

TEST(ApiDispatch, LaundryRoutesRunOneAtATime) {
  TTestServer server;
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  server.api().SetLaundryRouter([&](udb::TLaundryDB&, const http::THttpRequest&) {
    const int now = ++inside;
    int seen = most.load();
    // Raises most to now without a lock. A failed exchange loads the current value into seen, so
    // the loop ends as soon as another thread has stored the same or a higher count: with now 2
    // and most 1 it stores 2, with most already 3 it stops.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    // Keeps the request inside long enough for the other three to come in, if the lock let them.
    std::this_thread::sleep_for(40ms);
    --inside;
    return std::optional<http::THttpResponse>(http::SendJson(200, "{\"ok\":true}"));
  });
  std::vector<std::thread> clients;
  std::atomic<int> answered{0};
  for (int i = 0; i < 4; ++i) {
    clients.emplace_back([&] {
      if (server.Post("/api/order", "{}").status == 200) ++answered;
    });
  }
  for (auto& c : clients) c.join();
  // Needed beside the check of most: with requests lost on the way, most could be 1 without any
  // overlap having been possible.
  EXPECT_EQ(answered, 4);
  EXPECT_EQ(most, 1);
}

TEST(ApiDispatch, DownloadsSendTextAsCrLfLinesAndNameTheFile) {
  TTestServer server;
  server.api().SetLaundryRouter([](udb::TLaundryDB&, const http::THttpRequest& request) {
    const std::string name = request.query == "evil" ? "x.csv\r\nSet-Cookie: a=b" : "report.csv";
    return std::optional<http::THttpResponse>(
        http::SendDownload(200, "text/csv", "a,b\n1,2\r3,4", name));
  });
  const THttpResult r = server.Get("/api/export/csv");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "text/csv");
  EXPECT_EQ(r.Header("Content-Disposition"), "attachment; filename=\"report.csv\"");
  ExpectLaundryHeaders(r);
  EXPECT_EQ(r.body, "a,b\r\n1,2\r\n3,4\r\n");

  const THttpResult evil = server.Get("/api/export/csv?evil");
  EXPECT_EQ(evil.status, 200);
  EXPECT_FALSE(evil.HasHeader("Set-Cookie")) << evil.raw;
  // CR and LF are replaced one for one, hence two underscores; a quote, which would end the quoted
  // file name early, is replaced in the same way below.
  EXPECT_EQ(evil.Header("Content-Disposition"), "attachment; filename=\"x.csv__Set-Cookie: a=b\"");
  EXPECT_EQ(http::SendDownload(200, "text/csv", "", "a\"b.csv").headers.back().second,
            "attachment; filename=\"a_b.csv\"");
}

// ---- listener -----------------------------------------------------------------

TEST(ApiListener, BusyPreferredPortMovesToTheNextOne) {
  TTempDir dir;
  udb::TLaundryDB store(dir.file("data/laundry_pos.sqlite3"));
  const std::uint16_t preferred = testing::FindFreePort();
  TPortBlocker blocker(preferred);
  ASSERT_TRUE(blocker.ok());

  TLaundryApiThread api(store, dir.path().string(), preferred);
  EXPECT_EQ(api.ApplicationFolder(), dir.path().string() + "/");
  api.Start();
  ASSERT_TRUE(testing::WaitUntilListening(api));
  // Not compared with preferred + 1, because that port may be in use by some other program as
  // well.
  EXPECT_GT(api.CurrentPort(), preferred);
  EXPECT_EQ(api.Manager().Port.load(), api.CurrentPort());
  EXPECT_EQ(HttpGet(api.CurrentPort(), "/api/nope").body, kNotAvailable);
}

TEST(ApiListener, PortZeroReportsThePortTheSystemChose) {
  TTempDir dir;
  udb::TLaundryDB store(dir.file("data/laundry_pos.sqlite3"));
  TLaundryApiThread api(store, dir.path().string() + "/", 0);
  api.Start();
  ASSERT_TRUE(testing::WaitUntilListening(api));
  EXPECT_NE(api.CurrentPort(), 0);
  EXPECT_EQ(api.Manager().Port.load(), api.CurrentPort());
  EXPECT_EQ(HttpGet(api.CurrentPort(), "/api/nope").body, kNotAvailable);
}

TEST(ApiListener, SixteenBusyPortsLeaveTheServerWithoutListener) {
  TTempDir dir;
  udb::TLaundryDB store(dir.file("data/laundry_pos.sqlite3"));
  std::vector<std::unique_ptr<TPortBlocker>> blockers;
  std::uint16_t base = 0;
  // The sixteen ports must be free side by side, so one that is taken spoils the run: the loop
  // starts over with a new base, up to 50 times, and clear() first gives back the ports of the
  // failed run.
  for (int tries = 0; tries < 50 && blockers.size() < 16; ++tries) {
    blockers.clear();
    // Lies between 20000 and 49999, so base + 16 stays within 16 bits.
    base = static_cast<std::uint16_t>(20000 + (testing::FindFreePort() % 30000));
    for (int i = 0; i < 16; ++i) {
      auto blocker = std::make_unique<TPortBlocker>(static_cast<std::uint16_t>(base + i));
      if (!blocker->ok()) break;
      blockers.push_back(std::move(blocker));
    }
  }
  ASSERT_EQ(blockers.size(), 16u) << "no run of sixteen free ports found";

  TLaundryApiThread api(store, dir.path().string(), base);
  api.Start();
  api.WaitFor();  // the run ends by itself
  EXPECT_FALSE(api.IsListening());
  // The server tries base to base + 15, and its port number ends one past the last of them; the
  // manager is told this value too, though the server does not listen there.
  EXPECT_EQ(api.CurrentPort(), base + 16);
  EXPECT_EQ(api.Manager().Port.load(), base + 16);
}

TEST(ApiListener, BoundedInputIsRefusedAndTheServerKeepsServing) {
  http::THttpServerLimits limits;
  limits.body_bytes = 1024;
  limits.idle_timeout = 300ms;
  limits.header_timeout = 1s;
  TTestServer server(limits);
  const std::uint16_t port = server.port();
  const std::string head = "POST /api/order HTTP/1.1\r\nHost: x\r\n";

  struct Case {
    const char* name;
    std::string bytes;
    int status;  // 0: closed without an answer
  };
  // Most cases break a size limit, a timeout or the format; one is a proper request followed by
  // 200000 stray bytes. The chunk size 800 is hexadecimal, so 2048 bytes, over the limit of 1024
  // though no Content-Length announced it. When a socket is closed with input unread, TCP may
  // reset the connection and lose the answer, which is what the stray bytes put to the test.
  const Case cases[] = {
      {"body over the limit",
       head + "Content-Length: 4096\r\n\r\n" + std::string(4096, 'x'), 413},
      {"chunked body over the limit",
       head + "Transfer-Encoding: chunked\r\n\r\n800\r\n" + std::string(2048, 'x') + "\r\n0\r\n\r\n",
       413},
      {"header over 16 KiB", head + "X-Big: " + std::string(20000, 'a') + "\r\n\r\n", 431},
      {"request line over 16 KiB", "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n", 431},
      {"garbage", std::string("\x01\x02\xff garbage\r\n\r\n", 15), 400},
      {"bad content length", head + "Content-Length: abc\r\n\r\n", 400},
      {"answer survives unread bytes after the request",
       "GET /api/nope HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + std::string(200000, 'z'), 404},
      {"stalled request line", "GET / HTTP/1.1\r\n", 0},
      {"stalled body", head + "Content-Length: 100\r\n\r\nshort", 0},
  };
  for (const Case& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    const THttpResult r = HttpRaw(port, c.bytes, 8s);
    // Shorter than the 8 s the client would wait, so a connection that the server leaves open
    // fails here even when its status would be 0 as expected.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.raw;
    if (c.status != 0) {
      EXPECT_EQ(r.body.rfind("{\"ok\":false,\"error\":\"", 0), 0u) << c.name;
      EXPECT_EQ(r.Header("Connection"), "close") << c.name;
    }
  }
  // A body at the limit still goes through to the routes.
  // (1024 bytes of "x" are no JSON object, so the order route refuses them.)
  EXPECT_EQ(server.Post("/api/order", std::string(1024, 'x')).body,
            "{\"ok\":false,\"error\":\"Please check the entered details and try again.\"}\r\n");
  EXPECT_EQ(server.Get("/api/nope").body, kNotAvailable);
}

TEST(ApiListener, StopWaitsForTheAnswerInProgress) {
  TTestServer server;
  std::atomic<bool> entered{false};
  server.api().SetLaundryRouter([&](udb::TLaundryDB&, const http::THttpRequest&) {
    entered = true;
    std::this_thread::sleep_for(300ms);
    return std::optional<http::THttpResponse>(http::SendJson(200, "{\"ok\":true}"));
  });
  THttpResult slow;
  // Get blocks until the answer is there, so it needs its own thread; slow is read only after the
  // join, when that thread can no longer write to it.
  std::thread client([&] { slow = server.Get("/api/slow"); });
  while (!entered) std::this_thread::sleep_for(2ms);
  server.api().StopServer();
  EXPECT_FALSE(server.api().IsListening());
  client.join();
  EXPECT_EQ(slow.status, 200);
  EXPECT_EQ(slow.body, "{\"ok\":true}\r\n");
  EXPECT_EQ(HttpGet(server.port(), "/api/nope").status, 0);  // nobody listens any more
}

// ---- the process ---------------------------------------------------------------

struct TChild {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};

// Starts the binary with its stdout and stderr on pipes, whose read ends the caller gets and must
// close. The child inherits this process's environment without its ZALEFI_ variables, so such
// settings on the machine running the tests cannot reach it, and with env_overrides added.
TChild SpawnProgram(const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env_overrides) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool overridden = entry.rfind("ZALEFI_", 0) == 0;
    // The "=" keeps a longer name that begins alike: an override of HOME drops HOME=/x but not
    // HOMEPAGE=/x. Dropping the old entry matters because with two of one name the child could
    // read either.
    for (const auto& [name, value] : env_overrides) overridden |= entry.rfind(name + "=", 0) == 0;
    if (!overridden) env.push_back(entry);
  }
  for (const auto& [name, value] : env_overrides) env.push_back(name + "=" + value);

  std::vector<char*> argv{const_cast<char*>(ZALEFI_BINARY_PATH)};
  // The arrays hold pointers into args and env, so neither may change between here and the spawn.
  // Both arrays must end with a null pointer, as posix_spawn takes no count.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  int err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  TChild child;
  const int rc = posix_spawn(&child.pid, ZALEFI_BINARY_PATH, &actions, nullptr, argv.data(),
                             envp.data());
  // After this the parent closes its own copies of the write ends. While one of them stayed open,
  // ReadLine would not see the end of the stream when the child is gone, only its timeout.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  child.out = out[0];
  child.err = err[0];
  if (rc != 0) throw std::runtime_error("posix_spawn failed");
  return child;
}

// Reads until the first line ends, the stream closes, or the time is up.
std::string ReadLine(int fd, std::chrono::milliseconds timeout) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (line.find('\n') == std::string::npos) {
    // Worked out anew on every turn, so the timeout covers the whole line and not the wait for
    // each byte.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char c;
    // Reading one byte at a time leaves what follows the line in the pipe for the next call. At
    // the end of the stream read gives 0, and the text so far is returned without a line break.
    if (::read(fd, &c, 1) != 1) break;
    line += c;
  }
  return line;
}

// The exit status, or -1 when the child had to be killed.
int WaitForExit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
  // A child ended by a signal has no exit status and gives -1 too, so a crash cannot pass for
  // status 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HeadlessProcess, ServesAndCheckpointsTheDatabaseOnSigterm) {
  TTempDir home;
  std::filesystem::create_directories(home.path() / "ui");
  // The temporary stream is closed at the end of the statement, so the page is complete on disk
  // before the program starts.
  std::ofstream(home.path() / "ui" / "index.html") << "<html>shop</html>";
  const std::uint16_t port = testing::FindFreePort();

  TChild child = SpawnProgram({"--headless"}, {{"ZALEFI_HOME", home.path().string()},
                                               {"ZALEFI_PORT", std::to_string(port)}});
  const std::string line = ReadLine(child.out, 30s);
  const std::string prefix = "[ZalefiCode] Local engine listening at http://127.0.0.1:";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << "got: " << line;
  // stoi stops at the first character that is no digit: 8080/ gives 8080. Rebuilding the whole
  // line from the number then shows that nothing else was on it.
  const auto served = static_cast<std::uint16_t>(std::stoi(line.substr(prefix.size())));
  EXPECT_EQ(line, prefix + std::to_string(served) + "/\n");
  // Greater when another program took the port after FindFreePort and the server moved on to a
  // later one.
  EXPECT_GE(served, port);

  EXPECT_EQ(HttpGet(served, "/api/nope").body, kNotAvailable);
  const THttpResult entry = HttpGet(served, "/");
  EXPECT_EQ(entry.status, 200);
  EXPECT_EQ(entry.body, "<html>shop</html>");

  ::kill(child.pid, SIGTERM);
  EXPECT_EQ(WaitForExit(child.pid, 30s), 0);
  ::close(child.out);
  ::close(child.err);
  const auto db = home.path() / "data" / "laundry_pos.sqlite3";
  EXPECT_TRUE(std::filesystem::exists(db));
  const auto wal = home.path() / "data" / "laundry_pos.sqlite3-wal";
  // SQLite may delete the write-ahead log on closing or leave it truncated. A log that still has
  // content would mean that the checkpoint did not complete.
  if (std::filesystem::exists(wal)) {
    EXPECT_EQ(std::filesystem::file_size(wal), 0u);
  }
}

// Other users of the machine can read nothing the program writes: what it
// creates is the owner's alone whatever umask it was started with, and what
// was left readable before (an older version, a copied folder) is mended at
// start; an executable stays executable for its owner.
TEST(HeadlessProcess, EverythingItWritesIsTheOwnersOnly) {
  namespace fs = std::filesystem;
  TTempDir home;
  const fs::path root = home.path();
  fs::create_directories(root / "data");
  fs::create_directories(root / "updates");
  std::ofstream(root / "data" / "zalefi_business.json") << "{}";
  std::ofstream(root / "updates" / "new-version.bin") << "#!/bin/sh\n";
  fs::permissions(root / "data", fs::perms(0755));
  fs::permissions(root / "data" / "zalefi_business.json", fs::perms(0644));
  fs::permissions(root / "updates" / "new-version.bin", fs::perms(0755));

  // The child inherits the umask in force when it is spawned. 022 would typically make new files
  // 0644 and folders 0755, readable to everyone, unless the program itself narrows them; the
  // test's own value is put back right after.
  const mode_t before = ::umask(022);
  TChild child = SpawnProgram({"--headless"}, {{"ZALEFI_HOME", root.string()},
                                               {"ZALEFI_PORT", std::to_string(testing::FindFreePort())}});
  ::umask(before);
  const std::string line = ReadLine(child.out, 30s);
  const std::string prefix = "[ZalefiCode] Local engine listening at http://127.0.0.1:";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << "got: " << line;
  const auto port = static_cast<std::uint16_t>(std::stoi(line.substr(prefix.size())));
  EXPECT_EQ(testing::HttpPost(port, "/api/order",
                              R"({"customer_name":"Achieng","service_name":"Wash","unit_price":300})")
                .status,
            200);
  const THttpResult backup =
      testing::HttpPost(port, "/api/zalefi/backup/run-now", R"({"passphrase":"shop pass"})");
  EXPECT_EQ(backup.status, 200) << backup.body;

  // Names met on the walk; without them, folders that were empty would pass the mode checks
  // unnoticed.
  std::vector<std::string> checked;
  for (const char* folder : {"data", "updates", "backups"}) {
    EXPECT_EQ(fs::status(root / folder).permissions() & fs::perms::all, fs::perms(0700)) << folder;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const fs::perms mode = entry.symlink_status().permissions() & fs::perms::all;
      // 077 covers the bits of group and others: 0600 & 077 is 0, while 0644 & 077 is 044 and
      // fails.
      EXPECT_EQ(mode & fs::perms(077), fs::perms::none) << entry.path();
      checked.push_back(entry.path().filename().string());
    }
  }
  const auto has = [&](const std::string& name) {
    return std::find(checked.begin(), checked.end(), name) != checked.end();
  };
  EXPECT_TRUE(has("laundry_pos.sqlite3"));
  // The log exists while the program has the database open, which is why the walk comes before
  // SIGTERM.
  EXPECT_TRUE(has("laundry_pos.sqlite3-wal"));
  EXPECT_TRUE(has("zalefi_backup_config.json"));
  EXPECT_EQ(fs::status(root / "updates" / "new-version.bin").permissions() & fs::perms::all,
            fs::perms(0700));

  ::kill(child.pid, SIGTERM);
  EXPECT_EQ(WaitForExit(child.pid, 30s), 0);
  ::close(child.out);
  ::close(child.err);
}

// A stage move and the message it decides are one transaction: killed the
// moment after the answer, the program leaves both in the store or neither.
TEST(HeadlessProcess, AReadyMoveAndItsMessageSurviveAKillRightAfterTheAnswer) {
  TTempDir home;
  TChild child = SpawnProgram({"--headless"}, {{"ZALEFI_HOME", home.path().string()},
                                               {"ZALEFI_PORT", std::to_string(testing::FindFreePort())}});
  const std::string line = ReadLine(child.out, 30s);
  const std::string prefix = "[ZalefiCode] Local engine listening at http://127.0.0.1:";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << "got: " << line;
  const auto port = static_cast<std::uint16_t>(std::stoi(line.substr(prefix.size())));

  ASSERT_EQ(HttpPost(port, "/api/messages/settings", R"({"ready_messages":"on"})").status, 200);
  const THttpResult created = HttpPost(
      port, "/api/order",
      R"({"customer_name":"Amina","customer_phone":"0712345678","service_name":"Wash","unit_price":300})");
  ASSERT_EQ(created.status, 200) << created.body;
  const int id = nlohmann::json::parse(created.body)["order"]["id"];
  const THttpResult moved =
      HttpPost(port, "/api/order-status", R"({"id":)" + std::to_string(id) + R"(,"status":"Ready"})");
  ::kill(child.pid, SIGKILL);
  // Checked only after the kill, so that nothing stands between the answer and the signal. The
  // child is then waited for, since the database is opened next and the killed program must be
  // gone by then.
  ASSERT_EQ(moved.status, 200) << moved.body;
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  ::close(child.out);
  ::close(child.err);

  udb::TLaundryDB store((home.path() / "data" / "laundry_pos.sqlite3").string());
  udb::TOrderRecord order;
  ASSERT_TRUE(store.GetOrderById(id, order));
  EXPECT_EQ(order.status, "Ready");
  const auto messages = udb::ListTicketMessages(store, id);
  ASSERT_EQ(messages.size(), 1u);
  // The key starts with the order's id; for order 7 it would be 7:ready:1.
  EXPECT_EQ(messages[0].idempotency_key, std::to_string(id) + ":ready:1");
}

TEST(HeadlessProcess, UnopenableDatabaseEndsWithOneLineAndStatusOne) {
  TTempDir home;
  std::ofstream(home.path() / "plain-file") << "x";
  // A path below a plain file can be neither opened nor created, whatever rights the user has.
  const std::string db_path = (home.path() / "plain-file" / "shop.db").string();
  TChild child = SpawnProgram({"--headless"}, {{"ZALEFI_HOME", home.path().string()},
                                               {"ZALEFI_DB_PATH", db_path},
                                               {"ZALEFI_PORT", std::to_string(testing::FindFreePort())}});
  // Waiting before reading works because a pipe keeps what was written after the writer is gone.
  // The second read of err then meets the end of the stream and returns an empty text at once
  // instead of using its 100 ms.
  EXPECT_EQ(WaitForExit(child.pid, 30s), 1);
  const std::string message = ReadLine(child.err, 1s);
  EXPECT_NE(message.find(db_path), std::string::npos) << message;
  EXPECT_EQ(ReadLine(child.err, 100ms), "");  // nothing after the one line
  EXPECT_EQ(ReadLine(child.out, 100ms), "");
  ::close(child.out);
  ::close(child.err);
}

}  // namespace
}  // namespace zalefi::app
