// TZalefiManager: the shop-services suite. One manager lives as long as the
// API server thread; its routes are rows of the program's route table. It owns the
// suite's folders, stores, lock and background threads, and reaches the
// outside world only through the interfaces of TSuiteWorld.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "uzalefi/access/pin_hash.h"
#include "uzalefi/access/staff_sessions.h"
#include "uzalefi/core/deployment.h"
#include "uzalefi/core/outside_world.h"
#include "uzalefi/core/refresh_steps.h"
#include "uzalefi/core/suite_answer.h"
#include "uzalefi/core/suite_threads.h"

namespace zalefi::udb {
class TLaundryDB;
}

namespace zalefi::uzalefi {

// Runs the work while holding the laundry lock, handing it the laundry store
// (a restore refills or replaces the store's database file).
using TLaundryStoreAccess =
    std::function<void(const std::function<void(udb::TLaundryDB&)>& work)>;

// Everything a test may replace; the defaults are the live system.
struct TSuiteOptions {
  TSuiteWorld world = TSuiteWorld::Real();
  TRefreshSteps steps = DefaultRefreshSteps();
  TSchedulerTiming timing;
  // Where deployment problems are reported (stderr when null).
  std::ostream* log = nullptr;
  // Given by the API thread that owns the store; empty without one.
  TLaundryStoreAccess laundry_store;
  // The deployment file; empty means deployment.json in the application folder.
  std::string deployment_file;
  // True when the package manager installs new executables: the update check
  // then only tells the shop about a newer version.
  bool package_managed = false;
};

class TZalefiManager {
 public:
  // Trims and lower-cases the slug, trims the name, adds a trailing "/" to the
  // folder; computes the machine id, detects the LAN address, reads the
  // deployment file, creates data/, updates/ and backups/, and starts the
  // backup scheduler.
  TZalefiManager(std::string app_slug, std::string app_name, std::string base_folder,
                 std::uint16_t port, TSuiteOptions options = {});
  // Stops the scheduler and waits for it and for any one-shot refresh.
  ~TZalefiManager();

  TZalefiManager(const TZalefiManager&) = delete;
  TZalefiManager& operator=(const TZalefiManager&) = delete;

  // --- Stores (each takes Lock) ------------------------------------------------
  std::string StorePath(const std::string& file_name) const;
  // The stored object, or defaults() when the file is missing, damaged or not
  // an object. Nothing is written.
  TJson LoadObjectStore(const std::string& file_name,
                        const std::function<TJson()>& defaults = nullptr);
  // The stored array, or [] when the file is missing, damaged or not an array.
  TJson LoadArrayStore(const std::string& file_name);
  // Replaces the whole file atomically; false (and the old file kept) when
  // the write fails, with the reason in error when given.
  bool SaveStore(const std::string& file_name, const TJson& value, std::string* error = nullptr);
  // Inserts the entry first and drops entries past the cap; one step under Lock.
  bool PrependCapped(const std::string& file_name, const TJson& entry, int cap);

  // --- Addresses --------------------------------------------------------------
  // ZALEFI_API_BASE (trimmed, one trailing "/" or "\" removed) when set, else
  // the deployment file's vendor base. Evaluated at each call.
  std::string VendorBaseUrl() const;
  // The remote backup vault always uses the deployment file's vendor base.
  std::string VaultBaseUrl() const;
  // Whether a vendor service is set up at all: the built-in base lies under
  // the reserved ".invalid" domain until a shop (or a test) names a real one,
  // and screens then say so rather than blame the shop's connection.
  bool VendorServiceConfigured() const;
  bool VaultConfigured() const;
  // The deployment file's origin for a provider key.
  std::string ProviderHost(const std::string& key) const;

  // Opens an http(s) address in the default browser (xdg-open, not waited
  // for). False, with nothing started, for another scheme or a URL holding a
  // control character, a double quote, "$", "'" or a backquote.
  bool OpenUrl(const std::string& url);

  // --- Background work ----------------------------------------------------
  // Starts a one-shot refresh thread (runs RefreshCycle after the delay).
  void StartOneShotRefresh();
  // The refresh steps, unless one is already running (then returns at once).
  void RefreshCycle();
  // Runs the scheduler's backup tick step.
  void BackupTick();
  // Launches a prepared update script (the updates service fills this in).
  void ApplyPendingUpdate();

  // --- The outside world --------------------------------------------------
  // Runs a program with an argument vector and a time limit (0: none).
  TRunResult RunHidden(const std::string& program, const std::vector<std::string>& args,
                       int time_limit_ms);
  // One HTTP(S) request: an HTTP error status is a success with its body and
  // status; only a transport failure fails.
  THttpReply HttpRequest(const std::string& method, const std::string& url,
                         const std::string& body, const std::string& content_type,
                         const std::string& accept,
                         const std::vector<std::string>& extra_headers = {});
  // HttpRequest with JSON content and accept types; also fails on an empty body.
  THttpReply HttpJson(const std::string& method, const std::string& url, const std::string& body);
  // Fetches a URL into a file; fails on an HTTP error and leaves no partial file.
  bool DownloadFile(const std::string& url, const std::string& destination);
  // Now as "yyyy-mm-dd hh:nn:ss" (local time), from the world's clock.
  std::string NowText();
  // Runs the work under the laundry lock with the store; false (nothing run)
  // when this manager was made without a store.
  bool WithLaundryStore(const std::function<void(udb::TLaundryDB&)>& work);
  // Cryptographically strong random bytes from the world's source.
  std::string NewRandomBytes(std::size_t n);
  TSuiteWorld& World() { return world_; }

  // --- Fields ---------------------------------------------------------------
  // Never change after construction; read without the lock.
  const std::string AppSlug;
  const std::string AppName;
  const std::string BaseFolder;  // ends with "/"
  // Written by the API thread's port search before it serves.
  std::atomic<std::uint16_t> Port;
  // Re-entrant; guards the stores and the fields below. Never held across a
  // request to an outside service.
  std::recursive_mutex Lock;
  const std::string MachineId;
  const std::string LanAddress;
  const TDeployment Deployment;
  const bool PackageManaged;

  // Guarded by Lock.
  std::string UpdateStatus = "up_to_date";
  std::string LatestVersion = kProductVersion;
  std::string ReleaseNotes;
  std::string PendingUpdateScript;
  // How to install the newer version the package manager is to install
  // (package-managed builds); empty otherwise.
  std::string InstallHint;
  std::string HardwareCache = "{\"printers\":[],\"modems\":[]}";
  bool RefreshRunning = false;
  // Signed-in staff sessions.
  access::TSessionTable Sessions;
  // Wrong staff PINs per account and client address.
  access::TPinLockout PinLockout;
  // The cost of the staff PIN hashes written from now on (tests lower it).
  int PinHashIterations = access::kPinHashIterations;

 private:
  void ReapFinishedRefreshThreads();

  TSuiteWorld world_;
  TRefreshSteps steps_;
  TSchedulerTiming timing_;
  TLaundryStoreAccess laundry_store_;
  TStopSignal stopping_;
  std::mutex refresh_threads_mutex_;
  std::list<std::unique_ptr<TZalefiBgThread>> refresh_threads_;
  std::unique_ptr<TZalefiBackupSchedulerThread> scheduler_;
};

}  // namespace zalefi::uzalefi
