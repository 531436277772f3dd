// Serial modem probe for the hardware scan: opens a serial device in process
// (termios, 115200 8N1, raw, exclusive), asks "AT+GMM" and "AT+CGSN" and reads
// what the device answers. No shell and no outside tool.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zalefi::uzalefi {

struct TModemFound {
  std::string model;
  std::string port;
  std::string imei;
  std::string status = "Ready";
  // The device gave a final AT result ("OK" or "ERROR") to one of the
  // commands; a port that could not be opened, or that stayed silent, is no
  // modem the shop can use.
  bool answered = false;
};

// The fallback model of a serial port: "Serial / USB GSM Modem (" + port + ")".
std::string SerialFallbackModel(const std::string& port);

// What the two replies tell: the first run of 15 digits in the CGSN reply is
// the IMEI; a GMM reply without "ERROR" and with "AT+GMM", "OK", CR and LF
// removed is the model when something is left.
TModemFound ModemFromReplies(const std::string& port, const std::string& gmm_reply,
                             const std::string& cgsn_reply);

// Probes one device (about half a second); a device that cannot be opened or
// set up gives the fallback model, no IMEI and `answered` false.
TModemFound ProbeSerialPort(const std::string& port);

// The existing /dev/ttyUSB* and /dev/ttyACM* devices, sorted.
std::vector<std::string> DefaultSerialPorts();

}  // namespace zalefi::uzalefi
