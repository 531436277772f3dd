/*
 * Brings a real laundry server up on its own thread inside a temporary folder, holds the
 * constructor until the server listens, and takes it down again in the destructor, with the store
 * outliving the thread that uses it.
 */
#include "tests/support/test_server.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace zalefi::testing {

bool WaitUntilListening(const app::TLaundryApiThread& api, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The state is checked before the clock, so a server that is already listening gives true even
  // with a zero timeout.
  while (!api.IsListening()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TTestServer::TTestServer(http::THttpServerLimits limits) : TTestServer(std::string(), limits) {}

TTestServer::TTestServer(const std::string& deployment_json, http::THttpServerLimits limits) {
  // Written before the server thread exists, because the file is read at start.
  if (!deployment_json.empty()) WriteFile("deployment.json", deployment_json);
  store_ = std::make_unique<udb::TLaundryDB>(dir_.file("data/laundry_pos.sqlite3"));
  api_ = std::make_unique<app::TLaundryApiThread>(*store_, app_folder(), FindFreePort(), limits);
  api_->Start();
  EXPECT_TRUE(WaitUntilListening(*api_)) << "the test server did not start listening";
}

TTestServer::~TTestServer() {
  // The thread holds a reference to *store_, so it must be stopped, joined and destroyed before
  // the store goes.
  api_->StopServer();
  api_->WaitFor();
  api_.reset();
  store_.reset();
}

void TTestServer::WriteFile(const std::string& relative_path, const std::string& bytes) const {
  const std::filesystem::path path = dir_.path() / relative_path;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zalefi::testing
