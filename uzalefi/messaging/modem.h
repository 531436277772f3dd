// SMS through a USB GSM modem on a serial port, driven in process with AT
// commands over termios: one exclusive open and close per recipient.
#pragma once

#include <string>

#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

class TZalefiManager;

// The waits of one send, in milliseconds; tests shorten them.
struct TModemTiming {
  int after_text_mode_ms = 300;
  int after_cmgs_ms = 350;
  int before_read_ms = 1500;
  int write_limit_ms = 3000;
  int recipient_limit_ms = 9000;
};

// The bytes written for one recipient, in order: text mode, the number, the
// message followed by Ctrl+Z.
std::string ModemTextModeCommand();
std::string ModemRecipientCommand(const std::string& number);
std::string ModemMessageBytes(const std::string& message);

// Sends one SMS: true when the modem's answer read after the last wait holds
// no "ERROR". False when the port cannot be opened (missing, in use, not a
// terminal) or a write does not finish in time.
bool SendOneModemSms(const std::string& port, const std::string& number,
                     const std::string& message, const TModemTiming& timing = {});

// Sends to every comma-separated recipient through the port given (else the
// stored "modemPort") and answers with the counts; one SMS log entry when at
// least one went out.
void SendModemSms(TZalefiManager& manager, const TJson& settings, const std::string& port,
                  const std::string& recipients, const std::string& message,
                  TSuiteAnswer& answer, const TModemTiming& timing = {});

}  // namespace zalefi::uzalefi
