// A running laundry server for tests: a fresh folder (the application folder),
// a store in its data folder, and TLaundryApiThread listening on a free port.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/http_client.h"
#include "tests/support/temp_dir.h"
#include "app/api_thread.h"
#include "udb/laundry_db.h"

namespace zalefi::testing {

class TTestServer {
 public:
  // Starts serving before it returns (fails the test when it cannot).
  explicit TTestServer(http::THttpServerLimits limits = {});
  // The same with a deployment file in the application folder, read at start.
  explicit TTestServer(const std::string& deployment_json, http::THttpServerLimits limits = {});
  // Stops the server, then closes the store.
  ~TTestServer();

  TTestServer(const TTestServer&) = delete;
  TTestServer& operator=(const TTestServer&) = delete;

  std::uint16_t port() const { return api_->CurrentPort(); }
  app::TLaundryApiThread& api() { return *api_; }
  udb::TLaundryDB& store() { return *store_; }
  const TTempDir& dir() const { return dir_; }
  // The application folder, with its trailing separator.
  std::string app_folder() const { return dir_.path().string() + "/"; }
  // Writes a file under the application folder, creating its folders.
  void WriteFile(const std::string& relative_path, const std::string& bytes) const;

  THttpResult Get(const std::string& target) const { return HttpGet(port(), target); }
  THttpResult Post(const std::string& target, const std::string& body,
                   const std::string& content_type = "application/json") const {
    return HttpPost(port(), target, body, content_type);
  }

 private:
  TTempDir dir_;
  std::unique_ptr<udb::TLaundryDB> store_;
  std::unique_ptr<app::TLaundryApiThread> api_;
};

// Polls until the server listens; false after the timeout.
bool WaitUntilListening(const app::TLaundryApiThread& api,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace zalefi::testing
