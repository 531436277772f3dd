/*
 * Scans for printers and serial modems, prints text or raw bytes, and pulses a cash drawer,
 * running lpstat and lp for the printer side. A scan takes three lpstat listings and then probes
 * the serial ports, all against one deadline, and its JSON text goes both to the hardware cache
 * and to the caller. Print and drawer requests each fill a TPrintJob and hand it to RunPrintJob,
 * which writes the bytes to a new file, gives its path to lp, removes the file and sets the
 * answer.
 */
#include "uzalefi/devices/hardware.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <sstream>

#include "uzalefi/core/integrations.h"
#include "uzalefi/core/request_values.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/core/zalefi_manager.h"
#include "uzalefi/devices/serial_probe.h"
#include "uzalefi/core/shop_details.h"

namespace zalefi::uzalefi {
namespace {

using TSteady = std::chrono::steady_clock;

constexpr const char* kCrLf = "\r\n";

// A CUPS tool with messages in the C locale, so the listings parse the same
// on every workstation.
TRunResult RunCups(TZalefiManager& manager, const std::string& tool,
                   const std::vector<std::string>& args, int limit_ms) {
  // env reads leading NAME=value arguments as settings and the next word as the program, so
  // LC_ALL=C has to stand before the tool.
  std::vector<std::string> argv = {"LC_ALL=C", tool};
  argv.insert(argv.end(), args.begin(), args.end());
  return manager.RunHidden("env", argv, limit_ms);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no empty line, while blank lines in between are kept: "a\r\n\nb\n" gives
  // "a", "" and "b".
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Goes negative once the deadline has passed, and the cast drops fractions, so less than 1 ms left
// already counts as none.
int RemainingMs(TSteady::time_point deadline) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TSteady::now()).count());
}

// Each listing gets only the time its predecessors left: if "-v" takes 3000 of 8000 ms, "-d" has
// at most 5000. A listing that timed out is dropped whole, so a cut-off line is never parsed as a
// printer.
std::string ListingOf(TZalefiManager& manager, const char* option, TSteady::time_point deadline) {
  const int remaining = RemainingMs(deadline);
  if (remaining <= 0) return std::string();
  const TRunResult run = RunCups(manager, "lpstat", {option}, remaining);
  return run.timed_out ? std::string() : run.output;
}

TJson ModemJson(const TModemFound& modem) {
  TJson out = TJson::object();
  out["model"] = modem.model.empty() ? "USB GSM Modem" : modem.model;
  out["port"] = modem.port.empty() ? "COM1" : modem.port;
  out["imei"] = modem.imei;
  out["status"] = modem.status.empty() ? "Detected" : modem.status;
  return out;
}

TJson ProbeModems(TZalefiManager& manager, TSteady::time_point deadline) {
  // Configured ports replace the detected ones; the two lists are not merged.
  const std::vector<std::string> ports =
      manager.Deployment.serialPorts.empty() ? DefaultSerialPorts() : manager.Deployment.serialPorts;
  TJson modems = TJson::array();
  for (const std::string& port : ports) {
    // The clock is read between ports only, so a probe that has begun runs to its end.
    if (RemainingMs(deadline) <= 0) break;  // the scan's time is up
    const TModemFound modem = ProbeSerialPort(port);
    if (modem.answered) modems.push_back(ModemJson(modem));
  }
  return modems;
}

// A new, empty print file of this job's own, "updates/print_<ms>.txt";
// another job in the same millisecond takes the next number.
std::string ClaimPrintFile(const TZalefiManager& manager, int& fd) {
  // The steady clock's epoch is unspecified, so this number is no date; it only has to make a
  // likely unused name.
  long long tick = std::chrono::duration_cast<std::chrono::milliseconds>(
                       TSteady::now().time_since_epoch()).count();
  for (int attempt = 0; attempt < 1000; ++attempt, ++tick) {
    const std::string path = manager.BaseFolder + "updates/print_" + std::to_string(tick) + ".txt";
    // O_EXCL makes open fail when the name exists, so two jobs cannot share a file. Mode 0600
    // keeps the contents to the owner, and O_CLOEXEC keeps the descriptor out of tools started
    // meanwhile for other requests.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return path;
    // Any other error, such as a missing folder, would meet the next number too, so only a taken
    // name is retried.
    if (errno != EEXIST) break;
  }
  fd = -1;
  return std::string();
}

