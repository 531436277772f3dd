#include "uapi/api_thread.h"

#include <cctype>
#include <exception>
#include <filesystem>
#include <iostream>
#include <utility>

#include "app/suite_wiring.h"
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

constexpr const char* kMisdirectedMessage =
    "This address is not served here. Open the program by its own address.";
constexpr const char* kForeignOriginMessage =
    "Requests from other web pages are not accepted. Open the program by its own address.";

// The program's own pages are same-origin and need no CORS; a preflight only
// names an origin that the deployment file lists.
THttpResponse PreflightResponse() {
  THttpResponse response;
  response.status = 204;
  response.headers = {
      {"Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS"},
      {"Access-Control-Allow-Headers", "Content-Type, X-Zalefi-Body-Token"},
  };
  return response;
}

// Lets a listed origin's page read the answer, and tells caches that the
// answer depends on who asked.
void AllowListedOrigin(THttpResponse& response, const std::string& origin) {
  response.headers.emplace_back("Access-Control-Allow-Origin", origin);
  response.headers.emplace_back("Vary", "Origin");
}

TOriginPolicy OriginPolicyOf(const uzalefi::TDeployment& deployment) {
  TOriginPolicy policy;
  policy.machine_names = MachineHostNames();
  policy.allowed_hosts = deployment.allowedHosts;
  policy.allowed_origins = deployment.allowedOrigins;
  return policy;
}

}  // namespace

THttpResponse SuiteAnswerResponse(uzalefi::TSuiteAnswer answer) {
  THttpResponse response;
  response.status = answer.status;
  response.content_type = answer.content_type;
  response.headers = {
      {"Connection", "close"},
      {"Cache-Control", "no-cache"},
  };
  response.body_is_text = !(StartsWithNoCase(answer.content_type, "image/") ||
                            StartsWithNoCase(answer.content_type, "application/octet-stream"));
  response.body = std::move(answer.body);
  return response;
}

namespace {

// The upload-restore route takes a whole backup archive as its body.
THttpServerLimits WithArchiveRoutes(THttpServerLimits limits) {
  limits.route_body_bytes.Add({"POST", "/api/zalefi/backup/restore", kArchiveBodyBytes});
  return limits;
}

}  // namespace

TLaundryApiThread::TLaundryApiThread(udb::TLaundryDB& store, std::string app_folder,
                                     std::uint16_t preferred_port, THttpServerLimits limits,
                                     TInstallation installation)
    : server_([this](const THttpRequest& request) { return HandleRequest(request); },
              WithArchiveRoutes(std::move(limits))),
      store_(store),
      app_folder_(WithTrailingSeparator(std::move(app_folder))),
      port_(preferred_port),
      manager_(std::make_unique<uzalefi::TZalefiManager>(kSuiteAppSlug, kSuiteAppName,
                                                         app_folder_, preferred_port,
                                                         SuiteOptions(installation))),
      prepare_route_(PrepareLaundryRoute),
      origin_policy_(OriginPolicyOf(manager_->Deployment)),
      refusal_log_(&std::cerr) {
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
  uzalefi::TSuiteOptions options = app::LiveSuiteOptions();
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

// Every request, top to bottom: the checks at the door (a Host this server
// does not answer to, a page of another origin), then the preflight, then the
// suite (its static files, the staff gate, its routes), then the laundry routes.
THttpResponse TLaundryApiThread::HandleRequest(const THttpRequest& request) {
  const TOriginCheck check = CheckRequestOrigin(request, origin_policy_);
  if (check.status == 421 || check.status == 403) {
    LogRefusal(request, check);
    return SendError(check.status,
                     check.status == 421 ? kMisdirectedMessage : kForeignOriginMessage);
  }
  THttpResponse response = HandleChecked(request);
  if (!check.cors_origin.empty()) AllowListedOrigin(response, check.cors_origin);
  return response;
}

void TLaundryApiThread::LogRefusal(const THttpRequest& request, const TOriginCheck& check) {
  const std::string address = request.client_address.empty() ? "?" : request.client_address;
  std::string target = request.method.substr(0, 16) + " " + request.path.substr(0, 200);
  for (char& c : target) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
  }
  std::lock_guard<std::mutex> hold(refusal_log_mutex_);
  *refusal_log_ << "Refused " << check.status << " to " << address << " (" << target
                << "): " << check.reason << std::endl;
}

THttpResponse TLaundryApiThread::HandleChecked(const THttpRequest& request) {
  if (request.method == "OPTIONS") return PreflightResponse();

  uzalefi::TSuiteAnswer answer =
      manager_->HandleSuiteRequest(request.method, request.path, request.query, request.body,
                                   request.client_address);
  if (answer.taken) {
    const bool stop_after = answer.stop_program;
    THttpResponse response = SuiteAnswerResponse(std::move(answer));
    if (stop_after && stop_request_) response.after_sent = stop_request_;
    return response;
  }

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

void TLaundryApiThread::SetStopRequest(std::function<void()> stop_request) {
  stop_request_ = std::move(stop_request);
}

void TLaundryApiThread::SetRefusalLog(std::ostream& log) { refusal_log_ = &log; }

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
  // Looked up under the staff lock before the laundry lock is taken: a
  // restore takes the laundry lock and then the stores', never the reverse.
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
