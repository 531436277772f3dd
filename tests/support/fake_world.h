// Stand-ins for the suite's outside world in tests: a process runner that
// records what it was asked to run and answers from a script.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "uzalefi/core/outside_world.h"

namespace zalefi::testing {

struct TRecordedRun {
  std::string program;
  std::vector<std::string> args;
  int time_limit_ms = 0;
  bool launched = false;  // Launch (not waited for) rather than Run
};

class TRecordingRunner : public uzalefi::IProcessRunner {
 public:
  // Answers every Run; by default a successful run with no output.
  std::function<uzalefi::TRunResult(const TRecordedRun&)> answer = [](const TRecordedRun&) {
    return uzalefi::TRunResult{true, "", 0, false};
  };

  uzalefi::TRunResult Run(const std::string& program, const std::vector<std::string>& args,
                          int time_limit_ms) override {
    const TRecordedRun run{program, args, time_limit_ms, false};
    Record(run);
    return answer(run);
  }
  bool Launch(const std::string& program, const std::vector<std::string>& args,
              bool /*new_session*/) override {
    Record({program, args, 0, true});
    return true;
  }
  std::vector<TRecordedRun> Runs() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return runs_;
  }

 private:
  void Record(const TRecordedRun& run) {
    std::lock_guard<std::mutex> guard(mutex_);
    runs_.push_back(run);
  }
  mutable std::mutex mutex_;
  std::vector<TRecordedRun> runs_;
};

}  // namespace zalefi::testing