// On false no file is meant to remain, so the caller removes the path only after true.
bool WritePrintFile(const TZalefiManager& manager, const std::string& bytes, std::string& path) {
  int fd = -1;
  path = ClaimPrintFile(manager, fd);
  if (fd < 0) return false;
  std::size_t written = 0;
  // write may take less than it was offered: if 4096 of 5000 bytes go first, the next round offers
  // the last 904.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A partly written file is removed rather than printed cut short.
  if (written == bytes.size()) return true;
  std::remove(path.c_str());
  return false;
}

struct TPrintJob {
  // Empty means the system default: LpArguments then leaves out "-d" and lp chooses.
  std::string printer;
  std::string title;
  std::string bytes;  // exactly what the printer gets
  bool raw = false;
};

void RunPrintJob(TZalefiManager& manager, const TPrintJob& job, TSuiteAnswer& answer) {
  std::string path;
  std::string output;
  bool printed = false;
  if (WritePrintFile(manager, job.bytes, path)) {
    const TRunResult run =
        RunCups(manager, "lp", LpArguments(job.printer, job.title, path, job.raw), kHardwareLimitMs);
    // lp has handed the data to the spooler by the time it succeeds, so the file can go at once;
    // it goes after a failure as well.
    std::remove(path.c_str());
    printed = run.ok;
    output = run.output;
  } else {
    output = "the print file could not be written";
  }
  if (printed) {
    const std::string target = job.printer.empty() ? "System Default Printer" : job.printer;
    AnswerJson(answer, TJson{{"ok", true}, {"message", "Sent print job cleanly to " + target + "."}});
    return;
  }
  AnswerError(answer, 422,
              "Printer spooler could not dispatch job (" +
                  (output.empty() ? std::string("No active printer queue") : output) +
                  "). Check that a printer is connected and online.");
}

std::string DefaultTitle(const TZalefiManager& manager) {
  // The escaped bytes are a UTF-8 dash, so the title is not pure ASCII.
  return manager.AppName + " \xE2\x80\x94 Hardware Printer Test";
}

}  // namespace

TJson PrintersFromLpstat(const std::string& devices, const std::string& default_destination,
                         const std::string& printer_states) {
  std::string default_name;
  for (const std::string& line : Lines(default_destination)) {
    const std::string prefix = "system default destination: ";
    // Without a default, lpstat prints a line that lacks this prefix; default_name then stays
    // empty and no printer is marked.
    if (line.starts_with(prefix)) default_name = Trim(line.substr(prefix.size()));
  }
  const std::vector<std::string> states = Lines(printer_states);
  TJson printers = TJson::array();
  for (const std::string& line : Lines(devices)) {
    const std::string prefix = "device for ";
    const std::size_t colon = line.find(": ", prefix.size());
    if (!line.starts_with(prefix) || colon == std::string::npos) continue;
    const std::string name = line.substr(prefix.size(), colon - prefix.size());
    const std::string port = Trim(line.substr(colon + 2));
    bool offline = false;
    for (const std::string& state : states) {
      // The word after the name keeps "Till" from matching the line "printer Till2 disabled".
      offline |= state.starts_with("printer " + name + " disabled");
    }
    TJson printer = TJson::object();
    printer["name"] = name.empty() ? "Windows Printer" : name;
    printer["port"] = port.empty() ? "USB/Spooler" : port;
    printer["isDefault"] = !default_name.empty() && name == default_name;
    printer["status"] = offline ? "Offline" : "Ready";
    printers.push_back(printer);
  }
  return printers;
}

std::string TestPageText(const std::string& app_name, const std::string& title,
                         const std::string& machine_id, const std::string& now,
                         const std::string& printer, const std::string& website) {
  const std::string rule(40, '=');
  const std::vector<std::string> lines = {
      rule,
      "  " + ToUpperAscii(app_name),
      "  " + title,
      rule,
      "Workstation : " + machine_id,
      "Timestamp   : " + now,
      "Printer     : " + (printer.empty() ? std::string("System Default") : printer),
      std::string(40, '-'),
      "Hardware printer communication verified!",
      "Powered by Zalefi Code Solutions",
      website,
      rule,
      "",
  };
  // Line ends go between the lines, so the empty last entry makes the page end in CR LF.
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += kCrLf;
    text += lines[i];
  }
  return text;
}

