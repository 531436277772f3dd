/*
 * Ties the suite together: the constructor prepares the folders and settings, then starts the
 * background threads that call back into RefreshCycle and BackupTick. Those run the hooks given in
 * the options, which reach the network, programs and clock through the manager's wrappers around
 * world_. The run, request and download wrappers turn exceptions into failed results, while
 * exceptions from hooks go on to the caller. The destructor stops the threads before any member
 * they use is gone.
 */
#include "uzalefi/core/zalefi_manager.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <utility>

#include "uzalefi/core/deployment.h"
#include "uzalefi/core/machine_identity.h"
#include "uzalefi/core/owner_only_files.h"
#include "uzalefi/core/text_helpers.h"

namespace zalefi::uzalefi {
namespace {

std::string WithTrailingSeparator(std::string folder) {
  // Lets later code append names directly: "/srv/shop" becomes "/srv/shop/", and an empty folder
  // becomes "/".
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}


// Characters that a command line or a browser's own parsing could read as
// more than part of the address.
bool HasUnsafeUrlCharacter(const std::string& url) {
  for (const char c : url) {
    // Unsigned, so that UTF-8 bytes of 128 and up do not count as negative and fall below 32.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || c == '"' || c == '$' || c == '\'' || c == '`') return true;
  }
  return false;
}

}  // namespace

// Members are initialized in the order the class declares them, not the order written here.
// BaseFolder must stay declared before MachineId and Deployment, which are computed from it.
TZalefiManager::TZalefiManager(std::string app_slug, std::string app_name,
                               std::string base_folder, std::uint16_t port,
                               TSuiteOptions options)
    : AppSlug(ToLowerAscii(Trim(app_slug))),
      AppName(Trim(app_name)),
      BaseFolder(WithTrailingSeparator(std::move(base_folder))),
      Port(port),
      MachineId(MachineIdFromEnvironment(BaseFolder)),
      LanAddress(DetectLanAddress()),
      Deployment(LoadDeploymentFile(options.deployment_file.empty()
                                        ? BaseFolder + kDeploymentFileName
                                        : options.deployment_file,
                                    options.log ? *options.log : std::cerr)),
      PackageManaged(options.package_managed),
      world_(std::move(options.world)),
      steps_(std::move(options.steps)),
      laundry_store_(std::move(options.laundry_store)) {
  for (const char* folder : {"data", "updates", "backups"}) {
    CreateOwnerOnlyFolder(BaseFolder + folder);
    MendOwnerOnlyModes(BaseFolder + folder);
  }
  // Kept as the last step: the starter receives *this, and its threads may call the manager before
  // the constructor returns.
  if (options.background) background_ = options.background(*this, options.timing);
}

TZalefiManager::~TZalefiManager() {
  if (background_) {
    background_->StopAndWait();  // a refresh in progress finishes first
    background_.reset();
  }
}

std::string TZalefiManager::VendorBaseUrl() const {
  const char* value = std::getenv("ZALEFI_API_BASE");
  std::string base = Trim(value ? value : "");
  // A blank variable counts as unset. The deployment's base is returned as it is; only the
  // override loses a trailing separator, since the paths joined to it begin with "/".
  if (base.empty()) return Deployment.vendorBaseUrl;
  if (base.back() == '/' || base.back() == '\\') base.pop_back();
  return base;
}

std::string TZalefiManager::VaultBaseUrl() const { return Deployment.vendorBaseUrl; }

bool TZalefiManager::VendorServiceConfigured() const {
  return IsConfiguredServiceBase(VendorBaseUrl());
}

bool TZalefiManager::VaultConfigured() const { return IsConfiguredServiceBase(VaultBaseUrl()); }

std::string TZalefiManager::ProviderHost(const std::string& key) const {
  return Deployment.ProviderHost(key);
}

bool TZalefiManager::OpenUrl(const std::string& url) {
  const std::string address = Trim(url);
  // The trimmed text that is checked is also the text launched. Requiring the scheme first means
  // the argument cannot begin with "-" and be read as an option.
  if (!StartsWithNoCase(address, "https://") && !StartsWithNoCase(address, "http://")) {
    return false;
  }
  if (HasUnsafeUrlCharacter(address)) return false;
  return world_.runner->Launch("xdg-open", {address});
}

void TZalefiManager::StartOneShotRefresh() {
  if (background_) background_->StartOneShotRefresh();
}

void TZalefiManager::RefreshCycle() {
  // The exchange tests and sets the flag in one step, so of two threads arriving together only one
  // goes on. The other's cycle is dropped, not queued. The guard below must come after this line,
  // or the dropped call would clear the running cycle's flag.
  if (refresh_running_.exchange(true)) return;
  // Cleared whatever the steps do, so that a failed cycle never blocks the next.
  struct TClearRunning {
    std::atomic<bool>& running;
    ~TClearRunning() { running.store(false); }
  } clear_running{refresh_running_};

  // A step that throws ends the cycle: if cloud_sync fails, update_check waits for a later one.
  // The exception reaches the caller after the flag is cleared.
  if (steps_.upload_tickets) steps_.upload_tickets(*this);
  if (steps_.cloud_sync) steps_.cloud_sync(*this);
  if (steps_.update_check) steps_.update_check(*this);
}

void TZalefiManager::BackupTick() {
  if (steps_.backup_tick) steps_.backup_tick(*this);
}

void TZalefiManager::ApplyPendingUpdate() {
  if (steps_.apply_update) steps_.apply_update(*this);
}

TRunResult TZalefiManager::RunHidden(const std::string& program,
                                     const std::vector<std::string>& args, int time_limit_ms) {
  try {
    return world_.runner->Run(program, args, time_limit_ms);
  } catch (...) {
    // A runner that throws gives a default result, so callers judge the result and need no try
    // block.
    return TRunResult{};
  }
}

THttpReply TZalefiManager::HttpRequest(const std::string& method, const std::string& url,
                                       const std::string& body, const std::string& content_type,
                                       const std::string& accept,
                                       const std::vector<std::string>& extra_headers) {
  THttpCall call;
  call.method = method;
  call.url = url;
  call.body = body;
  call.content_type = content_type;
  call.accept = accept;
  call.headers = extra_headers;
  try {
    return world_.http->Request(call);
  } catch (...) {
    return THttpReply{};
  }
}

THttpReply TZalefiManager::HttpJson(const std::string& method, const std::string& url,
                                    const std::string& body) {
  THttpReply reply = HttpRequest(method, url, body, "application/json", "application/json");
  // The status is left as received, so a 204 without a body keeps its 204 but counts as not
  // arrived. Callers must check arrived as well as the status.
  if (reply.body.empty()) reply.arrived = false;
  return reply;
}

bool TZalefiManager::DownloadFile(const std::string& url, const std::string& destination) {
  try {
    return world_.http->Download(url, destination);
  } catch (...) {
    return false;
  }
}

std::string TZalefiManager::NowText() { return LocalDateTimeText(world_.clock->Now()); }

bool TZalefiManager::WithLaundryStore(const std::function<void(udb::TLaundryDB&)>& work) {
  if (!laundry_store_) return false;
  // True means the access function returned, not that the work succeeded; the work reports its
  // outcome through what it captures, and its exceptions are not caught here.
  laundry_store_(work);
  return true;
}

std::string TZalefiManager::NewRandomBytes(std::size_t n) { return world_.random->Bytes(n); }

}  // namespace zalefi::uzalefi
