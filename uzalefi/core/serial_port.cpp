/*
 * Opens a terminal device without blocking and moves bytes through it, with waiting confined to
 * Write. The descriptor is the only state: -1 means closed, and a constructor that fails at any
 * step leaves it so, which is why IsOpen must be asked after construction.
 */
#include "uzalefi/core/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace zalefi::uzalefi {
namespace {

// Clamped at zero because poll takes a negative timeout as waiting without end.
int MillisecondsUntil(TSerialPort::TClock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      until - TSerialPort::TClock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

TSerialPort::TSerialPort(const std::string& path)
    : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
  if (fd_ < 0) return;
  termios settings{};
  // tcgetattr fails on anything that is not a terminal, so such a path is closed before a byte is
  // written.
  if (::tcgetattr(fd_, &settings) != 0 || ::ioctl(fd_, TIOCEXCL) != 0) {
    Close();
    return;
  }
  ::cfmakeraw(&settings);
  ::cfsetispeed(&settings, B115200);
  ::cfsetospeed(&settings, B115200);
  settings.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CSIZE);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  if (::tcsetattr(fd_, TCSANOW, &settings) != 0) Close();
}

TSerialPort::~TSerialPort() { Close(); }

void TSerialPort::DiscardPending() {
  if (fd_ >= 0) ::tcflush(fd_, TCIOFLUSH);
}

// A false result may follow a partial write. The deadline counts only when the port takes no
// bytes; a write that keeps advancing is not cut off.
bool TSerialPort::Write(const std::string& bytes, TClock::time_point until) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    pollfd wait{fd_, POLLOUT, 0};
    if (::poll(&wait, 1, MillisecondsUntil(until)) <= 0) return false;
  }
  return true;
}

std::string TSerialPort::ReadAvailable() {
  std::string answer;
  char buffer[512];
  for (;;) {
    // The descriptor is non-blocking, so an empty queue ends the loop with an error instead of
    // waiting. A real read error ends it the same way, with the bytes gathered so far.
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      answer.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return answer;
    }
  }
}

void TSerialPort::Close() {
  if (fd_ < 0) return;
  ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);
  // Makes a second Close harmless, as when the destructor follows a failed constructor.
  fd_ = -1;
}

}  // namespace zalefi::uzalefi
