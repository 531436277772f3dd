// The user-interface host: waits for the local server, then runs headless,
// shows the front end in the native web-view window, or opens the default
// browser beside a small controller window (GTK, or the terminal when there is
// no display). LaunchUi returns when the interface has been closed, so that
// the main program can shut the server and the store down in order.
//
// SIGINT and SIGTERM end every mode cleanly. They are taken synchronously
// (signalfd / sigwait), so the main program must call BlockStopSignals()
// before it starts any thread: otherwise a server thread could receive the
// signal and the default action would end the process without a checkpoint.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "zalefi_version.h"

namespace zalefi::host {

inline constexpr int kProbeTimeoutMs = 6500;
inline constexpr int kProbeStepMs = 40;
inline constexpr int kProbeWidth = 16;
inline constexpr std::uint16_t kProbeDefaultPort = 19000;

inline constexpr const char* kWebViewLibraryFile = "libzalefi_webview.so";
inline constexpr const char* kWebViewEntryPoint = "zalefi_run_webview2";
inline constexpr const char* kControllerTitleSuffix = " \u2014 Engine Running";
inline constexpr const char* kHeadlessBanner = "[ZalefiCode] Local engine listening at ";
using zalefi::kProductVersion;

// Signature of the web-view library's entry point: title, address, width,
// height, application folder (with trailing separator), icon path (empty when
// none). All texts are UTF-8 and never null. 1 means the window was shown and
// the user has closed it; any other value means it was not shown.
using TWebViewEntry = std::int32_t (*)(const char*, const char*, std::int32_t, std::int32_t,
                                       const char*, const char*);

// Blocks until the process is asked to stop (SIGINT or SIGTERM).
using TWaitForStop = std::function<void()>;

// Shows the interface and returns when it has been closed (in headless mode:
// when SIGINT or SIGTERM arrives; wait_for_stop replaces that wait when given).
void LaunchUi(const std::string& title, const std::string& address, int width, int height,
              const TWaitForStop& wait_for_stop = {});

// Headless when any argument (program path excluded), trimmed and lower-cased,
// is "--headless", "--headless-server" or "--server-only", or when
// ZALEFI_HEADLESS is exactly "1" (not trimmed).
bool IsHeadless(const std::vector<std::string>& args,
                const std::optional<std::string>& headless_variable);
// The same for this process: its command line and its environment.
bool IsHeadless();

// Probes 16 ports from the address's port every 40 ms (only the pauses count
// towards the timeout); the loopback address of the first port that accepts,
// or the address unchanged when none did.
std::string WaitForServer(const std::string& address, int timeout_ms);

// The port after the first ":" following the scheme, up to the first "/";
// the default when it is missing or outside 1..65535.
std::uint16_t PortFromUrl(const std::string& address, std::uint16_t default_port);

// True when a TCP connect to 127.0.0.1 on the port succeeds.
bool IsPortOpen(std::uint16_t port);

// First hit: ui/app-icon.ico (or .png), the first *.ico (then *.png) in the
// folder, the first *.ico (then *.png) in its ui folder; empty when none.
// Files are taken in name order so the choice does not depend on the file system.
std::string FindAppIcon(const std::string& folder);

// Runs the web-view library when it is present and a display is available;
// true when its window was shown and has been closed.
bool RunWebViewHost(const std::string& title, const std::string& address, int width,
                    int height);

// The same with the library looked for in the candidates (first found wins);
// the icon is looked for in app_folder.
bool RunWebViewHostFrom(const std::vector<std::string>& candidates, const std::string& app_folder,
                        const std::string& title, const std::string& address, int width,
                        int height);

// Opens the address in the default browser and keeps the process alive in the
// controller window (or the terminal controller) until the user quits.
void RunControllerWindow(const std::string& title, const std::string& address);

// Prints the headless banner, then waits until the process is asked to stop.
void RunHeadless(const std::string& address, const TWaitForStop& wait_for_stop = {});

// --- Linux pieces shared by the modes above ---------------------------------

// Blocks SIGINT and SIGTERM in the calling thread; threads started afterwards
// inherit the mask.
void BlockStopSignals();
// Waits for SIGINT or SIGTERM (blocking them in the calling thread first).
void WaitForStopSignal();

// True when DISPLAY or WAYLAND_DISPLAY names a display.
bool HasDisplay();

// Starts xdg-open on an http(s) address without a shell and without waiting
// for it; false when the address is not http(s) or xdg-open cannot be started.
bool OpenInBrowser(const std::string& address);

// Where the web-view library is looked for: the application folder first,
// then the executable's folder when that differs.
std::vector<std::string> WebViewLibraryCandidates(const std::string& app_folder,
                                                  const std::string& exe_folder);

// The controller's texts.
std::string ControllerWindowTitle(const std::string& title);
std::string ControllerMessage(const std::string& title, const std::string& address);

// Terminal controller: prints the controller text; on a terminal, Enter opens
// the browser again and "q" (or end of input) quits; otherwise it only waits.
// SIGINT and SIGTERM always quit. input_fd is normally standard input.
void RunTerminalController(const std::string& title, const std::string& address, int input_fd,
                           std::ostream& out, const std::function<void()>& open_browser);

// --help and --version: writes the answer and returns true when an argument
// asks for one of them; the program then exits without starting.
bool HandleInfoSwitch(const std::vector<std::string>& args, std::ostream& out);
std::string HelpText();

}  // namespace zalefi::host
