// SIGINT and SIGTERM as a readable file descriptor, so that a window's event
// loop or a terminal prompt can treat "stop" like any other input.
#pragma once

#include <csignal>

namespace zalefi::host {

class TStopSignalFd {
 public:
  // Blocks SIGINT and SIGTERM in the calling thread and opens a signalfd for them.
  TStopSignalFd();
  // Closes the descriptor and restores the thread's previous signal mask.
  ~TStopSignalFd();
  TStopSignalFd(const TStopSignalFd&) = delete;
  TStopSignalFd& operator=(const TStopSignalFd&) = delete;

  // -1 when the descriptor could not be opened.
  int fd() const { return fd_; }
  // Consumes one pending stop signal; true when there was one.
  bool Consume() const;

 private:
  sigset_t previous_mask_{};
  int fd_ = -1;
};

// The set {SIGINT, SIGTERM}.
sigset_t StopSignalSet();

}  // namespace zalefi::host
