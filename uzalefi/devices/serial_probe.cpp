#include "uzalefi/devices/serial_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <thread>

#include "uzalefi/core/text_helpers.h"

namespace zalefi::uzalefi {
namespace {

constexpr int kWriteTimeoutMs = 500;
constexpr auto kModelWait = std::chrono::milliseconds(180);
constexpr auto kImeiWait = std::chrono::milliseconds(220);

void RemoveAll(std::string& text, const std::string& piece) {
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) {
    text.erase(at, piece.size());
  }
}

std::string FirstFifteenDigits(const std::string& text) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    run = std::isdigit(static_cast<unsigned char>(text[i])) ? run + 1 : 0;
    if (run == 15) return text.substr(i - 14, 15);
  }
  return std::string();
}

// An open serial device in raw 115200 8N1, held exclusively until closed.
class TSerialPort {
 public:
  explicit TSerialPort(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ < 0) return;
    termios tio{};
    if (::ioctl(fd_, TIOCEXCL) != 0 || ::tcgetattr(fd_, &tio) != 0) {
      Close();
      return;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CSIZE);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    if (::tcsetattr(fd_, TCSANOW, &tio) != 0) {
      Close();
      return;
    }
    ::tcflush(fd_, TCIOFLUSH);
  }
  ~TSerialPort() { Close(); }
  TSerialPort(const TSerialPort&) = delete;
  TSerialPort& operator=(const TSerialPort&) = delete;

  bool IsOpen() const { return fd_ >= 0; }

  bool Send(const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
      pollfd ready{fd_, POLLOUT, 0};
      if (::poll(&ready, 1, kWriteTimeoutMs) <= 0) return false;
      const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      if (n > 0) written += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Everything the device has sent so far.
  std::string ReadAvailable() {
    std::string out;
    char buffer[512];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  void Close() {
    if (fd_ < 0) return;
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
};

}  // namespace

std::string SerialFallbackModel(const std::string& port) {
  return "Serial / USB GSM Modem (" + port + ")";
}

TModemFound ModemFromReplies(const std::string& port, const std::string& gmm_reply,
                             const std::string& cgsn_reply) {
  TModemFound modem;
  modem.port = port;
  modem.model = SerialFallbackModel(port);
  modem.imei = FirstFifteenDigits(cgsn_reply);
  if (!gmm_reply.empty() && gmm_reply.find("ERROR") == std::string::npos) {
    std::string model = gmm_reply;
    for (const char* piece : {"AT+GMM", "OK", "\r", "\n"}) RemoveAll(model, piece);
    model = Trim(model);
    if (!model.empty()) modem.model = model;
  }
  return modem;
}

TModemFound ProbeSerialPort(const std::string& port) {
  TSerialPort serial(port);
  if (!serial.IsOpen()) return ModemFromReplies(port, "", "");
  std::string gmm;
  std::string cgsn;
  if (serial.Send("AT+GMM\r\n")) {
    std::this_thread::sleep_for(kModelWait);
    gmm = serial.ReadAvailable();
    if (serial.Send("AT+CGSN\r\n")) {
      std::this_thread::sleep_for(kImeiWait);
      cgsn = serial.ReadAvailable();
    }
  }
  return ModemFromReplies(port, gmm, cgsn);
}

std::vector<std::string> DefaultSerialPorts() {
  std::vector<std::string> ports;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("ttyUSB") || name.starts_with("ttyACM")) {
      ports.push_back(entry.path().string());
    }
  }
  std::sort(ports.begin(), ports.end());
  return ports;
}

}  // namespace zalefi::uzalefi
