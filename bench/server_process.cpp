/*
 * Forks and executes the measured program, then polls it over HTTP until it answers, so a
 * constructed object means a server ready for requests. The memory readings go through the child's
 * /proc entries, and the destructor ends the child and waits for it.
 */
#include "bench/server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/support/http_client.h"

namespace zalefi::bench {
namespace {

void Require(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark failed: %s\n", what.c_str());
    std::exit(2);
  }
}

std::string ProcFile(pid_t pid, const char* name) {
  return "/proc/" + std::to_string(pid) + "/" + name;
}

}  // namespace

TServerProcess::TServerProcess(const std::string& home, std::uint16_t port,
                               const std::vector<std::pair<std::string, std::string>>& environment)
    : port_(port) {
  pid_ = fork();
  Require(pid_ >= 0, "fork");
  if (pid_ == 0) {
    setenv("ZALEFI_HOME", home.c_str(), 1);
    setenv("ZALEFI_PORT", std::to_string(port).c_str(), 1);
    // Applied after home and port, so an entry here can override them, though not the database
    // path, which is unset last.
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    unsetenv("ZALEFI_DB_PATH");
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, STDOUT_FILENO);
    execl(ZALEFI_BINARY_PATH, ZALEFI_BINARY_PATH, "--headless", static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  // The pauses alone add up to 500 x 20 ms = 10 s.
  for (int i = 0; i < 500; ++i) {
    if (testing::HttpRequest(port_, "OPTIONS", "/").status == 204) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Require(false, "server did not start");
}

TServerProcess::~TServerProcess() {
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

void TServerProcess::ResetPeak() const { std::ofstream(ProcFile(pid_, "clear_refs")) << "5"; }

double TServerProcess::PeakRssMiB() const {
  std::ifstream status(ProcFile(pid_, "status"));
  for (std::string line; std::getline(status, line);) {
    // The kernel reports kB and stod stops at the unit, so "VmHWM: 20480 kB" gives 20.0.
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

}  // namespace zalefi::bench
