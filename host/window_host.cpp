/*
 * Chooses how the interface is shown and keeps the calling thread in that mode until it ends.
 * LaunchUi first looks for the port that really answers, then hands the resulting address to
 * headless mode, the web-view window or, when that window was not shown, the controller window.
 * The controller in turn tries GTK before the terminal. The helpers that read the command line,
 * probe ports and pick an icon report failure through their return values, so a missing icon or
 * display changes the choice instead of ending the program.
 */
#include "host/window_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "host/app_config.h"
#include "host/controller_gtk.h"
#include "host/stop_signals.h"
#include "udb/vocabulary.h"

namespace zalefi::host {
namespace fs = std::filesystem;

namespace {

// Decimal integer with an optional sign; nothing for any other text or on overflow.
std::optional<long long> ParseDecimal(const std::string& text) {
  std::string digits = text;
  // from_chars accepts a leading minus but not a plus, so one plus is removed first: "+80" is read
  // as 80.
  if (!digits.empty() && digits[0] == '+') digits.erase(0, 1);
  if (digits.empty()) return std::nullopt;
  long long value = 0;
  const char* end = digits.data() + digits.size();
  const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  // The ptr test rejects trailing text: "80x" converts 80 but stops before the x, so the result is
  // nothing.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::string LoopbackAddress(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/";
}

std::string NormalisedSwitch(const std::string& arg) {
  return udb::ToLowerAscii(udb::Trim(arg));
}

// This process's arguments without the program path, from /proc so that the
// host does not need main() to hand them over.
std::vector<std::string> ProcessArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  // Each argument in cmdline ends with a NUL, so "prog\0--headless\0" gives two entries. Empty
  // arguments are kept as empty strings, and a last piece without a NUL still counts.
  while (start < raw.size()) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  // The list is empty when /proc could not be read, and erasing from an empty vector is undefined.
  if (!args.empty()) args.erase(args.begin());
  return args;
}

// The extension must be passed in lower case with its dot; only the file's side is lowered, so
// "LOGO.ICO" matches ".ico".
bool HasIconExtension(const fs::path& file, const std::string& extension) {
  return udb::ToLowerAscii(file.extension().string()) == extension;
}

// The first regular file in the folder (by name) with the extension, or empty.
std::string FirstFileWithExtension(const fs::path& folder, const std::string& extension) {
  std::error_code ec;
  std::vector<fs::path> hits;
  // The error_code forms keep a missing or unreadable folder from throwing: the loop ends and the
  // hits gathered so far are used.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate error code, so that an entry whose type cannot be read is skipped without ending
    // the whole scan.
    std::error_code type_ec;
    if (it->is_regular_file(type_ec) && HasIconExtension(it->path(), extension)) {
      hits.push_back(it->path());
    }
  }
  if (hits.empty()) return {};
  return std::min_element(hits.begin(), hits.end())->string();
}

std::string FirstIconIn(const fs::path& folder) {
  // The extension outranks the name: "z.ico" is chosen before "a.png".
  for (const char* extension : {".ico", ".png"}) {
    std::string hit = FirstFileWithExtension(folder, extension);
    if (!hit.empty()) return hit;
  }
  return {};
}

}  // namespace

#ifndef ZALEFI_HAVE_GTK
// Used in builds without GTK: returning false sends RunControllerWindow on to the terminal
// controller.
bool RunGtkController(const std::string&, const std::string&, const std::string&,
                      const std::function<void()>&) {
  return false;
}
#endif

bool IsHeadless(const std::vector<std::string>& args,
                const std::optional<std::string>& headless_variable) {
  for (const std::string& arg : args) {
    const std::string word = NormalisedSwitch(arg);
    if (word == "--headless" || word == "--headless-server" || word == "--server-only") {
      return true;
    }
  }
  return headless_variable && udb::ToUpperAscii(*headless_variable) == "1";
}

bool IsHeadless() { return IsHeadless(ProcessArguments(), EnvValue("ZALEFI_HEADLESS")); }

std::uint16_t PortFromUrl(const std::string& address, std::uint16_t default_port) {
  const std::size_t scheme_end = address.find("://");
  const std::string rest = scheme_end == std::string::npos ? address : address.substr(scheme_end + 3);
  const std::size_t colon = rest.find(':');
  if (colon == std::string::npos) return default_port;
  std::string port_text = rest.substr(colon + 1);
  const std::size_t slash = port_text.find('/');
  if (slash != std::string::npos) port_text.erase(slash);
  const std::optional<long long> port = ParseDecimal(udb::Trim(port_text));
  // The range is checked before the narrowing cast, which would turn 65536 into 0.
  if (!port || *port < 1 || *port > 65535) return default_port;
  return static_cast<std::uint16_t>(*port);
}

bool IsPortOpen(std::uint16_t port) {
  // SOCK_CLOEXEC keeps a program started by another thread during the probe from inheriting the
  // socket.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int rc;
  do {
    rc = connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target);
  } while (rc != 0 && errno == EINTR);
  close(fd);
  return rc == 0;
}

std::string WaitForServer(const std::string& address, int timeout_ms) {
  const std::uint16_t base = PortFromUrl(address, kProbeDefaultPort);
  // Only the pauses count: a refused loopback connect returns at once.
  for (int waited = 0; waited < timeout_ms; waited += kProbeStepMs) {
    for (int offset = 0; offset < kProbeWidth; ++offset) {
      const auto port = static_cast<std::uint16_t>(base + offset);
      if (IsPortOpen(port)) return LoopbackAddress(port);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kProbeStepMs));
  }
  return address;
}

