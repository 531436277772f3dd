#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <sstream>

#include "host/app_config.h"
#include "host/window_host.h"

extern char** environ;

namespace zalefi::host {
namespace {

// Full path of the first executable "xdg-open" on PATH, or empty.
std::string FindOnPath(const std::string& program) {
  const std::optional<std::string> path = EnvValue("PATH");
  std::istringstream folders(path ? *path : std::string("/usr/local/bin:/usr/bin:/bin"));
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

bool IsWebAddress(const std::string& address) {
  return address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
}

// Runs in the forked child: only async-signal-safe calls until execve.
[[noreturn]] void ExecDetached(const char* program, char* const argv[]) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);  // the browser must not inherit our blocked signals
  signal(SIGPIPE, SIG_DFL);                   // nor our ignored SIGPIPE
  const int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);  // keep the terminal's input for our prompt
  setsid();                                      // and Ctrl+C on it for us
  execve(program, argv, environ);
  _exit(127);
}

}  // namespace

bool OpenInBrowser(const std::string& address) {
  if (!IsWebAddress(address)) return false;
  const std::string program = FindOnPath("xdg-open");
  if (program.empty()) return false;
  std::string arg0 = "xdg-open";
  std::string arg1 = address;
  char* const argv[] = {arg0.data(), arg1.data(), nullptr};

  // Double fork: the intermediate child exits at once and is reaped here, the
  // grandchild (xdg-open, possibly the browser itself) is adopted by init, so
  // no zombie remains and nothing waits for the browser.
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const pid_t grandchild = fork();
    if (grandchild == 0) ExecDetached(program.c_str(), argv);
    _exit(grandchild < 0 ? 1 : 0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace zalefi::host
