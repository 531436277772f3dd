/*
 * Finds USB serial devices and asks each one for its modem model and IMEI. ProbeSerialPort sends
 * two AT commands in turn, pausing before each read, and ModemFromReplies turns the collected text
 * into a TModemFound. A port that fails at any stage takes the same path with empty replies.
 */
#include "uzalefi/devices/serial_probe.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <thread>

#include "uzalefi/core/serial_port.h"
#include "uzalefi/core/text_helpers.h"

namespace zalefi::uzalefi {
namespace {

constexpr int kWriteTimeoutMs = 500;
constexpr auto kModelWait = std::chrono::milliseconds(180);
constexpr auto kImeiWait = std::chrono::milliseconds(220);

void RemoveAll(std::string& text, const std::string& piece) {
  // The search resumes at the erased spot, since later text has moved there. The piece must not be
  // empty, or the loop would not end.
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) {
    text.erase(at, piece.size());
  }
}

std::string FirstFifteenDigits(const std::string& text) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Any other character resets the count, so digits split by a space do not add up. With digits
    // at indexes 2 to 16, the count reaches 15 at 16 and the result starts at 2.
    run = std::isdigit(static_cast<unsigned char>(text[i])) ? run + 1 : 0;
    if (run == 15) return text.substr(i - 14, 15);
  }
  return std::string();
}

// A modem ends its answer to every command with a line "OK" or "ERROR".
bool HasFinalResult(const std::string& reply) {
  return reply.find("OK\r") != std::string::npos || reply.find("ERROR") != std::string::npos ||
         reply.ends_with("OK");
}

// Each command may wait this long for the port to take it.
bool Send(TSerialPort& serial, const std::string& command) {
  return serial.Write(command, TSerialPort::TClock::now() + std::chrono::milliseconds(kWriteTimeoutMs));
}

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
  modem.answered = HasFinalResult(gmm_reply) || HasFinalResult(cgsn_reply);
  if (!gmm_reply.empty() && gmm_reply.find("ERROR") == std::string::npos) {
    std::string model = gmm_reply;
    // Removing the command covers modems that echo it: "AT+GMM\r\r\nX100\r\n\r\nOK\r\n" leaves
    // "X100".
    for (const char* piece : {"AT+GMM", "OK", "\r", "\n"}) RemoveAll(model, piece);
    model = Trim(model);
    if (!model.empty()) modem.model = model;
  }
  return modem;
}

TModemFound ProbeSerialPort(const std::string& port) {
  TSerialPort serial(port);
  if (!serial.IsOpen()) return ModemFromReplies(port, "", "");
  serial.DiscardPending();
  std::string gmm;
  std::string cgsn;
  if (Send(serial, "AT+GMM\r\n")) {
    std::this_thread::sleep_for(kModelWait);
    gmm = serial.ReadAvailable();
    // The second command is sent only after the first reply was read, which keeps the two texts
    // apart.
    if (Send(serial, "AT+CGSN\r\n")) {
      std::this_thread::sleep_for(kImeiWait);
      cgsn = serial.ReadAvailable();
    }
  }
  return ModemFromReplies(port, gmm, cgsn);
}

std::vector<std::string> DefaultSerialPorts() {
  std::vector<std::string> ports;
  std::error_code ec;
  // With the error code, a /dev that cannot be opened gives an empty list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("ttyUSB") || name.starts_with("ttyACM")) {
      ports.push_back(entry.path().string());
    }
  }
  // Directory order is unspecified. The sort is by text, so ttyUSB10 comes before ttyUSB2.
  std::sort(ports.begin(), ports.end());
  return ports;
}

}  // namespace zalefi::uzalefi
