#include "app/api_thread.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <utility>
#include <vector>

#include "app/suite_wiring.h"
#include "http/responses.h"
#include "uzalefi/access/staff_gate.h"

namespace zalefi::app {

namespace {

std::string WithTrailingSeparator(std::string folder) {
  if (folder.empty() || folder.back() != std::filesystem::path::preferred_separator) {
    folder += std::filesystem::path::preferred_separator;
  }
  return folder;
}

constexpr const char* kMisdirectedMessage =
    "This address is not served here. Open the program by its own address.";
constexpr const char* kForeignOriginMessage =
    "Requests from other web pages are not accepted. Open the program by its own address.";

// The program's own pages are same-origin and need no CORS; a preflight only
// names an origin that the deployment file lists.
http::THttpResponse PreflightResponse() {
  http::THttpResponse response;
  response.status = 204;
  response.headers = {
      {"Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS"},
      {"Access-Control-Allow-Headers", "Content-Type, X-Zalefi-Body-Token"},
  };
  return response;
}

// Lets a listed origin's page read the answer, and tells caches that the
// answer depends on who asked.
void AllowListedOrigin(http::THttpResponse& response, const std::string& origin) {
  response.headers.emplace_back("Access-Control-Allow-Origin", origin);
  response.headers.emplace_back("Vary", "Origin");
}

http::TOriginPolicy OriginPolicyOf(const uzalefi::TDeployment& deployment) {
  http::TOriginPolicy policy;
  policy.machine_names = http::MachineHostNames();
  policy.allowed_hosts = deployment.allowedHosts;
  policy.allowed_origins = deployment.allowedOrigins;
  return policy;
}

// The transport refuses a body beyond its route's limit from the request
// line alone, so the limits come from the route table.
http::THttpServerLimits WithRouteLimits(http::THttpServerLimits limits) {
  limits.route_body_bytes = BodyLimitsOf(Routes(), limits.route_body_bytes);
  return limits;
}

}  // namespace

TLaundryApiThread::TLaundryApiThread(udb::TLaundryDB& store, std::string app_folder,
                                     std::uint16_t preferred_port, http::THttpServerLimits limits,
                                     TInstallation installation)
    : server_([this](const http::THttpRequest& request) { return HandleRequest(request); },
              WithRouteLimits(std::move(limits))),
      store_(store),
      app_folder_{WithTrailingSeparator(std::move(app_folder))},
      port_(preferred_port),
      manager_(std::make_unique<uzalefi::TZalefiManager>(kSuiteAppSlug, kSuiteAppName,
                                                         app_folder_.app_folder, preferred_port,
                                                         SuiteOptions(installation))),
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
  uzalefi::TSuiteOptions options = LiveSuiteOptions();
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

// Every request, top to bottom. The transport has already held it to its
// limits (header size, the route's body limit, deadlines, connections per
// address) before this runs.
http::THttpResponse TLaundryApiThread::HandleRequest(const http::THttpRequest& request) {
  // The checks at the door: a Host this server does not answer to, a page of
  // another origin.
  const http::TOriginCheck check = http::CheckRequestOrigin(request, origin_policy_);
  if (check.status == 421 || check.status == 403) {
    LogRefusal(request, check);
    return http::SendError(check.status,
                           check.status == 421 ? kMisdirectedMessage : kForeignOriginMessage);
  }
  http::THttpResponse response;
  if (request.method == "OPTIONS") {
    response = PreflightResponse();
  } else {
    try {
      // The staff gate, then the route.
      if (auto refusal = StaffGateRefusal(*manager_, request)) {
        response = SuiteAnswerResponse(std::move(*refusal));
      } else {
        const std::string path = request.path.empty() ? std::string("/") : request.path;
        response = AnswerRoute(FindRoute(request.method, path), request);
      }
    } catch (const std::exception& e) {
      response = http::SendError(500, e.what());
    } catch (...) {
      response = http::SendError(500, "Unexpected error.");
    }
  }
  if (!check.cors_origin.empty()) AllowListedOrigin(response, check.cors_origin);
  return response;
}

void TLaundryApiThread::LogRefusal(const http::THttpRequest& request,
                                   const http::TOriginCheck& check) {
  const std::string address = request.client_address.empty() ? "?" : request.client_address;
  std::string target = request.method.substr(0, 16) + " " + request.path.substr(0, 200);
  for (char& c : target) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
  }
  std::lock_guard<std::mutex> hold(refusal_log_mutex_);
  *refusal_log_ << "Refused " << check.status << " to " << address << " (" << target
                << "): " << check.reason << std::endl;
}

