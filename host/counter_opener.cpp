/*
 * Shows a counter that is already running instead of starting a server. The address comes from the
 * published file or the default port, is probed for a limited time, and then goes to the web-view
 * window, with the browser as the fallback. The exit code is 1 when the port is still closed after
 * the wait.
 */
#include "host/counter_opener.h"

#include "host/app_config.h"
#include "host/service_address.h"
#include "host/window_host.h"
#include "udb/vocabulary.h"

namespace zalefi::host {

bool IsOpenCounterSwitch(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (udb::ToLowerAscii(udb::Trim(arg)) == "--open-counter") return true;
  }
  return false;
}

std::string CounterAddress(const std::string& address_file) {
  const std::string published = ReadServiceAddress(address_file);
  if (!published.empty()) return published;
  // Reached when the file is missing, empty or holds no web address.
  return "http://127.0.0.1:" + std::to_string(kDefaultPort) + "/";
}

int OpenCounter(const TInstalledPlaces& places, std::ostream& out) {
  // At boot the service may still be starting, so its port is probed for a while.
  const std::string address =
      WaitForServer(CounterAddress(places.address_file), kProbeTimeoutMs);
  if (!IsPortOpen(PortFromUrl(address, kDefaultPort))) {
    out << "Zalefi Wash is not running at " << address
        << "; start it with: sudo systemctl start zalefi-wash\n";
    return 1;
  }
  if (!RunWebViewHostFrom(places.webview_libraries, places.data_folder, kAppTitle, address,
                          kWindowWidth, kWindowHeight)) {
    OpenInBrowser(address);
  }
  return 0;
}

}  // namespace zalefi::host