std::string FindAppIcon(const std::string& folder) {
  const fs::path base(folder);
  const fs::path ui = base / "ui";
  std::error_code ec;
  // The fixed names come first, so a dedicated icon wins over other images lying in either folder.
  for (const char* name : {"app-icon.ico", "app-icon.png"}) {
    if (fs::is_regular_file(ui / name, ec)) return (ui / name).string();
  }
  std::string hit = FirstIconIn(base);
  if (hit.empty()) hit = FirstIconIn(ui);
  return hit;
}

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const std::optional<std::string> value = EnvValue(name);
    // A variable that is set but blank counts as no display.
    if (value && !udb::Trim(*value).empty()) return true;
  }
  return false;
}

std::string ControllerWindowTitle(const std::string& title) {
  return title + kControllerTitleSuffix;
}

std::string ControllerMessage(const std::string& title, const std::string& address) {
  // The line break is a plain LF: the GTK label and the terminal both show it
  // as one break, where a CR would reach a log file as a stray character.
  return title + " local database engine is active at " + address +
         "\nKeep this window open while working, or install Microsoft Edge WebView2 Runtime "
         "for native single-window mode.";
}

void BlockStopSignals() {
  const sigset_t set = StopSignalSet();
  // A blocked signal stays pending instead of being lost, so a Ctrl+C during start-up still ends
  // the later wait.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void WaitForStopSignal() {
  const sigset_t set = StopSignalSet();
  // sigwait needs its signals blocked beforehand. Blocking them again after BlockStopSignals
  // changes nothing.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  int received = 0;
  // sigwait returns an error number rather than setting errno; the wait is repeated until a signal
  // has really been taken.
  while (sigwait(&set, &received) != 0) {
  }
}

void RunHeadless(const std::string& address, const TWaitForStop& wait_for_stop) {
  // endl flushes, so a process reading the output through a pipe gets the address before the wait
  // begins.
  std::cout << kHeadlessBanner << address << std::endl;
  // Calling an empty std::function would throw, so the default argument selects the signal wait
  // instead.
  if (wait_for_stop) {
    wait_for_stop();
  } else {
    WaitForStopSignal();
  }
}

void RunControllerWindow(const std::string& title, const std::string& address) {
  OpenInBrowser(address);
  // The lambda refers to address rather than copying it, so a controller must not keep it beyond
  // this call.
  const auto open_browser = [&address] { OpenInBrowser(address); };
  if (HasDisplay()) {
    const std::string icon = FindAppIcon(ComputeApplicationFolder(EnvValue("ZALEFI_HOME")));
    // False here means that no GTK window was shown, and the terminal controller takes over.
    if (RunGtkController(ControllerWindowTitle(title), ControllerMessage(title, address), icon,
                         open_browser)) {
      return;
    }
  }
  RunTerminalController(title, address, STDIN_FILENO, std::cout, open_browser);
}

void LaunchUi(const std::string& title, const std::string& address, int width, int height,
              const TWaitForStop& wait_for_stop) {
  // Probing comes before the choice of mode, so the headless banner also names the port that
  // answered. If none answers, this step delays the start by about 6.5 seconds.
  const std::string ready = WaitForServer(address, kProbeTimeoutMs);
  if (IsHeadless()) {
    RunHeadless(ready, wait_for_stop);
    return;
  }
  // True comes back only after the user has closed the window, so the controller must not open
  // then.
  if (!RunWebViewHost(title, ready, width, height)) RunControllerWindow(title, ready);
}

std::string HelpText() {
  // The text repeats values by hand: "up to 15 higher" corresponds to the 16 ports of kProbeWidth,
  // so change both together.
  return std::string(kAppTitle) + " " + kProductVersion +
         "\n"
         "\n"
         "Usage: zalefi-laundry-pos [--headless | --headless-server | --server-only]\n"
         "       zalefi-laundry-pos --open-counter\n"
         "       zalefi-laundry-pos --help | --version\n"
         "\n"
         "Switches:\n"
         "  --headless, --headless-server, --server-only\n"
         "                     serve without a window and print the address\n"
         "  --open-counter     open the running service's counter in the window or\n"
         "                     the browser (starts no server)\n"
         "  --help             show this text\n"
         "  --version          print the version\n"
         "\n"
         "Environment:\n"
         "  ZALEFI_HOME        folder for the ui, data, backups and updates folders\n"
         "                     (default: the executable's folder)\n"
         "  ZALEFI_DB_PATH     database file (default: data/laundry_pos.sqlite3)\n"
         "  ZALEFI_PORT        first port to try (default 19026; up to 15 higher when busy)\n"
         "  ZALEFI_HEADLESS    1 to serve without a window\n"
         "  ZALEFI_API_BASE    base address of the vendor service\n"
         "  ZALEFI_MSPACE_URL  address of the MSpace SMS service\n"
         "  ZALEFI_DEPLOYMENT_FILE  deployment file (default: deployment.json in the\n"
         "                     application folder)\n"
         "  ZALEFI_ADDRESS_FILE  file to write the served address into\n"
         "\n"
         "Without --headless the program shows its own window when " +
         kWebViewLibraryFile +
         " is present,\n"
         "otherwise it opens the default browser and a small controller window.\n"
         "SIGINT or SIGTERM saves and quits in every mode.\n";
}

bool HandleInfoSwitch(const std::vector<std::string>& args, std::ostream& out) {
  // The first matching argument decides: "--version --help" prints only the version. Unknown
  // arguments are passed over.
  for (const std::string& arg : args) {
    const std::string word = NormalisedSwitch(arg);
    if (word == "--help" || word == "-h") {
      out << HelpText();
      return true;
    }
    if (word == "--version") {
      out << kProductVersion << "\n";
      return true;
    }
  }
  return false;
}

}  // namespace zalefi::host
