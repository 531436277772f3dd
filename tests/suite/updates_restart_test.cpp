// The whole update road on a copy of the program in a temporary folder: it
// finds a signed update at start, the restart route ends it, and the apply
// script installs the new executable (a tiny stand-in), keeps the old one as
// ".bak" and starts the new one with the same arguments.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_http_server.h"
#include "tests/support/fake_program.h"
#include "tests/support/http_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_signer.h"
#include "uzalefi/core/bytes.h"
#include "uzalefi/core/suite_answer.h"
#include "uzalefi/updates/update_signature.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace zalefi::uzalefi {
namespace {

using namespace std::chrono_literals;
using zalefi::testing::TFakeHttpServer;
using zalefi::testing::TFakeProgram;
using zalefi::testing::TFakeReply;
using zalefi::testing::TRecordedRequest;
using zalefi::testing::TUpdateSigner;

// Tests the condition every 100 ms and once more after the deadline, so a change during the last
// sleep still counts. It stops at the first true result, which matters for waitpid below: a child
// can be collected only once.
template <class Predicate>
bool WaitUntil(Predicate done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

// The environment of this test with some variables replaced or removed.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& replaced) {
  // Copies the variables that are not replaced, then adds the replacements, so that no name
  // appears twice and the child cannot pick up the old value.
  std::vector<std::string> env;
  for (char** item = environ; *item != nullptr; ++item) {
    const std::string entry = *item;
    const std::string name = entry.substr(0, entry.find('='));
    // These two are removed even without a replacement, so that settings of the machine running
    // the test do not reach the child.
    bool keep = name != "ZALEFI_API_BASE" && name != "ZALEFI_DB_PATH";
    // The comparison includes the "=", so a variable whose name merely begins like another one is
    // not dropped.
    for (const std::string& r : replaced) keep &= !r.starts_with(name + "=");
    if (keep) env.push_back(entry);
  }
  env.insert(env.end(), replaced.begin(), replaced.end());
  return env;
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& env) {
  // The arrays hold pointers into the caller's strings, which must live until posix_spawn returns.
  // By convention the first argument is the program itself, and both arrays must end with a null
  // pointer.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors 1 and 2 are the child's standard output and error; sending them to /dev/null keeps
  // its messages out of the test's output.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn returns an error number instead of setting errno, and pid is not dependable after
  // a failure, so it is set to -1 for the caller's check.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

TEST(UpdateRestart, RestartInstallsTheSignedExecutableAndKeepsTheOldOneAsBak) {
  zalefi::testing::TTempDir tmp;
  const std::filesystem::path app = tmp.path() / "app";
  std::filesystem::create_directories(app);
  const std::string program = (app / "zalefi-laundry-pos").string();
  // The update renames and replaces the executable, so the test must run a copy and leave the
  // built program alone.
  std::filesystem::copy_file(ZALEFI_BINARY_PATH, program);
  const auto original_size = std::filesystem::file_size(program);
  const std::string marker = (app / "stand-in-started").string();
  const std::string stand_in = "#!/bin/sh\nprintf 'started %s\\n' \"$*\" > '" + marker + "'\n";

  const TUpdateSigner& signer = TUpdateSigner::Shared();
  // The manifest names the server's own address, known once it listens.
  std::mutex mutex;
  // Until the real manifest is ready the vendor answers with an empty object. The handler holds
  // this text by reference and reads it under the mutex, because requests may come in while the
  // test is writing it.
  std::string manifest_text = "{}";
  TFakeHttpServer vendor([&](const TRecordedRequest& request) {
    if (request.target == "/files/pos.bin") return TFakeReply{200, stand_in, {}};
    std::lock_guard<std::mutex> hold(mutex);
    return TFakeReply{200, manifest_text, {}};
  });
  {
    TJson manifest = TJson::object();
    manifest["latest_version"] = "1.3.0";
    manifest["binary_update_url"] = vendor.Url("/files/pos.bin");
    // The digest and signature are made over the same bytes that the handler serves, as the update
    // is refused if either does not fit.
    manifest["binary_sha256"] = Sha256Hex(stand_in);
    manifest["binary_sig"] = signer.SignBytes(kBinarySignatureTag, stand_in);
    std::lock_guard<std::mutex> hold(mutex);
    manifest_text = manifest.dump();
  }
  TJson deployment = TJson::object();
  deployment["vendorBaseUrl"] = vendor.Url();
  deployment["updateSigningKey"] = signer.PublicPem();
  // The unnamed stream is closed at the end of this statement, so the file is complete before the
  // child starts and reads it.
  std::ofstream(app / "deployment.json") << deployment.dump();

  const TFakeProgram notifier(tmp.path(), "notify-send", 1);
  const std::uint16_t port = zalefi::testing::FindFreePort();
  const pid_t child = Spawn(program, {"--headless"},
                            ChildEnvironment({"ZALEFI_HOME=" + app.string(),
                                              "ZALEFI_PORT=" + std::to_string(port),
                                              "XDG_CONFIG_HOME=" + (tmp.path() / "config").string(),
                                              "PATH=" + std::string(std::getenv("PATH"))}));
  ASSERT_GT(child, 0);

  const bool ready = WaitUntil(
      [&] {
        const auto info = zalefi::testing::HttpGet(port, "/api/zalefi/info");
        // While the child is still starting there may be no JSON to read. With exceptions off,
        // parse gives a discarded value, which is not an object, and the wait goes on.
        const TJson doc = TJson::parse(info.body, nullptr, false);
        return doc.is_object() && doc["update"]["readyToRestart"] == true;
      },
      60s);
  // The assertion below leaves the test at once, so the child has to be ended first or it would go
  // on running.
  if (!ready) ::kill(child, SIGKILL);
  ASSERT_TRUE(ready) << "the update was not prepared";

  const auto answer = zalefi::testing::HttpPost(port, "/api/zalefi/restart-update", "");
  EXPECT_EQ(answer.body, "{\"ok\":true,\"restarting\":true}\r\n");
  // With -1 as the start value the exit check below also fails if the child was never collected.
  int status = -1;
  EXPECT_TRUE(WaitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 20s));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(marker); }, 20s))
      << "the new executable was not started";
  // The script starts the new program in the background and deletes itself afterwards, so the
  // marker can appear while the script is still there.
  EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(app / "updates" / "apply_update.sh"); }, 5s));
  EXPECT_EQ(ReadFileBytes(marker), "started --headless\n");
  EXPECT_EQ(ReadFileBytes(program), stand_in);
  EXPECT_EQ(std::filesystem::file_size(program + ".bak"), original_size);
}

}  // namespace
}  // namespace zalefi::uzalefi
