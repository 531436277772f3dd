// A suite manager for the fuzz targets that reach the suite through its
// outside world: a folder of its own below the temporary folder, no
// background work, a fixed clock, and HTTP calls answered by the target and
// recorded, so that what the suite sends out can be checked.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/suite_wiring.h"
#include "tests/support/fake_world.h"
#include "uzalefi/core/outside_world.h"
#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::fuzzing {

inline constexpr const char* kFuzzVendorBase = "http://vendor.fuzz.invalid";
inline constexpr std::uint16_t kFuzzPort = 19026;

class TFuzzHttp : public uzalefi::IHttpClient {
 public:
  // Answers Request; a transport failure when unset.
  std::function<uzalefi::THttpReply(const uzalefi::THttpCall&)> answer;
  // Answers Download (after it is recorded); a failed download when unset.
  std::function<bool(const std::string& url, const std::string& destination)> download;

  std::vector<uzalefi::THttpCall> calls;
  std::vector<std::string> download_destinations;

  uzalefi::THttpReply Request(const uzalefi::THttpCall& call) override {
    calls.push_back(call);
    return answer ? answer(call) : uzalefi::THttpReply{};
  }
  bool Download(const std::string& url, const std::string& destination) override {
    download_destinations.push_back(destination);
    return download ? download(url, destination) : false;
  }
  void Forget() {
    calls.clear();
    download_destinations.clear();
  }
};

class TFixedClock : public uzalefi::IClock {
 public:
  std::chrono::system_clock::time_point Now() override {
    return std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 365 * 56);
  }
};

// The manager and its fakes, made once per fuzzing process.
struct TFuzzSuite {
  std::string root;    // removed at the end
  std::string folder;  // root + "/app/"
  std::shared_ptr<TFuzzHttp> http = std::make_shared<TFuzzHttp>();
  std::shared_ptr<testing::TRecordingRunner> runner = std::make_shared<testing::TRecordingRunner>();
  std::unique_ptr<uzalefi::TZalefiManager> manager;

  // deployment_members: more members of the deployment file, as JSON text
  // starting with a comma, or "".
  explicit TFuzzSuite(const std::string& deployment_members = "") {
    root = (std::filesystem::temp_directory_path() / "zalefi-fuzz-XXXXXX").string();
    if (::mkdtemp(root.data()) == nullptr) std::abort();
    folder = root + "/app/";
    std::filesystem::create_directories(folder);
    // The secret key and the vendor address stay inside the fuzz folder.
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    ::unsetenv("ZALEFI_API_BASE");
    std::ofstream(folder + "deployment.json")
        << "{\"vendorBaseUrl\":\"" << kFuzzVendorBase << "\"" << deployment_members << "}";
    uzalefi::TSuiteOptions options = app::LiveSuiteOptions();
    options.world.http = http;
    options.world.runner = runner;
    options.world.clock = std::make_shared<TFixedClock>();
    options.steps = uzalefi::TRefreshSteps{};
    static std::ofstream quiet;  // deployment notes are not the fuzzer's business
    options.log = &quiet;
    manager = std::make_unique<uzalefi::TZalefiManager>("zalefi-laundry-pos", "Zalefi Wash",
                                                        folder, kFuzzPort, std::move(options));
  }

  ~TFuzzSuite() {
    manager.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  TFuzzSuite(const TFuzzSuite&) = delete;
  TFuzzSuite& operator=(const TFuzzSuite&) = delete;

  // The local API's address for a path, as the suite calls it.
  static std::string LoopbackUrl(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(kFuzzPort) + path;
  }
};

}  // namespace zalefi::fuzzing
