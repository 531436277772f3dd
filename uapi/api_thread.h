// TLaundryApiThread: the process's HTTP server. Runs the port search and the
// listener on a thread of its own, owns the laundry lock and the suite
// manager, and dispatches every request.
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

#include "uapi/http_message.h"
#include "uapi/http_server.h"
#include "uapi/laundry_routes.h"
#include "uapi/origin_checks.h"
#include "uapi/state_cache.h"
#include "udb/laundry_db.h"
#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::uapi {

inline constexpr int kPortAttempts = 16;
inline constexpr const char* kSuiteAppSlug = "zalefi-laundry-pos";
inline constexpr const char* kSuiteAppName = "Zalefi Wash: Laundry & Tailor";

// The laundry routes as the dispatcher calls them (under the laundry lock).
using TLaundryRouter =
    std::function<std::optional<THttpResponse>(udb::TLaundryDB&, const THttpRequest&)>;

// The HTTP answer for a request the suite manager took: its status and content
// type with no-cache and Connection close; image and octet-stream bodies
// go out as bytes, every other body as text.
THttpResponse SuiteAnswerResponse(uzalefi::TSuiteAnswer answer);

// The file below ui/ that a GET path names in the screens' own folders
// ("/suite/NAME" from ui/suite/, "/vendor/NAME" from ui/vendor/); nothing for
// any other path or a name that is not a plain file name.
std::optional<std::string> ScreenAssetFile(const std::string& path);
std::string ScreenAssetContentType(const std::string& file);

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
  TLaundryApiThread(udb::TLaundryDB& store, std::string app_folder, std::uint16_t preferred_port,
                    THttpServerLimits limits = {}, TInstallation installation = {});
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

  THttpResponse HandleRequest(const THttpRequest& request);

  const std::string& ApplicationFolder() const { return app_folder_; }
  uzalefi::TZalefiManager& Manager() { return *manager_; }
  // Held by every laundry route; code outside a request that touches the store
  // while the server runs must hold it too.
  std::mutex& LaundryLock() { return lock_; }
  // Replaces the laundry routes (tests use it to provoke failures); the whole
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
  THttpResponse HandleGuarded(const THttpRequest& request, const std::string& path);
  THttpResponse HandleChecked(const THttpRequest& request);
  void LogRefusal(const THttpRequest& request, const TOriginCheck& check);
  THttpResponse HandleLaundryLocked(const THttpRequest& request);

  THttpServer server_;
  udb::TLaundryDB& store_;
  std::mutex lock_;
  std::string app_folder_;
  std::atomic<std::uint16_t> port_;
  std::unique_ptr<uzalefi::TZalefiManager> manager_;
  // Reads the body before the lock; the step it returns runs under the lock.
  std::function<TLaundryStep(const THttpRequest&)> prepare_route_;
  // The state document is served from the cache unless tests replaced the routes.
  bool state_from_cache_ = true;
  TStateCache state_cache_;
  TOriginPolicy origin_policy_;
  std::function<void()> stop_request_;
  std::ostream* refusal_log_;
  std::mutex refusal_log_mutex_;
  std::thread thread_;
};

}  // namespace zalefi::uapi
