// A suite manager whose every outside provider (the deployment file's
// providerHosts, and MSpace through its stored endpoint) is one fake HTTP
// server on the loopback. Each test sets how the fake answers and reads back
// what arrived.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/fake_http_server.h"
#include "tests/support/suite_fixture.h"
#include "uzalefi/core/deployment.h"

namespace zalefi::testing {

class TProviderFixture : public TSuiteFixture {
 protected:
  TProviderFixture()
      : fake_([this](const TRecordedRequest& request) {
          std::lock_guard<std::mutex> hold(reply_mutex_);
          return reply_(request);
        }) {
    uzalefi::TJson hosts = uzalefi::TJson::object();
    for (const char* key : uzalefi::kProviderKeys) hosts[key] = fake_.Url("/" + std::string(key));
    WriteAppFile("deployment.json", uzalefi::TJson{{"providerHosts", hosts}}.dump());
    StartManager();
  }

  // Every later request is answered by this function.
  void AnswerWith(std::function<TFakeReply(const TRecordedRequest&)> reply) {
    std::lock_guard<std::mutex> hold(reply_mutex_);
    reply_ = std::move(reply);
  }
  void AnswerAlways(int status, const std::string& body) {
    AnswerWith([=](const TRecordedRequest&) { return TFakeReply{status, body, {}}; });
  }

  // Saves integration settings through the settings route.
  void SaveSettings(const uzalefi::TJson& settings) {
    ASSERT_EQ(Post("/api/zalefi/integrations", settings.dump()).status, 200);
  }

  std::vector<TRecordedRequest> Received() const { return fake_.Requests(); }
  TRecordedRequest LastReceived() const {
    const auto all = fake_.Requests();
    return all.empty() ? TRecordedRequest{} : all.back();
  }

  std::mutex reply_mutex_;
  std::function<TFakeReply(const TRecordedRequest&)> reply_ = [](const TRecordedRequest&) {
    return TFakeReply{200, "{}", {}};
  };
  TFakeHttpServer fake_;
};

}  // namespace zalefi::testing
