/*
 * Blocks the stop signals in the calling thread and reads them from a descriptor instead, putting
 * the earlier mask back at the end.
 */
#include "host/stop_signals.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace zalefi::host {

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

TStopSignalFd::TStopSignalFd() {
  const sigset_t set = StopSignalSet();
  // Blocking comes first: an unblocked signal would be delivered the ordinary way instead of
  // waiting in the descriptor.
  pthread_sigmask(SIG_BLOCK, &set, &previous_mask_);
  fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

TStopSignalFd::~TStopSignalFd() {
  if (fd_ >= 0) close(fd_);
  pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

bool TStopSignalFd::Consume() const {
  if (fd_ < 0) return false;
  signalfd_siginfo info{};
  return read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info);
}

}  // namespace zalefi::host
