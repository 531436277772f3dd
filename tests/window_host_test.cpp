/*
 * Checks the window host from its pure rules up to the running program. The first tests call
 * functions directly; the middle ones replace the outside world with a loopback listener, a fake
 * web-view library, a recording xdg-open and a pseudo-terminal. The last ones copy the program
 * into a temporary folder, start it with a controlled environment and watch its windows, exit
 * status and database. Helpers build on one another: ChildEnvironment and Spawn feed RunCapture
 * and SpawnLogged, and ExitWithin and WaitForExit collect the children. Environment variables are
 * shared by the whole process, so tests that change them do so through TEnvGuard.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/app_config.h"
#include "host/window_host.h"
#include "tests/support/http_client.h"
#include "tests/support/temp_dir.h"

// POSIX leaves it to the program to declare this variable; ChildEnvironment walks it.
extern char** environ;

namespace zalefi::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zalefi::testing::TTempDir;

// A file that cannot be opened reads as an empty string, so WaitForContent can start polling
// before the file exists.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The temporary stream is destroyed at the end of this statement, so the text is flushed and the
  // file closed before the caller goes on.
  std::ofstream(path, std::ios::binary) << text;
}

// Polls until the file holds the text (written by a process we do not wait
// for); returns what it last held.
std::string WaitForContent(const fs::path& path, const std::string& expected,
                           std::chrono::milliseconds timeout) {
  // The steady clock keeps the timeout right even if the system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string text = ReadFile(path);
  while (text != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    text = ReadFile(path);
  }
  return text;
}

// Sets (or removes) environment variables for one test and puts them back.
class TEnvGuard {
 public:
  void Set(const std::string& name, const std::optional<std::string>& value) {
    // The old value is saved on the first call for a name only. A test that sets the same variable
    // to "1", then "0", then "2" still gets back what was there before the test, not "0".
    if (saved_.find(name) == saved_.end()) saved_[name] = EnvValue(name.c_str());
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  ~TEnvGuard() {
    // An empty optional means that the variable did not exist before, so it is removed instead of
    // being set to an empty string.
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// A stand-in for xdg-open that records how it was called: for each call the
// number of arguments, then each argument on its own line (one append per call).
fs::path InstallRecordingXdgOpen(const fs::path& folder) {
  const fs::path bin = folder / "bin";
  const fs::path record = folder / "xdg-open.args";
  // The shell replaces $$ with its process number, so two calls running at once write separate
  // part files. The part path stands in double quotes in the script for that reason; single quotes
  // would keep $$ as it is.
  const std::string part = record.string() + ".$$";
  // The arguments are collected in the part file first and then appended with one cat, so a reader
  // polling the record is unlikely to meet half a call. One call with a single address adds "1", a
  // newline, the address and a newline.
  WriteFile(bin / "xdg-open", "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \"" +
                                  part + "\" && cat \"" + part + "\" >> '" + record.string() +
                                  "' && rm \"" + part + "\"\n");
  // Without the execute permission a PATH search would pass over this script and could start the
  // real xdg-open.
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  return record;
}

// ---- pure rules ---------------------------------------------------------------

TEST(PortFromUrl, ReadsThePortAfterTheSchemeOrGivesTheDefault) {
  struct Case {
    const char* address;
    std::uint16_t expected;
  };
  // Out-of-range ports must give the default and not wrap round: 65536 cut to 16 bits would be 0,
  // and 70000 would be 4464. Port 0 counts as no port, and a colon further along in the path or
  // query is not taken for the port separator.
  const Case cases[] = {
      {"http://127.0.0.1:19026/", 19026},
      {"http://127.0.0.1:8080/api/state?x=1:2", 8080},  // a path after the port
      {"127.0.0.1:8081", 8081},                          // no scheme
      {"http://127.0.0.1: 8082 /", 8082},                // blanks are trimmed
      {"http://127.0.0.1:65535", 65535},
      {"http://127.0.0.1/", 19000},  // no port
      {"http://127.0.0.1", 19000},
      {"http://127.0.0.1:/", 19000},
      {"http://127.0.0.1:0/", 19000},
      {"http://127.0.0.1:65536/", 19000},
      {"http://127.0.0.1:70000/", 19000},
      {"http://127.0.0.1:-8080/", 19000},
      {"http://127.0.0.1:80a/", 19000},
      {"http://127.0.0.1:99999999999999999999/", 19000},
      {"", 19000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PortFromUrl(c.address, 19000), c.expected) << c.address;
  }
  // A second default shows that the fallback comes from the argument and is not a fixed 19000.
  EXPECT_EQ(PortFromUrl("http://shop/", 4242), 4242);
}

TEST(IsHeadless, SwitchesAreTrimmedAndCaseFreeButTheVariableMustBeExactlyOne) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> variable;
    bool expected;
  };
  // Switches must match as a whole, so "--headless=1" and "-headless" do not count. Each row sets
  // either the arguments or the variable, except the last, where neither asks for headless mode.
  const Case cases[] = {
      {{"--HEADLESS"}, std::nullopt, true},
      {{"  --Headless-Server\t"}, std::nullopt, true},
      {{"shop.db", "--server-only"}, std::nullopt, true},
      {{"--headless=1"}, std::nullopt, false},
      {{"-headless"}, std::nullopt, false},
      {{}, std::nullopt, false},
      {{}, "1", true},
      {{}, "1 ", false},  // not trimmed
      {{}, " 1", false},
      {{}, "true", false},
      {{}, "", false},
      {{"--version"}, "0", false},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    // The brackets in the message make blanks visible, which is what sets "1 " apart from "1".
    EXPECT_EQ(IsHeadless(c.args, c.variable), c.expected)
        << shown << " variable=" << (c.variable ? "[" + *c.variable + "]" : "<unset>");
  }
}

TEST(InfoSwitches, VersionAndHelpAnswerWithoutStarting) {
  std::ostringstream version;
  EXPECT_TRUE(HandleInfoSwitch({"--version"}, version));
  EXPECT_EQ(version.str(), "1.2.0\n");

  std::ostringstream help;
  // Help is found despite blanks and capitals, like the headless switches. The loop below checks
  // that the text names the switches and variables without fixing its wording.
  EXPECT_TRUE(HandleInfoSwitch({" --HELP "}, help));
  for (const char* word : {"--headless", "--headless-server", "--server-only", "--version",
                           "ZALEFI_DB_PATH", "ZALEFI_PORT", "ZALEFI_HEADLESS", "ZALEFI_HOME"}) {
    EXPECT_NE(help.str().find(word), std::string::npos) << word;
  }

  std::ostringstream nothing;
  // A switch that is not an information request must return false and print nothing, since the
  // caller then goes on to start the program.
  EXPECT_FALSE(HandleInfoSwitch({"--headless"}, nothing));
  EXPECT_EQ(nothing.str(), "");
}

TEST(ControllerText, TitleAndMessageCarryTheAddress) {
  EXPECT_EQ(ControllerWindowTitle("Shop"), "Shop \u2014 Engine Running");
  EXPECT_EQ(ControllerMessage("Shop", "http://127.0.0.1:19026/"),
            "Shop local database engine is active at http://127.0.0.1:19026/\n"
            "Keep this window open while working, or install Microsoft Edge WebView2 Runtime "
            "for native single-window mode.");
}

// ---- readiness probe ------------------------------------------------------------

class TListener {
 public:
  // Listens on the loopback port (0: any free port); port() is 0 when binding failed.
  explicit TListener(std::uint16_t port) {
    // Close-on-exec keeps the socket out of programs started by other tests; an inherited copy
    // would hold the port open after the destructor has closed this one.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // With port 0 the kernel picks the number, so getsockname has to read it back after bind. The
    // listen backlog is enough for a client to connect, which is why nothing here ever calls
    // accept.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~TListener() { ::close(fd_); }
  // A copy would close the same descriptor twice, and the second close could hit an unrelated one
  // that had reused the number.
  TListener(const TListener&) = delete;
  TListener& operator=(const TListener&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A port whose next 15 ports are closed too (checked, not guaranteed to stay
// so). Taken below the range the kernel hands out for bind(0) and outgoing
// connections, so that servers of tests running beside this one do not land
// in it while the probe runs.
std::uint16_t ClosedPortRun() {
  std::mt19937 pick(std::random_device{}());
  // The upper limit leaves room for the whole run: the highest port probed is 32000 - kProbeWidth
  // + kProbeWidth - 1 = 31999.
  std::uniform_int_distribution<int> base_of(20000, 32000 - kProbeWidth);
  for (int attempt = 0; attempt < 50; ++attempt) {
    const auto base = static_cast<std::uint16_t>(base_of(pick));
    bool all_closed = true;
    // The condition on all_closed ends the scan at the first open port, and a new random base is
    // tried.
    for (int offset = 0; offset < kProbeWidth && all_closed; ++offset) {
      all_closed = !IsPortOpen(static_cast<std::uint16_t>(base + offset));
    }
    if (all_closed) return base;
  }
  // Zero means that 50 tries found no free run; the callers assert on it before using the port.
  return 0;
}

TEST(WaitForServer, FindsTheServerOnALaterPortAndCorrectsTheAddress) {
  const std::uint16_t base = ClosedPortRun();
  ASSERT_NE(base, 0);
  // An offset of 3 puts the server inside the probed run but not on the named port, so success
  // proves that later ports are searched.
  TListener server(static_cast<std::uint16_t>(base + 3));
  ASSERT_NE(server.port(), 0);
  EXPECT_TRUE(IsPortOpen(server.port()));

  const std::string named = "http://localhost:" + std::to_string(base) + "/shop";
  EXPECT_EQ(WaitForServer(named, 2000), "http://127.0.0.1:" + std::to_string(base + 3) + "/");
}

TEST(WaitForServer, GivesUpWithTheAddressUnchangedAfterTheTimeout) {
  const std::uint16_t base = ClosedPortRun();
  ASSERT_NE(base, 0);
  EXPECT_FALSE(IsPortOpen(base));
  const std::string named = "http://localhost:" + std::to_string(base) + "/shop";
  const auto started = std::chrono::steady_clock::now();
  // On failure the text comes back exactly as given, with localhost and /shop kept, so a caller
  // can compare it with its input.
  EXPECT_EQ(WaitForServer(named, 200), named);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);  // it did wait, in 40 ms pauses
  // A timeout of zero must return as well, with the same unchanged address.
  EXPECT_EQ(WaitForServer(named, 0), named);
}

// ---- icons ----------------------------------------------------------------------

TEST(FindAppIcon, FollowsTheLookupOrder) {
  TTempDir dir;
  const fs::path folder = dir.path();
  // The expected paths rely on the trailing slash, because the lookup receives the folder as a
  // plain string prefix.
  const std::string base = folder.string() + "/";
  EXPECT_EQ(FindAppIcon(base), "");

  // The steps below add files of rising priority and leave the earlier ones in place. Each
  // expectation therefore shows that the new file beats all those before it, and the order of the
  // steps must not change.
  fs::create_directories(folder / "ui" / "decoy.ico");  // a folder, not an icon
  WriteFile(folder / "ui" / "notes.txt", "x");
  EXPECT_EQ(FindAppIcon(base), "");

  WriteFile(folder / "ui" / "shop.png", "png");
  EXPECT_EQ(FindAppIcon(base), (folder / "ui" / "shop.png").string());
  WriteFile(folder / "ui" / "zz.ico", "ico");  // .ico before .png
  EXPECT_EQ(FindAppIcon(base), (folder / "ui" / "zz.ico").string());

  WriteFile(folder / "logo.png", "png");  // the folder itself before its ui folder
  EXPECT_EQ(FindAppIcon(base), (folder / "logo.png").string());
  // Written before a.ico so that creation order cannot explain the result; the choice goes by
  // name, and both beat logo.png as .ico files.
  WriteFile(folder / "b.ICO", "ico");
  WriteFile(folder / "a.ico", "ico");  // first by name
  EXPECT_EQ(FindAppIcon(base), (folder / "a.ico").string());

  // The fixed name app-icon in the ui folder goes before whatever the folder scan finds, even as a
  // .png against a.ico in the folder itself.
  WriteFile(folder / "ui" / "app-icon.png", "png");
  EXPECT_EQ(FindAppIcon(base), (folder / "ui" / "app-icon.png").string());
  WriteFile(folder / "ui" / "app-icon.ico", "ico");
  EXPECT_EQ(FindAppIcon(base), (folder / "ui" / "app-icon.ico").string());
}

// ---- web-view library -------------------------------------------------------------

TEST(WebViewLibrary, LookedForInTheApplicationFolderThenBesideTheExecutable) {
  EXPECT_EQ(WebViewLibraryCandidates("/shop/", "/opt/zalefi/"),
            (std::vector<std::string>{"/shop/libzalefi_webview.so",
                                      "/opt/zalefi/libzalefi_webview.so"}));
  // When both folders are the same, the path is listed once and not tried twice.
  EXPECT_EQ(WebViewLibraryCandidates("/opt/zalefi/", "/opt/zalefi/"),
            (std::vector<std::string>{"/opt/zalefi/libzalefi_webview.so"}));
}

TEST(WebViewLibrary, CalledWithTheContractArgumentsAndOnlyOneMeansShown) {
  TTempDir dir;
  const std::string app_folder = dir.path().string() + "/";
  // The fake library writes its arguments to the record file and returns the number given in
  // ZALEFI_FAKE_WEBVIEW_RESULT, so both directions of the call can be checked without a real
  // window.
  fs::copy_file(ZALEFI_FAKE_WEBVIEW_PATH, dir.path() / "libzalefi_webview.so");
  WriteFile(dir.path() / "ui" / "app-icon.png", "png");
  const fs::path record = dir.path() / "webview.args";
  TEnvGuard env;
  env.Set("ZALEFI_HOME", dir.path().string());
  // No X server needs to run at this display: the fake draws nothing, and the host just has to
  // find a display named.
  env.Set("DISPLAY", ":77");
  env.Set("ZALEFI_FAKE_WEBVIEW_RECORD", record.string());

  env.Set("ZALEFI_FAKE_WEBVIEW_RESULT", "1");
  EXPECT_TRUE(RunWebViewHost("Shop \u2014 POS", "http://127.0.0.1:19026/", 1380, 860));
  // The record holds one argument per line: title, address, width, height, application folder and
  // icon path.
  EXPECT_EQ(ReadFile(record), "Shop \u2014 POS\nhttp://127.0.0.1:19026/\n1380\n860\n" +
                                  app_folder + "\n" + app_folder + "ui/app-icon.png\n");

  fs::remove(dir.path() / "ui" / "app-icon.png");
  env.Set("ZALEFI_FAKE_WEBVIEW_RESULT", "0");
  EXPECT_FALSE(RunWebViewHost("Shop", "http://127.0.0.1:19026/", 1380, 860));
  // With the icon gone the last argument is an empty string, which shows as the blank line at the
  // end.
  EXPECT_EQ(ReadFile(record), "Shop\nhttp://127.0.0.1:19026/\n1380\n860\n" + app_folder + "\n\n");
  // A nonzero result is not enough: just 1 means that the window was shown, so 2 is refused like
  // 0.
  env.Set("ZALEFI_FAKE_WEBVIEW_RESULT", "2");
  EXPECT_FALSE(RunWebViewHost("Shop", "http://127.0.0.1:19026/", 1380, 860));

  // Without a display the library is not even called.
  fs::remove(record);
  // Both variables have to go, since either one alone could stand for a usable display. The record
  // was removed above, so its absence proves that this call never reached the library.
  env.Set("DISPLAY", std::nullopt);
  env.Set("WAYLAND_DISPLAY", std::nullopt);
  env.Set("ZALEFI_FAKE_WEBVIEW_RESULT", "1");
  EXPECT_FALSE(RunWebViewHost("Shop", "http://127.0.0.1:19026/", 1380, 860));
  EXPECT_FALSE(fs::exists(record));
}

// ---- browser, headless and terminal controller ---------------------------------------

TEST(OpenInBrowser, StartsXdgOpenWithTheAddressAsOneArgumentAndLeavesNoChild) {
  TTempDir dir;
  const fs::path record = InstallRecordingXdgOpen(dir.path());
  TEnvGuard env;
  // The recording script's folder comes first so that it hides a real xdg-open. The rest of PATH
  // stays because the script itself needs cat and rm.
  env.Set("PATH", (dir.path() / "bin").string() + ":" + EnvValue("PATH").value_or("/usr/bin:/bin"));

  // The blank, ampersand, semicolon and $(id) would be split or run if a shell saw the address. A
  // recorded count of 1 with the text intact shows that it was passed directly.
  const std::string address = "http://127.0.0.1:19026/a b?x=1&y=$(id);z";
  ASSERT_TRUE(OpenInBrowser(address));
  EXPECT_EQ(WaitForContent(record, "1\n" + address + "\n", 10s), "1\n" + address + "\n");
  // waitpid returns -1 for other errors too; ECHILD is the one that says this process has no
  // children left, not even a finished one.
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // nothing left for us to reap
  EXPECT_EQ(errno, ECHILD);

  fs::remove(record);
  EXPECT_FALSE(OpenInBrowser("file:///etc/passwd"));
  EXPECT_FALSE(OpenInBrowser("--help"));
  // A wrongly started xdg-open would run in the background, so it gets time to leave a record
  // before the check for none.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(record));
}

TEST(RunHeadless, PrintsTheBannerThenWaitsForTheStop) {
  ::testing::internal::CaptureStdout();
  int waits = 0;
  RunHeadless("http://127.0.0.1:19031/", [&waits] { ++waits; });
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[ZalefiCode] Local engine listening at http://127.0.0.1:19031/\n");
  // The stop callback is called exactly once, and RunHeadless returns when it does.
  EXPECT_EQ(waits, 1);
}

TEST(TerminalController, EnterReopensTheBrowserAndQQuitsOnATerminal) {
  // The master end plays the keyboard and the other end is the terminal given to the controller.
  // grantpt and unlockpt must come before the terminal end can be opened, and O_NOCTTY keeps it
  // from becoming the controlling terminal of the test run.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  // Four lines are typed ahead: a bare Enter opens the browser, "hello" does nothing, "  Q  " is
  // trimmed, matched without regard to case and quits, and the last Enter stays unread. The count
  // of 1 below follows from that.
  const std::string typed = "\nhello\n  Q  \n\n";
  ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));

  std::ostringstream out;
  int opened = 0;
  RunTerminalController("Shop", "http://127.0.0.1:19026/", terminal, out, [&opened] { ++opened; });
  EXPECT_EQ(opened, 1);  // the Enter after "q" is never read
  EXPECT_NE(out.str().find("Shop \u2014 Engine Running\n" +
                           ControllerMessage("Shop", "http://127.0.0.1:19026/")),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("Opening http://127.0.0.1:19026/"), std::string::npos);
  ::close(terminal);
  ::close(master);
}

TEST(TerminalController, WithoutATerminalOnlyAStopSignalEndsIt) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // The same keys that would quit or open the browser on a terminal are put into a pipe, so
  // reacting to either would show up as an early return or a nonzero count.
  ASSERT_EQ(::write(pipe_fds[1], "q\n\n", 3), 3);  // not a terminal: ignored

  // Blocked before the helper thread starts, so SIGTERM can only reach us
  // through the controller's signal descriptor.
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigset_t previous;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, &previous), 0);
  // The signal is aimed at this very thread; one sent to the whole process could be delivered to
  // another thread that does not block it.
  const pthread_t self = ::pthread_self();
  std::thread stopper([self] {
    std::this_thread::sleep_for(300ms);
    ::pthread_kill(self, SIGTERM);
  });

  std::ostringstream out;
  int opened = 0;
  const auto started = std::chrono::steady_clock::now();
  RunTerminalController("Shop", "http://127.0.0.1:19026/", pipe_fds[0], out,
                        [&opened] { ++opened; });
  // The helper thread starts its 300 ms sleep before the clock is read, so the limit is 250 ms to
  // allow for the time already gone.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
  // Joining comes before the old mask is restored, so the helper has finished sending by then.
  stopper.join();
  EXPECT_EQ(opened, 0);
  EXPECT_NE(out.str().find("SIGTERM"), std::string::npos) << out.str();
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

// ---- the program under Xvfb ---------------------------------------------------------

std::string FindProgram(const std::string& name) {
  std::istringstream folders(EnvValue("PATH").value_or("/usr/bin:/bin"));
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + name;
    // Empty PATH entries are skipped, although a shell would read them as the current folder. An
    // empty result means not found, which the tests use to skip themselves.
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// The current environment without the display and the program's own
// variables, plus the given ones.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    // Names given in extra are left out here and appended below, so the child never sees one name
    // twice with two values. Removing the ZALEFI_ variables keeps settings of the developer's
    // shell from changing the outcome.
    if (name.rfind("ZALEFI_", 0) == 0 || name == "DISPLAY" || name == "WAYLAND_DISPLAY" ||
        extra.count(name) != 0) {
      continue;
    }
    env.push_back(entry);
  }
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  return env;
}

// Starts a program, in folder cwd when given; standard output goes to out_fd
// (or stays ours when -1). Descriptors without close-on-exec are inherited.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            int out_fd = -1, const std::string& cwd = {}) {
  std::vector<char*> argv;
  // The pointers refer to the strings of the caller's vectors, which outlive the call. posix_spawn
  // asks for non-const pointers but does not write through them, hence the cast.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copies, so a descriptor opened with O_CLOEXEC still reaches
  // the child, but only as its standard output and error.
  if (out_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDERR_FILENO);
  }
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  // posix_spawn does not search PATH, so args[0] must be a path, for example one from FindProgram.
  // It returns an error number instead of setting errno, and -1 is passed on as the failure mark.
  const int rc = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Starts the program with its output in folder/program.log, where
// ReadFile(folder / "program.log") finds it after a failure.
pid_t SpawnLogged(const fs::path& program, const std::vector<std::string>& env,
                  const fs::path& folder, const std::string& cwd = {}) {
  const int log = ::open((folder / "program.log").c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // The child holds its own copy of the log descriptor, so ours can be closed straight after the
  // start.
  const pid_t pid = Spawn({program.string()}, env, log, cwd);
  ::close(log);
  return pid;
}

// The exit status (-1 for a signal), or nothing when the process still runs.
std::optional<int> ExitWithin(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  // waitpid gives 0 while the child runs. Once it has ended, this call also reaps it, so the same
  // pid must not be waited for again after a status was returned; after an empty result the child
  // still has to be collected.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The exit status, or -1 when the process had to be killed.
int WaitForExit(pid_t pid, std::chrono::milliseconds timeout) {
  // A result of -1 can mean a timeout or a death by signal. Either way the child has been reaped
  // when this returns, as the blocking waitpid follows the kill.
  if (const auto status = ExitWithin(pid, timeout)) return *status;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

// Runs a program to its end and returns what it printed.
std::string RunCapture(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  // Spawn sends both output streams into the pipe, so error messages are part of the returned
  // text. Our own write end has to be closed next, or the read loop would never see the end of the
  // output.
  const pid_t pid = Spawn(args, env, out[1]);
  ::close(out[1]);
  std::string text;
  char chunk[512];
  // Reading to the end comes before waiting: a child with more output than the pipe holds would
  // otherwise block in its write and never exit. If the start failed, no writer is left and the
  // loop ends at once with an empty text.
  for (ssize_t got; (got = ::read(out[0], chunk, sizeof chunk)) > 0;) text.append(chunk, got);
  ::close(out[0]);
  if (pid > 0) WaitForExit(pid, 20s);
  return text;
}

// A private X server for one test.
class TXvfb {
 public:
  TXvfb() {
    const std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) return;
    // This pipe is made without close-on-exec because Xvfb must inherit the write end under the
    // very number named in its arguments. Only the read end is marked afterwards.
    int ready[2];
    if (::pipe(ready) != 0) return;
    ::fcntl(ready[0], F_SETFD, FD_CLOEXEC);
    // With -displayfd the server picks a free display itself and writes its number to the
    // descriptor once it is ready, so tests running side by side do not compete for one.
    pid_ = Spawn({xvfb, "-displayfd", std::to_string(ready[1]), "-screen", "0", "1600x1000x24",
                  "-nolisten", "tcp"},
                 ChildEnvironment({}));
    ::close(ready[1]);
    // The digits arrive up to a newline: "99" becomes ":99". If Xvfb ends early or stays silent,
    // the display is empty and the test that uses it stops at its assertion.
    std::string number;
    pollfd p{ready[0], POLLIN, 0};
    char c;
    // Generous for a loaded machine: the wait ends as soon as Xvfb reports.
    while (::poll(&p, 1, 30000) > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(ready[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~TXvfb() {
    // SIGTERM lets the server remove its lock file and socket; WaitForExit resorts to SIGKILL if
    // it has not gone after 10 seconds.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      WaitForExit(pid_, 10s);
    }
  }
  // Two owners of one pid would both signal and wait for it, the second time after it was reaped.
  TXvfb(const TXvfb&) = delete;
  TXvfb& operator=(const TXvfb&) = delete;
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// The first mapped window whose name matches, or empty after the timeout.
std::string WaitForWindow(const std::string& display, const std::string& name_pattern,
                          std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const auto env = ChildEnvironment({{"DISPLAY", display}});
  while (std::chrono::steady_clock::now() < deadline) {
    std::string id = RunCapture({FindProgram("xdotool"), "search", "--onlyvisible", "--name", name_pattern}, env);
    // xdotool prints one window per line, and the first is taken. Without a newline, find gives
    // npos and the whole text is kept.
    id = id.substr(0, id.find('\n'));
    if (!id.empty()) return id;
    std::this_thread::sleep_for(200ms);
  }
  return {};
}

// Saves a picture of the whole screen when ZALEFI_SCREENSHOT_DIR names a folder.
void MaybeScreenshot(const std::string& display, const std::string& name,
                     std::chrono::milliseconds settle = 0ms) {
  // The variable is read from the test's own environment, since ChildEnvironment strips it from
  // the children.
  const auto folder = EnvValue("ZALEFI_SCREENSHOT_DIR");
  const std::string import = FindProgram("import");
  // Returning before the pause keeps ordinary runs from paying for the settle time.
  if (!folder || folder->empty() || import.empty()) return;
  std::this_thread::sleep_for(settle);  // let a page paint before the picture
  RunCapture({import, "-window", "root", (fs::path(*folder) / name).string()},
             ChildEnvironment({{"DISPLAY", display}}));
}

void ExpectCheckpointedDatabase(const fs::path& app_folder) {
  EXPECT_TRUE(fs::exists(app_folder / "data" / "laundry_pos.sqlite3"));
  const fs::path wal = app_folder / "data" / "laundry_pos.sqlite3-wal";
  // SQLite moves committed pages from the write-ahead log into the main file at a checkpoint.
  // After an orderly shutdown the log is either gone or empty; leftover bytes would mean that the
  // program ended without that step.
  if (fs::exists(wal)) {
    EXPECT_EQ(fs::file_size(wal), 0u);
  }
}

std::map<std::string, std::string> DesktopEnvironment(const std::string& display,
                                                      const fs::path& folder,
                                                      std::uint16_t port) {
  // These entries pass through ChildEnvironment, so they replace inherited values. PATH starts
  // with the folder of the recording xdg-open, and GDK_BACKEND holds GTK to the X server named in
  // DISPLAY.
  return {{"DISPLAY", display},
          {"PATH", (folder / "bin").string() + ":" + EnvValue("PATH").value_or("/usr/bin:/bin")},
          {"ZALEFI_PORT", std::to_string(port)},
          // GTK keeps caches for the life of the process; they are not leaks of ours.
          {"ASAN_OPTIONS", "detect_leaks=0"},
          {"NO_AT_BRIDGE", "1"},
          {"GDK_BACKEND", "x11"}};
}

TEST(DesktopProcess, ControllerWindowAppearsAndSaveAndQuitShutsDownCleanly) {
#ifndef ZALEFI_HAVE_GTK
  GTEST_SKIP() << "built without GTK 3: the terminal controller takes the window's place";
#endif
  if (FindProgram("Xvfb").empty() || FindProgram("xdotool").empty()) {
    GTEST_SKIP() << "Xvfb or xdotool is not installed";
  }
  TXvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  TTempDir home;
  // A copy of the program in a folder without the web-view library, so the
  // controller path is taken.
  const fs::path program = home.path() / "zalefi-laundry-pos";
  fs::copy_file(ZALEFI_BINARY_PATH, program);
  // Must be installed before the program starts, because the controller opens the browser by
  // itself.
  const fs::path browser_record = InstallRecordingXdgOpen(home.path());
  const std::uint16_t port = zalefi::testing::FindFreePort();

  const pid_t pid = SpawnLogged(
      program, ChildEnvironment(DesktopEnvironment(x.display(), home.path(), port)), home.path());
  ASSERT_GT(pid, 0);

  const std::string window = WaitForWindow(x.display(), "Engine Running$", 60s);
  if (window.empty()) {
    ::kill(pid, SIGKILL);
    WaitForExit(pid, 10s);
    // FAIL returns from the test, so the child is killed and reaped first and the log is complete
    // when it is read.
    FAIL() << "no controller window; program said: " << ReadFile(home.path() / "program.log");
  }
  const auto env = ChildEnvironment({{"DISPLAY", x.display()}});
  const std::string xdotool = FindProgram("xdotool");
  EXPECT_EQ(RunCapture({xdotool, "getwindowname", window}, env),
            std::string(kAppTitle) + " \u2014 Engine Running\n");
  EXPECT_NE(RunCapture({xdotool, "getwindowgeometry", window}, env).find("480x190"),
            std::string::npos);
  // The search must return this window and no other, which also shows that just one controller
  // window was made.
  EXPECT_EQ(RunCapture({xdotool, "search", "--classname", "^ZalefiEngineControllerWin$"}, env),
            window + "\n");
  const std::string opened = "1\nhttp://127.0.0.1:" + std::to_string(port) + "/\n";
  EXPECT_EQ(WaitForContent(browser_record, opened, 20s), opened);
  MaybeScreenshot(x.display(), "controller.png");

  // "Open Application Window" (18,98, 210 x 36) opens the same address again;
  // clicked again should the first click land before the button takes input.
  std::string reopened;
  // The record grows from one call to two when the click worked, and the length comparison ends
  // the loop. WaitForContent returns early on exactly two calls, otherwise after 4 seconds with
  // what is there.
  for (int attempt = 0; attempt < 5 && reopened.size() <= opened.size(); ++attempt) {
    // The point 120,116 lies inside the button, which spans 18 to 228 across and 98 to 134 down.
    RunCapture({xdotool, "mousemove", "--window", window, "120", "116", "click", "1"}, env);
    reopened = WaitForContent(browser_record, opened + opened, 4s);
  }
  // Just the first two records are compared, since a repeated click may have added further ones.
  EXPECT_EQ(reopened.substr(0, 2 * opened.size()), opened + opened);

  // "Save & Quit" sits at 244,98 and is 200 x 36.
  // Clicked again should the first click land before the button takes input.
  std::optional<int> status;
  for (int attempt = 0; attempt < 5 && !status; ++attempt) {
    // The middle of the button: 244 + 200 / 2 = 344 and 98 + 36 / 2 = 116.
    RunCapture({xdotool, "mousemove", "--window", window, "344", "116", "click", "1"}, env);
    // ExitWithin leaves a running program alone, which makes another click possible; WaitForExit
    // would kill it.
    status = ExitWithin(pid, 10s);
  }
  // After five clicks without an exit, this kills the program, and the -1 then fails the check
  // below.
  if (!status) status = WaitForExit(pid, 1ms);
  EXPECT_EQ(status, 0) << ReadFile(home.path() / "program.log");
  ExpectCheckpointedDatabase(home.path());
}

TEST(DesktopProcess, RelativeHomeStaysTheFolderTheWindowHostLooksIn) {
  // The program changes into its application folder at start-up; a relative
  // ZALEFI_HOME must still name that folder when the window host looks for the
  // web-view library and the icon, not a folder of the same name inside it.
  TTempDir root;
  const fs::path program = root.path() / "bin" / "zalefi-laundry-pos";
  fs::create_directories(program.parent_path());
  fs::copy_file(ZALEFI_BINARY_PATH, program);
  const fs::path home = root.path() / "shop";
  fs::create_directories(home);
  fs::copy_file(ZALEFI_FAKE_WEBVIEW_PATH, home / "libzalefi_webview.so");
  WriteFile(home / "ui" / "app-icon.png", "png");
  const fs::path record = root.path() / "webview.args";
  InstallRecordingXdgOpen(root.path());

  // No X server is started in this test: the fake library answers without drawing, so a display
  // name is all that is needed.
  auto env = DesktopEnvironment(":0", root.path(), zalefi::testing::FindFreePort());
  // The relative name is resolved against the folder passed to SpawnLogged, so it means root/shop.
  env["ZALEFI_HOME"] = "shop";
  env["ZALEFI_FAKE_WEBVIEW_RECORD"] = record.string();
  env["ZALEFI_FAKE_WEBVIEW_RESULT"] = "1";  // "shown and closed" at once
  const pid_t pid =
      SpawnLogged(program, ChildEnvironment(env), root.path(), root.path().string());
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitForExit(pid, 30s), 0) << ReadFile(root.path() / "program.log");

  const std::string folder = home.string() + "/";
  const std::string args = ReadFile(record);
  // The library must receive the absolute folder and the icon inside it. Resolving "shop" again
  // after the change of folder would give shop/shop, whose absence is checked next.
  EXPECT_NE(args.find("\n" + folder + "\n" + folder + "ui/app-icon.png\n"), std::string::npos)
      << args;
  EXPECT_FALSE(fs::exists(home / "shop"));
  ExpectCheckpointedDatabase(home);
}

#ifdef ZALEFI_WEBVIEW_LIBRARY_PATH
TEST(DesktopProcess, WebViewWindowShowsTheTitleAndAStopSignalClosesItCleanly) {
  if (FindProgram("Xvfb").empty() || FindProgram("xdotool").empty()) {
    GTEST_SKIP() << "Xvfb or xdotool is not installed";
  }
  TXvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  TTempDir home;
  const fs::path program = home.path() / "zalefi-laundry-pos";
  fs::copy_file(ZALEFI_BINARY_PATH, program);
  // Placing the real library beside the program makes the host take the web-view path instead of
  // the controller.
  fs::copy_file(ZALEFI_WEBVIEW_LIBRARY_PATH, home.path() / "libzalefi_webview.so");
  WriteFile(home.path() / "ui" / "index.html",
            "<html><body style='background:#dff0ff'><h1>Zalefi Wash</h1></body></html>");
  const fs::path browser_record = InstallRecordingXdgOpen(home.path());
  const std::uint16_t port = zalefi::testing::FindFreePort();

  const pid_t pid = SpawnLogged(
      program, ChildEnvironment(DesktopEnvironment(x.display(), home.path(), port)), home.path());
  ASSERT_GT(pid, 0);

  // The pattern is tied to the end of the title, so a controller window, whose title goes on with
  // "Engine Running", does not match.
  const std::string window = WaitForWindow(x.display(), "Tailor POS$", 60s);
  if (window.empty()) {
    ::kill(pid, SIGKILL);
    WaitForExit(pid, 10s);
    FAIL() << "no web-view window; program said: " << ReadFile(home.path() / "program.log");
  }
  const auto env = ChildEnvironment({{"DISPLAY", x.display()}});
  const std::string xdotool = FindProgram("xdotool");
  EXPECT_EQ(RunCapture({xdotool, "getwindowname", window}, env), std::string(kAppTitle) + "\n");
  EXPECT_NE(RunCapture({xdotool, "getwindowgeometry", window}, env).find("1380x860"),
            std::string::npos);
  MaybeScreenshot(x.display(), "webview.png", 4s);

  ::kill(pid, SIGTERM);
  // WaitForExit gives -1 for a process killed by a signal, so 0 shows that the program caught
  // SIGTERM and left through its normal shutdown.
  EXPECT_EQ(WaitForExit(pid, 60s), 0) << ReadFile(home.path() / "program.log");
  EXPECT_FALSE(fs::exists(browser_record));  // the window ran: no browser, no controller
  ExpectCheckpointedDatabase(home.path());
}
#endif

}  // namespace
}  // namespace zalefi::host
