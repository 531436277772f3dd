/*
 * Sends an SMS to each number of a list by writing AT commands to a serial port, one number after
 * another. SendModemSms settles the port and the numbers, calls SendOneModemSms for each, then
 * logs and answers with the totals. The dialogue is paced by fixed waits, and the modem's output
 * is read once, at the end. The calling thread sleeps through those waits, so the time taken grows
 * with the list.
 */
#include "uzalefi/messaging/modem.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "uzalefi/core/integrations.h"
#include "uzalefi/core/serial_port.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/messaging/messaging.h"
#include "uzalefi/messaging/recipients.h"

namespace zalefi::uzalefi {
namespace {

using TClock = std::chrono::steady_clock;

// Clamped at zero so that a passed deadline never gives a negative sleep; a remainder under one
// millisecond also counts as zero.
int MillisecondsLeft(TClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Sleeps, but never past the deadline; false when the deadline cut it short.
bool Wait(int ms, TClock::time_point deadline) {
  const int left = MillisecondsLeft(deadline);
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, left)));
  // An exact fit counts as cut short: waiting 300 ms with 300 left returns false, as no time would
  // remain for the next step.
  return ms < left;
}

std::string WithoutApostrophes(std::string text) {
  std::erase(text, '\'');
  return text;
}

}  // namespace

std::string ModemTextModeCommand() { return "AT+CMGF=1\r"; }

std::string ModemRecipientCommand(const std::string& number) {
  return "AT+CMGS=\"" + number + "\"\r";
}

// In text mode the modem collects message text until Ctrl+Z, which is what starts the sending.
std::string ModemMessageBytes(const std::string& message) { return message + '\x1a'; }

bool SendOneModemSms(const std::string& port, const std::string& number,
                     const std::string& message, const TModemTiming& timing) {
  // Set before the port is opened, so a slow open uses up part of the same limit.
  const auto deadline = TClock::now() + std::chrono::milliseconds(timing.recipient_limit_ms);
  TSerialPort serial(port);
  if (!serial.IsOpen()) return false;
  // Each write may block for its limit, never past the deadline.
  auto write = [&](const std::string& bytes) {
    // With the default limits, a write starting 8000 ms in gets the remaining 1000 ms instead of
    // 3000.
    return serial.Write(bytes, std::min(TClock::now() + std::chrono::milliseconds(timing.write_limit_ms),
                                        deadline));
  };
  // The chain stops at the first failure, so the message text is not written unless the recipient
  // command went out in time.
  const bool sent = write(ModemTextModeCommand()) && Wait(timing.after_text_mode_ms, deadline) &&
                    write(ModemRecipientCommand(number)) && Wait(timing.after_cmgs_ms, deadline) &&
                    write(ModemMessageBytes(message)) && Wait(timing.before_read_ms, deadline);
  // A substring search, so "+CMS ERROR: ..." is caught as well as a bare "ERROR".
  return sent && serial.ReadAvailable().find("ERROR") == std::string::npos;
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
  const TDialList dial = ReadDialList(recipients);
  if (!dial.refusal.empty()) {
    AnswerError(answer, 422, dial.refusal);
    return;
  }
  const int total = dial.items;
  int sent = 0;
  for (const std::string& number : dial.numbers) {
    // A failed number does not end the loop. The cleaned name is used for opening the port, while
    // log and answer show the chosen one.
    if (SendOneModemSms(WithoutApostrophes(chosen), number, message, timing)) ++sent;
  }
  // One success is enough for an ok answer, such as "2/3"; with none, nothing is logged.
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
