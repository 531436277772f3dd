// TZalefiManager: the shop-services suite. One manager lives as long as the
// API server thread; its routes are rows of the program's route table. It
// owns the suite's folders and JSON stores, holds each subsystem's own state
// (Part<T>) and the background threads the wiring gives it, and reaches the
// outside world only through the interfaces of TSuiteWorld.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "uzalefi/core/deployment.h"
#include "uzalefi/core/outside_world.h"
#include "uzalefi/core/suite_answer.h"
#include "uzalefi/core/suite_hooks.h"
#include "uzalefi/core/suite_parts.h"

namespace zalefi::udb {
class TLaundryDB;
}

namespace zalefi::uzalefi {

// Runs the work while holding the laundry lock, handing it the laundry store
// (a restore refills or replaces the store's database file).
using TLaundryStoreAccess =
    std::function<void(const std::function<void(udb::TLaundryDB&)>& work)>;

// Everything a test may replace. The outside world defaults to the real one;
// the steps and the threads are empty (nothing runs in the background) until
// the wiring at the top fills them in (app/suite_wiring.h: LiveSuiteOptions).
struct TSuiteOptions {
  TSuiteWorld world = TSuiteWorld::Real();
  TRefreshSteps steps;
  TSchedulerTiming timing;
  // Starts the background threads once the manager is built; none when empty.
  TBackgroundStarter background;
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
  // background threads (the backup scheduler) when the options give them.
  TZalefiManager(std::string app_slug, std::string app_name, std::string base_folder,
                 std::uint16_t port, TSuiteOptions options = {});
  // Stops the background threads and waits for them and any one-shot refresh.
  ~TZalefiManager();

  TZalefiManager(const TZalefiManager&) = delete;
  TZalefiManager& operator=(const TZalefiManager&) = delete;

  // --- Stores (each takes the stores' lock) ------------------------------------
  // The stores' lock, for a read-modify-write of one or more store files made
  // of the calls below. Re-entrant, because those calls take it too. It guards
  // the store files only; a subsystem's fields have their own lock. Lock
  // order: a subsystem's lock may be held when this is taken, never the
  // reverse; never held across a request to an outside service.
  std::unique_lock<std::recursive_mutex> HoldStores();
  // Counts the times the store files were replaced behind the store calls
  // (a backup restore); state read from a store is read again when it changes.
  void NoteStoreFilesReplaced();
  std::uint64_t StoreFilesReplacedCount() const;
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
  // Inserts the entry first and drops entries past the cap; one step under the stores' lock.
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
  // Starts a one-shot refresh thread (runs RefreshCycle after the delay);
  // nothing without background threads.
  void StartOneShotRefresh();
  // The refresh steps, unless one is already running (then returns at once).
  void RefreshCycle();
  bool RefreshIsRunning() const { return refresh_running_.load(); }
  // Runs the scheduler's backup tick step.
  void BackupTick();
  // Launches a prepared update (the shutdown's step; the updates service fills it in).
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

  // --- Subsystem state ------------------------------------------------------
  // The subsystem's own state object (made at its first use), which guards
  // its fields with its own lock.
  template <typename T>
  T& Part() {
    return parts_.Get<T>();
  }

  // --- Fields ---------------------------------------------------------------
  // Never change after construction; read without a lock.
  const std::string AppSlug;
  const std::string AppName;
  const std::string BaseFolder;  // ends with "/"
  // Written by the API thread's port search before it serves.
  std::atomic<std::uint16_t> Port;
  const std::string MachineId;
  const std::string LanAddress;
  const TDeployment Deployment;
  const bool PackageManaged;

 private:

  TSuiteWorld world_;
  TRefreshSteps steps_;
  TLaundryStoreAccess laundry_store_;
  std::recursive_mutex stores_lock_;
  std::atomic<std::uint64_t> store_files_replaced_{0};
  std::atomic<bool> refresh_running_{false};
  TSuiteParts parts_;
  // Last: stopped and joined before anything above goes away.
  std::unique_ptr<TSuiteBackground> background_;
};

}  // namespace zalefi::uzalefi