http::THttpResponse TLaundryApiThread::AnswerRoute(const TRoute* route,
                                                   const http::THttpRequest& request) {
  const std::string path = request.path.empty() ? std::string("/") : request.path;
  if (route != nullptr && route->lock == TRouteLock::kNone) {
    return std::get<TStaticRoute>(route->handler)(app_folder_, path);
  }
  if (route != nullptr && route->lock == TRouteLock::kSuite) return AnswerSuite(*route, request);
  if (path.starts_with(uzalefi::kSuiteApiPrefix)) {
    return http::SendError(404, http::kNotAvailableMessage);
  }
  if (test_router_) {
    http::THttpRequest normalised = request;
    normalised.path = path;
    return AnswerLaundryLocked(request, [this, &normalised](udb::TLaundryDB& store) {
      std::optional<http::THttpResponse> answer = test_router_(store, normalised);
      return answer ? std::move(*answer) : http::SendError(404, http::kNotAvailableMessage);
    });
  }
  if (route == nullptr) return http::SendError(404, http::kNotAvailableMessage);
  if (std::holds_alternative<TStateDocumentRoute>(route->handler)) {
    return state_cache_.Answer(store_, lock_, request);
  }
  // A large or hostile body is read and parsed before the lock, so it holds up
  // nobody else's request; the lock guards the store only.
  const TLaundryStep step = PrepareLaundryStep(*route, request);
  return AnswerLaundryLocked(request, step);
}

http::THttpResponse TLaundryApiThread::AnswerSuite(const TRoute& route,
                                                   const http::THttpRequest& request) {
  uzalefi::TSuiteAnswer answer = RunSuiteRoute(route, *manager_, request);
  const bool stop_after = answer.stop_program;
  http::THttpResponse response = SuiteAnswerResponse(std::move(answer));
  if (stop_after && stop_request_) response.after_sent = stop_request_;
  return response;
}

http::THttpResponse TLaundryApiThread::AnswerLaundryLocked(const http::THttpRequest& request,
                                                           const TLaundryStep& step) {
  // Looked up under the staff lock before the laundry lock is taken: a
  // restore takes the laundry lock and then the stores', never the reverse.
  const std::string staff_user =
      uzalefi::SignedInStaffName(*manager_, request.query, request.body);
  auto guard = std::make_shared<std::unique_lock<std::mutex>>(lock_);
  http::THttpResponse answer;
  std::vector<std::string> audit_events;
  {
    // Every payment written while serving this request is put down to its user.
    udb::TActingStaff acting(store_, staff_user);
    answer = step(store_);
    audit_events = store_.TakeAuditEvents();
  }
  // A streamed answer reads the store while it is sent: the lock goes with it
  // and is released once the last byte is out.
  if (answer.body_writer) answer.hold = std::move(guard);
  // The audit log is the staff document's, written under the staff lock,
  // which is never taken under the laundry lock.
  if (!audit_events.empty()) {
    guard.reset();
    uzalefi::RecordStaffAuditEvents(*manager_, staff_user, audit_events);
  }
  return answer;
}

void TLaundryApiThread::SetStopRequest(std::function<void()> stop_request) {
  stop_request_ = std::move(stop_request);
}

void TLaundryApiThread::SetRefusalLog(std::ostream& log) { refusal_log_ = &log; }

void TLaundryApiThread::SetLaundryRouter(TLaundryRouter router) {
  test_router_ = std::move(router);
}

}  // namespace zalefi::app
