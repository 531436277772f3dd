#include "uapi/api_thread.h"

#include <cctype>
#include <exception>
#include <filesystem>

#include "uapi/laundry_routes.h"
#include "uapi/responses.h"
#include "uzalefi/access/staff_gate.h"

namespace zalefi::uapi {

namespace {

std::string WithTrailingSeparator(std::string folder) {
  if (folder.empty() || folder.back() != std::filesystem::path::preferred_separator) {
    folder += std::filesystem::path::preferred_separator;
  }
  return folder;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

THttpResponse PreflightResponse() {
  THttpResponse response;
  response.status = 204;
  response.headers = {
      {"Access-Control-Allow-Origin", "*"},
      {"Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS"},
      {"Access-Control-Allow-Headers", "Content-Type, X-Zalefi-Body-Token"},
  };
  return response;
}

}  // namespace

THttpResponse SuiteAnswerResponse(uzalefi::TSuiteAnswer answer) {
  THttpResponse response;
  response.status = answer.status;
  response.content_type = answer.content_type;
  response.headers = {
      {"Connection", "close"},
      {"Cache-Control", "no-cache"},
      {"Access-Control-Allow-Origin", "*"},
  };
  response.body_is_text = !(StartsWithNoCase(answer.content_type, "image/") ||
                            StartsWithNoCase(answer.content_type, "application/octet-stream"));
  response.body = std::move(answer.body);
  response.end_process_after = answer.end_process;
  return response;
}

TLaundryApiThread::TLaundryApiThread(udb::TLaundryDB& store, std::string app_folder,
                                     std::uint16_t preferred_port, THttpServerLimits limits,
                                     TInstallation installation)
    : server_([this](const THttpRequest& request) { return HandleRequest(request); }, limits),
      store_(store),
      app_folder_(WithTrailingSeparator(std::move(app_folder))),
      port_(preferred_port),
      manager_(std::make_unique<uzalefi::TZalefiManager>(kSuiteAppSlug, kSuiteAppName,
                                                         app_folder_, preferred_port,
                                                         SuiteOptions(installation))),
      prepare_route_(PrepareLaundryRoute) {
  manager_->StartOneShotRefresh();
}

TLaundryApiThread::~TLaundryApiThread() {
  StopServer();
  WaitFor();
  if (manager_) {
    manager_->ApplyPendingUpdate();
    manager_.reset();
  }
}

uzalefi::TSuiteOptions TLaundryApiThread::SuiteOptions(const TInstallation& installation) {
  uzalefi::TSuiteOptions options;
  options.deployment_file = installation.deployment_file;
  options.package_managed = installation.package_managed;
  // The suite reaches the store only through this, so the laundry lock stays
  // the one guard of the store's connection.
  options.laundry_store = [this](const std::function<void(udb::TLaundryDB&)>& work) {
    std::lock_guard<std::mutex> guard(lock_);
    work(store_);
  };
  return options;
}

void TLaundryApiThread::Start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { Run(); });
}

void TLaundryApiThread::StopServer() { server_.Stop(); }

void TLaundryApiThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

void TLaundryApiThread::Run() {
  for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
    if (server_.IsStopped()) return;
    if (server_.Listen(port_.load())) {
      port_.store(server_.BoundPort());
      manager_->Port.store(server_.BoundPort());
      server_.Serve();
      return;
    }
    if (server_.IsStopped()) return;  // refused because of the stop, not a busy port
    const auto next = static_cast<std::uint16_t>(port_.load() + 1);
    port_.store(next);
    manager_->Port.store(next);
  }
}

THttpResponse TLaundryApiThread::HandleRequest(const THttpRequest& request) {
  if (request.method == "OPTIONS") return PreflightResponse();

  uzalefi::TSuiteAnswer answer =
      manager_->HandleSuiteRequest(request.method, request.path, request.query, request.body);
  if (answer.taken) return SuiteAnswerResponse(std::move(answer));

  const std::string path = request.path.empty() ? std::string("/") : request.path;
  try {
    return HandleGuarded(request, path);
  } catch (const std::exception& e) {
    return SendError(500, e.what());
  } catch (...) {
    return SendError(500, "Unexpected error.");
  }
}

std::optional<std::string> ScreenAssetFile(const std::string& path) {
  // Screens and vendored libraries live in two flat folders below ui/. Only a
  // plain file name is accepted, so no request can climb out of them.
  for (const char* folder : {"suite/", "vendor/"}) {
    const std::string prefix = std::string("/") + folder;
    if (!path.starts_with(prefix)) continue;
    const std::string name = path.substr(prefix.size());
    if (name.empty() || name.size() > 100 || name.front() == '.') return std::nullopt;
    for (char c : name) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
      if (!plain) return std::nullopt;
    }
    return folder + name;
  }
  return std::nullopt;
}

std::string ScreenAssetContentType(const std::string& file) {
  if (file.ends_with(".js")) return "application/javascript; charset=utf-8";
  if (file.ends_with(".css")) return "text/css; charset=utf-8";
  if (file.ends_with(".png")) return "image/png";
  if (file.ends_with(".svg")) return "image/svg+xml";
  return "text/plain; charset=utf-8";
}

THttpResponse TLaundryApiThread::HandleGuarded(const THttpRequest& request,
                                               const std::string& path) {
  const bool get = request.method == "GET";
  if (get && (path == "/" || path == "/index.html")) {
    return SendFile(app_folder_ + "ui/index.html", "text/html; charset=utf-8");
  }
  if (get && (path == "/fonts/fontawesome.ttf" || path == "/fontawesome.ttf")) {
    return SendFile(app_folder_ + "ui/fontawesome.ttf", "font/ttf");
  }
  if (get) {
    if (std::optional<std::string> file = ScreenAssetFile(path)) {
      return SendFile(app_folder_ + "ui/" + *file, ScreenAssetContentType(*file));
    }
  }
  if (get && path == "/api/state" && state_from_cache_) {
    return state_cache_.Answer(store_, lock_, request);
  }
  if (path == request.path) return HandleLaundryLocked(request);
  THttpRequest normalised = request;
  normalised.path = path;
  return HandleLaundryLocked(normalised);
}

void TLaundryApiThread::SetLaundryRouter(TLaundryRouter router) {
  prepare_route_ = [router = std::move(router)](const THttpRequest& request) -> TLaundryStep {
    return [&router, &request](udb::TLaundryDB& store) { return router(store, request); };
  };
  state_from_cache_ = false;
}

THttpResponse TLaundryApiThread::HandleLaundryLocked(const THttpRequest& request) {
  // A large or hostile body is read and parsed before the lock, so it holds up
  // nobody else's request; the lock guards the store only.
  const TLaundryStep step = prepare_route_(request);
  // Looked up under the manager's lock before the laundry lock is taken: a
  // restore takes the laundry lock and then the manager's, never the reverse.
  std::string staff_user = uzalefi::SignedInStaffName(*manager_, request.query, request.body);
  auto guard = std::make_shared<std::unique_lock<std::mutex>>(lock_);
  std::optional<THttpResponse> answer;
  {
    // Every payment written while serving this request is put down to its user.
    udb::TActingStaff acting(store_, std::move(staff_user));
    answer = step(store_);
  }
  if (!answer) return SendError(404, "Requested action is not available.");
  // A streamed answer reads the store while it is sent: the lock goes with it
  // and is released once the last byte is out.
  if (answer->body_writer) answer->hold = std::move(guard);
  return std::move(*answer);
}

}  // namespace zalefi::uapi
