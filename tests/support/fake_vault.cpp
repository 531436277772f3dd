/*
 * Answers vault requests from a uapi::THttpServer running on its own thread. Handle records each
 * request and replies with the status and body last set through Answer; one mutex guards both, as
 * the test and server threads share them.
 */
#include "tests/support/fake_vault.h"

#include <gtest/gtest.h>

namespace zalefi::testing {

TFakeVault::TFakeVault() {
  server_ = std::make_unique<uapi::THttpServer>(
      [this](const uapi::THttpRequest& request) { return Handle(request); });
  // Port 0 leaves the choice to the system, so BaseUrl asks for the bound port.
  EXPECT_TRUE(server_->Listen(0)) << "the fake vault could not listen";
  thread_ = std::thread([this] { server_->Serve(); });
}

TFakeVault::~TFakeVault() {
  server_->Stop();
  // Stop comes first, since the join waits for Serve to return.
  if (thread_.joinable()) thread_.join();
}

std::string TFakeVault::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(server_->BoundPort());
}

void TFakeVault::Answer(int status, std::string body) {
  std::lock_guard<std::mutex> guard(mutex_);
  status_ = status;
  body_ = std::move(body);
}

std::vector<TFakeVault::TSeen> TFakeVault::Requests() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return seen_;
}

uapi::THttpResponse TFakeVault::Handle(const uapi::THttpRequest& request) {
  std::lock_guard<std::mutex> guard(mutex_);
  seen_.push_back({request.method, request.path, request.body});
  uapi::THttpResponse response;
  response.status = status_;
  response.content_type = "application/json";
  response.body = body_;
  response.body_is_text = false;
  return response;
}

}  // namespace zalefi::testing
