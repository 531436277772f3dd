// TLaundryApiThread: the process's HTTP server. Runs the port search and the
// listener on a thread of its own, owns the laundry lock and the suite
// manager, and takes every request down one path: the transport's limits,
// the origin and host checks, the staff gate, then the route table's row.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "app/route_runners.h"
#include "app/route_table.h"
#include "http/http_message.h"
#include "http/http_server.h"
#include "http/origin_checks.h"
#include "uapi/state_cache.h"
#include "udb/laundry_db.h"
#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::app {

inline constexpr int kPortAttempts = 16;
inline constexpr const char* kSuiteAppSlug = "zalefi-laundry-pos";
inline constexpr const char* kSuiteAppName = "Zalefi Wash: Laundry & Tailor";

// The laundry routes as a test replaces them (under the laundry lock).
using TLaundryRouter =
    std::function<std::optional<http::THttpResponse>(udb::TLaundryDB&, const http::THttpRequest&)>;

// How this copy of the program is installed, as the suite needs to know it.
struct TInstallation {
  // The deployment file; empty means deployment.json in the application folder.
  std::string deployment_file;
  // The package manager installs new executables, not the self-update.
  bool package_managed = false;
};

class TLaundryApiThread {
 public:
  // The folder gets a trailing separator when it has none. Creates the suite
  // manager and starts its one-shot refresh; the listener starts with Start().
  // The limits' body rules are added after the route table's own.
  TLaundryApiThread(udb::TLaundryDB& store, std::string app_folder, std::uint16_t preferred_port,
                    http::THttpServerLimits limits = {}, TInstallation installation = {});
  // Stops the listener, waits for the thread, lets the manager apply a
  // prepared update, and frees it.
  ~TLaundryApiThread();

  TLaundryApiThread(const TLaundryApiThread&) = delete;
  TLaundryApiThread& operator=(const TLaundryApiThread&) = delete;

  // Runs the port search and then serves, on the thread.
  void Start();
  // Stops accepting and waits for open connections; ends the thread's run.
  void StopServer();
  // Waits until the thread's run has ended.
  void WaitFor();

  // The port being tried or served; P+16 after all attempts failed.
  std::uint16_t CurrentPort() const { return port_.load(); }
  bool IsListening() const { return server_.IsListening(); }

  http::THttpResponse HandleRequest(const http::THttpRequest& request);

  const std::string& ApplicationFolder() const { return app_folder_.app_folder; }
  uzalefi::TZalefiManager& Manager() { return *manager_; }
  // Held by every laundry route; code outside a request that touches the store
  // while the server runs must hold it too.
  std::mutex& LaundryLock() { return lock_; }
  // Replaces the laundry routes, and answers every request no static file or
  // suite route serves (tests use it to provoke failures); the whole
  // replacement runs under the lock.
  void SetLaundryRouter(TLaundryRouter router);
  // What the restart route calls once its answer is out: the main program
  // hands in the same orderly stop as SIGTERM. Nothing stops without it.
  // Set before Start().
  void SetStopRequest(std::function<void()> stop_request);
  // Where refused foreign requests are logged, one line each with the
  // client's address (stderr unless set). Set before Start().
  void SetRefusalLog(std::ostream& log);

 private:
  void Run();
  uzalefi::TSuiteOptions SuiteOptions(const TInstallation& installation);
  void LogRefusal(const http::THttpRequest& request, const http::TOriginCheck& check);
  http::THttpResponse AnswerRoute(const TRoute* route, const http::THttpRequest& request);
  http::THttpResponse AnswerSuite(const TRoute& route, const http::THttpRequest& request);
  http::THttpResponse AnswerLaundryLocked(const http::THttpRequest& request,
                                          const TLaundryStep& step);

  http::THttpServer server_;
  udb::TLaundryDB& store_;
  std::mutex lock_;
  http::TStaticFolder app_folder_;
  std::atomic<std::uint16_t> port_;
  std::unique_ptr<uzalefi::TZalefiManager> manager_;
  // Set by tests only; replaces the laundry rows.
  TLaundryRouter test_router_;
  uapi::TStateCache state_cache_;
  http::TOriginPolicy origin_policy_;
  std::function<void()> stop_request_;
  std::ostream* refusal_log_;
  std::mutex refusal_log_mutex_;
  std::thread thread_;
};

}  // namespace zalefi::app
