/*
 * Runs the controller as a text prompt driven by one poll loop, which waits on the stop-signal
 * descriptor and, when the input is a terminal, on typed lines. Input is collected in a buffer,
 * cut at newlines and mapped to an action by ActionFor. The loop returns on a stop signal, a quit
 * word, end of input or a failed poll or read; nothing is saved here, so that is left to the
 * caller.
 */
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "host/stop_signals.h"
#include "host/window_host.h"
#include "udb/vocabulary.h"

namespace zalefi::host {
namespace {

enum class TLineAction { OpenBrowser, Quit, Unknown };

TLineAction ActionFor(const std::string& line) {
  const std::string word = udb::ToLowerAscii(udb::Trim(line));
  if (word.empty()) return TLineAction::OpenBrowser;
  if (word == "q" || word == "quit") return TLineAction::Quit;
  return TLineAction::Unknown;
}

constexpr const char* kInteractiveHint =
    "Press Enter to open the application again, or type q and Enter to save and quit "
    "(Ctrl+C also saves and quits).";

}  // namespace

void RunTerminalController(const std::string& title, const std::string& address, int input_fd,
                           std::ostream& out, const std::function<void()>& open_browser) {
  TStopSignalFd stop;
  const bool interactive = isatty(input_fd) == 1;
  out << ControllerWindowTitle(title) << "\n" << ControllerMessage(title, address) << "\n"
      << (interactive ? kInteractiveHint : "Send SIGINT or SIGTERM to save and quit.")
      << std::endl;

  std::string pending;
  while (true) {
    // poll skips an entry whose descriptor is negative, so without a terminal the loop waits on
    // the stop descriptor alone.
    pollfd watched[2] = {{stop.fd(), POLLIN, 0}, {interactive ? input_fd : -1, POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if ((watched[0].revents & POLLIN) != 0 && stop.Consume()) return;
    if ((watched[1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;

    char chunk[256];
    const ssize_t got = read(input_fd, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return;  // end of input (Ctrl+D) or a closed terminal
    pending.append(chunk, static_cast<std::size_t>(got));
    // One read may hold several lines or part of one: a newline followed by "q" opens the browser
    // for the empty line and keeps "q" until its own newline arrives.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      switch (ActionFor(line)) {
        case TLineAction::Quit:
          return;
        case TLineAction::OpenBrowser:
          out << "Opening " << address << std::endl;
          open_browser();
          break;
        case TLineAction::Unknown:
          out << kInteractiveHint << std::endl;
          break;
      }
    }
  }
}

}  // namespace zalefi::host
