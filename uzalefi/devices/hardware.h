// Printers, print jobs and the cash drawer through the CUPS command-line
// tools (lpstat, lp), and the hardware scan that also probes serial modems.
// Every tool runs with an argument vector under LC_ALL=C, never through a
// shell, so a printer name reaches lp exactly as the shop typed it.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "uzalefi/core/suite_request.h"
#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

class TZalefiManager;

inline constexpr int kHardwareLimitMs = 8000;

// ESC p 0 25 250 (drawer pin 0, on 25, off 250), then a 0 byte.
inline constexpr char kCashDrawerPulse[] = {27, 112, 0, 25, static_cast<char>(250), 0};
inline constexpr std::size_t kCashDrawerPulseSize = sizeof kCashDrawerPulse;

// The printer objects from the three lpstat listings: "-v" gives names and
// device URIs, "-d" the default, "-p" which queues are disabled ("Offline").
TJson PrintersFromLpstat(const std::string& devices, const std::string& default_destination,
                         const std::string& printer_states);

// The page printed when a print request has no content (CR LF line ends).
std::string TestPageText(const std::string& app_name, const std::string& title,
                         const std::string& machine_id, const std::string& now,
                         const std::string& printer, const std::string& website);

// The lp arguments: [-d NAME] -t TITLE FILE for text, [-d NAME] -o raw FILE
// for raw bytes.
std::vector<std::string> LpArguments(const std::string& printer, const std::string& title,
                                     const std::string& file, bool raw);

// The text of the last hardware scan, kept by the devices service as the
// suite's part (TZalefiManager::Part) and shown by the info document. Its lock
// guards the text only (a leaf in every lock order).
class THardwareCache {
 public:
  std::string Text() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return text_;
  }
  void Keep(std::string text) {
    std::lock_guard<std::mutex> guard(mutex_);
    text_ = std::move(text);
  }

 private:
  mutable std::mutex mutex_;
  std::string text_ = "{\"printers\":[],\"modems\":[]}";
};

THardwareCache& HardwareCacheOf(TZalefiManager& manager);

// Runs the scan, keeps its text in the hardware cache and returns it.
std::string ScanHardware(TZalefiManager& manager);

// GET/POST "/api/zalefi/hardware/scan", POST "/api/zalefi/hardware/print",
// POST "/api/zalefi/hardware/cash-drawer".
void HandleHardwareScan(TZalefiManager& manager, const TSuiteRequest& request,
                        TSuiteAnswer& answer);
void HandleHardwarePrint(TZalefiManager& manager, const TSuiteRequest& request,
                         TSuiteAnswer& answer);
void HandleCashDrawer(TZalefiManager& manager, const TSuiteRequest& request,
                      TSuiteAnswer& answer);

}  // namespace zalefi::uzalefi
