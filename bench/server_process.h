// The program under measurement, run as a child process on its own folder and
// port, so that its memory is its own and the benchmark's clients reach it
// over HTTP as a browser does.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zalefi::bench {

class TServerProcess {
 public:
  // Starts the program headless and returns once it answers; the benchmark
  // ends (exit status 2) when it cannot be started.
  TServerProcess(const std::string& home, std::uint16_t port,
                 const std::vector<std::pair<std::string, std::string>>& environment = {});
  ~TServerProcess();
  TServerProcess(const TServerProcess&) = delete;
  TServerProcess& operator=(const TServerProcess&) = delete;

  std::uint16_t Port() const { return port_; }
  // Starts a new peak: the kernel resets VmHWM to the current resident size.
  void ResetPeak() const;
  // Peak resident set size so far, in MiB.
  double PeakRssMiB() const;

 private:
  pid_t pid_ = -1;
  std::uint16_t port_;
};

}  // namespace zalefi::bench
