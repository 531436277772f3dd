// A serial device (a GSM modem) opened in raw 115200 8N1 and held
// exclusively (TIOCEXCL) until closed, so that a second user of the same port
// cannot open it meanwhile. Only a terminal device opens: an ordinary file
// named as a port never gets AT commands written into it.
#pragma once

#include <chrono>
#include <string>

namespace zalefi::uzalefi {

class TSerialPort {
 public:
  using TClock = std::chrono::steady_clock;

  explicit TSerialPort(const std::string& path);
  ~TSerialPort();
  TSerialPort(const TSerialPort&) = delete;
  TSerialPort& operator=(const TSerialPort&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // Drops whatever the device sent before and what waits to go out.
  void DiscardPending();
  // Writes all bytes unless the port stays blocked until `until`.
  bool Write(const std::string& bytes, TClock::time_point until);
  // Whatever the device has sent so far, without waiting.
  std::string ReadAvailable();

 private:
  void Close();

  int fd_ = -1;
};

}  // namespace zalefi::uzalefi
