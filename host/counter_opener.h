// "--open-counter": what the desktop entry of an installed program runs for
// the signed-in cashier. It starts no server of its own: it finds the running
// service's counter and shows it in the program's window, or in the default
// browser when the window library is not installed.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace zalefi::host {

// Where an installed program keeps what the opener needs.
struct TInstalledPlaces {
  // The file the service writes its address into.
  std::string address_file;
  // The folder whose ui/ holds the installed front end (for the window icon).
  std::string data_folder;
  // Where the web-view library is looked for, in order.
  std::vector<std::string> webview_libraries;
};

// True when an argument, trimmed and lower-cased, is "--open-counter".
bool IsOpenCounterSwitch(const std::vector<std::string>& args);

// The address to open: the one the service published, else the default port
// on the loopback.
std::string CounterAddress(const std::string& address_file);

// Opens the running counter; 0 when it was shown, 1 (with a line on `out`
// saying how to start the service) when no service answers.
int OpenCounter(const TInstalledPlaces& places, std::ostream& out);

}  // namespace zalefi::host
