#include "uzalefi/messaging/modem.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "uzalefi/core/integrations.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/messaging/messaging.h"

namespace zalefi::uzalefi {
namespace {

using TClock = std::chrono::steady_clock;

int MillisecondsLeft(TClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// An open serial port held exclusively (TIOCEXCL), so that a second send to
// the same port cannot open it meanwhile; cleared again before closing.
class TSerialPort {
 public:
  explicit TSerialPort(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    // Only a terminal device is a modem: a request naming an ordinary file
    // must never get AT commands written into it.
    termios settings{};
    if (::tcgetattr(fd_, &settings) != 0 || ::ioctl(fd_, TIOCEXCL) != 0) {
      Close();
      return;
    }
    ::cfmakeraw(&settings);
    ::cfsetispeed(&settings, B115200);
    ::cfsetospeed(&settings, B115200);
    settings.c_cflag &= ~(PARENB | CSTOPB | CSIZE);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    if (::tcsetattr(fd_, TCSANOW, &settings) != 0) Close();
  }
  ~TSerialPort() { Close(); }
  TSerialPort(const TSerialPort&) = delete;
  TSerialPort& operator=(const TSerialPort&) = delete;

  bool is_open() const { return fd_ >= 0; }

  // Writes all bytes unless the port stays blocked past the limit or the deadline.
  bool Write(const std::string& bytes, int limit_ms, TClock::time_point deadline) {
    const auto until = std::min(TClock::now() + std::chrono::milliseconds(limit_ms), deadline);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
      pollfd wait{fd_, POLLOUT, 0};
      if (::poll(&wait, 1, MillisecondsLeft(until)) <= 0) return false;
    }
    return true;
  }

  // Whatever the modem has answered so far, without waiting.
  std::string ReadExisting() {
    std::string answer;
    char buffer[512];
    for (;;) {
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

 private:
  void Close() {
    if (fd_ < 0) return;
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// Sleeps, but never past the deadline; false when the deadline cut it short.
bool Wait(int ms, TClock::time_point deadline) {
  const int left = MillisecondsLeft(deadline);
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, left)));
  return ms < left;
}

std::string WithoutApostrophes(std::string text) {
  std::erase(text, '\'');
  return text;
}

std::vector<std::string> SplitAtCommas(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    items.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

}  // namespace

std::string ModemTextModeCommand() { return "AT+CMGF=1\r"; }

std::string ModemRecipientCommand(const std::string& number) {
  return "AT+CMGS=\"" + number + "\"\r";
}

std::string ModemMessageBytes(const std::string& message) { return message + '\x1a'; }

bool SendOneModemSms(const std::string& port, const std::string& number,
                     const std::string& message, const TModemTiming& timing) {
  const auto deadline = TClock::now() + std::chrono::milliseconds(timing.recipient_limit_ms);
  TSerialPort serial(port);
  if (!serial.is_open()) return false;
  const bool sent = serial.Write(ModemTextModeCommand(), timing.write_limit_ms, deadline) &&
                    Wait(timing.after_text_mode_ms, deadline) &&
                    serial.Write(ModemRecipientCommand(number), timing.write_limit_ms, deadline) &&
                    Wait(timing.after_cmgs_ms, deadline) &&
                    serial.Write(ModemMessageBytes(message), timing.write_limit_ms, deadline) &&
                    Wait(timing.before_read_ms, deadline);
  return sent && serial.ReadExisting().find("ERROR") == std::string::npos;
}

void SendModemSms(TZalefiManager& manager, const TJson& settings, const std::string& port,
                  const std::string& recipients, const std::string& message,
                  TSuiteAnswer& answer, const TModemTiming& timing) {
  std::string chosen = Trim(port);
  if (chosen.empty()) chosen = Trim(IntegrationText(settings, "modemPort"));
  if (chosen.empty()) {
    AnswerError(answer, 422,
                "No GSM modem port is selected. Click Scan Connected Hardware Now.");
    return;
  }
  const std::vector<std::string> items = SplitAtCommas(recipients);
  const int total = static_cast<int>(items.size());
  int sent = 0;
  for (const std::string& item : items) {
    const std::string number = NormalizePhone(item);
    if (number.empty()) continue;
    if (SendOneModemSms(WithoutApostrophes(chosen), WithoutApostrophes(number), message, timing)) {
      ++sent;
    }
  }
  if (sent == 0) {
    AnswerError(answer, 422,
                "GSM modem on " + chosen + " did not respond to AT+CMGS. Check SIM card & signal.");
    return;
  }
  const std::string counts = std::to_string(sent) + "/" + std::to_string(total);
  AppendSmsLog(manager, "GSM Modem (" + chosen + ")", "Sent", "Dispatched " + counts + " SMS",
               total);
  TJson reply = TJson::object();
  reply["ok"] = true;
  reply["channel"] = "modem";
  reply["sentCount"] = sent;
  reply["totalCount"] = total;
  reply["message"] = counts + " SMS sent via GSM modem (" + chosen + ").";
  AnswerJson(answer, reply);
}

}  // namespace zalefi::uzalefi