std::vector<std::string> LpArguments(const std::string& printer, const std::string& title,
                                     const std::string& file, bool raw) {
  std::vector<std::string> args;
  if (!printer.empty()) args.insert(args.end(), {"-d", printer});
  // A raw job carries no title, and the raw option asks CUPS to pass the bytes on without
  // filtering.
  if (raw) {
    args.insert(args.end(), {"-o", "raw"});
  } else {
    args.insert(args.end(), {"-t", title});
  }
  args.push_back(file);
  return args;
}

THardwareCache& HardwareCacheOf(TZalefiManager& manager) { return manager.Part<THardwareCache>(); }

std::string ScanHardware(TZalefiManager& manager) {
  // One limit covers the whole scan, so slow printer queries leave less time for modems.
  const TSteady::time_point deadline = TSteady::now() + std::chrono::milliseconds(kHardwareLimitMs);
  const std::string devices = ListingOf(manager, "-v", deadline);
  const std::string default_destination = ListingOf(manager, "-d", deadline);
  const std::string states = ListingOf(manager, "-p", deadline);

  TJson result = TJson::object();
  result["ok"] = true;
  result["scannedAt"] = manager.NowText();
  result["printers"] = PrintersFromLpstat(devices, default_destination, states);
  result["modems"] = ProbeModems(manager, deadline);
  const std::string text = JsonText(result);
  HardwareCacheOf(manager).Keep(text);
  return text;
}

void HandleHardwareScan(TZalefiManager& manager, const TSuiteRequest& /*request*/,
                        TSuiteAnswer& answer) {
  answer.body = ScanHardware(manager);
}

void HandleHardwarePrint(TZalefiManager& manager, const TSuiteRequest& request,
                         TSuiteAnswer& answer) {
  std::string stored_printer;
  {
    // The stores are held only while the setting is read, not while lp runs.
    const auto hold = manager.HoldStores();
    stored_printer = Trim(IntegrationText(LoadIntegrations(manager), "defaultPrinter"));
  }
  const TJson& body = request.body_object;
  const auto named = body.find("printerName");
  // Any text value overrides the stored printer, even an empty one, which selects the system
  // default; a missing or non-text value falls back to the stored name.
  const bool names_printer = named != body.end() && named->is_string();

  TPrintJob job;
  job.printer = names_printer ? Trim(named->get<std::string>()) : stored_printer;
  job.title = Trim(BodyText(body, "title"));
  if (job.title.empty()) job.title = DefaultTitle(manager);
  // A raw job (a ticket's receipt-printer text) reaches the printer byte for
  // byte, laid out for its columns; its leading spaces centre the first line,
  // so only a text job is trimmed.
  const auto raw = body.find("raw");
  job.raw = raw != body.end() && raw->is_boolean() && raw->get<bool>();
  const std::string given = BodyText(body, "content");
  // Raw content of nothing but white space counts as empty and gets the test page.
  std::string content = job.raw && !Trim(given).empty() ? given : Trim(given);
  if (content.empty()) {
    // The page is headed with the shop's name, as its tickets are.
    const std::optional<TShopDetails> shop = ReadShopDetails(manager);
    content = TestPageText(shop ? shop->name : manager.AppName, job.title, manager.MachineId,
                           manager.NowText(), job.printer, manager.Deployment.vendorWebsite);
  }
  job.bytes = content + kCrLf;
  RunPrintJob(manager, job, answer);
}

void HandleCashDrawer(TZalefiManager& manager, const TSuiteRequest& request,
                      TSuiteAnswer& answer) {
  TPrintJob job;
  job.printer = Trim(BodyText(request.body_object, "printerName"));
  job.title = DefaultTitle(manager);
  // The length is passed because the pulse contains zero bytes; assigned as a C string it would
  // end after 2 of its 6 bytes.
  job.bytes.assign(kCashDrawerPulse, kCashDrawerPulseSize);
  job.raw = true;
  RunPrintJob(manager, job, answer);
}

}  // namespace zalefi::uzalefi
