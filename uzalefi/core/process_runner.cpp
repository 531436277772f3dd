#include "uzalefi/core/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "uzalefi/core/text_helpers.h"

extern char** environ;

namespace zalefi::uzalefi {
namespace {

constexpr std::size_t kReadChunk = 4096;
constexpr int kPollMilliseconds = 25;

// argv for posix_spawn; the strings stay owned by the caller's vector.
std::vector<char*> ArgumentVector(const std::string& program,
                                  const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// The server blocks SIGINT/SIGTERM in every thread and ignores SIGPIPE; a
// child must start with the ordinary mask and dispositions.
class TSpawnAttributes {
 public:
  explicit TSpawnAttributes(bool own_group, bool new_session) {
    posix_spawnattr_init(&attr_);
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigmask(&attr_, &empty);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (new_session) {
      flags |= POSIX_SPAWN_SETSID;
    } else if (own_group) {
      flags |= POSIX_SPAWN_SETPGROUP;
      posix_spawnattr_setpgroup(&attr_, 0);
    }
    posix_spawnattr_setflags(&attr_, flags);
  }
  ~TSpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  TSpawnAttributes(const TSpawnAttributes&) = delete;
  TSpawnAttributes& operator=(const TSpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// Standard input from /dev/null; standard output and error into one fd.
class TSpawnFiles {
 public:
  explicit TSpawnFiles(int output_fd) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions_, output_fd, 1);
    posix_spawn_file_actions_adddup2(&actions_, output_fd, 2);
  }
  ~TSpawnFiles() { posix_spawn_file_actions_destroy(&actions_); }
  TSpawnFiles(const TSpawnFiles&) = delete;
  TSpawnFiles& operator=(const TSpawnFiles&) = delete;
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Reads what is available within wait_ms; false once the pipe is at its end.
bool ReadAvailable(int fd, std::string& buffer, int wait_ms) {
  pollfd watch{fd, POLLIN, 0};
  const int ready = ::poll(&watch, 1, wait_ms);
  if (ready <= 0) return !(ready < 0 && errno != EINTR);
  char chunk[kReadChunk];
  const ssize_t got = ::read(fd, chunk, sizeof chunk);
  if (got > 0) {
    buffer.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
  return got < 0 && (errno == EINTR || errno == EAGAIN);
}

int ExitCodeOf(int status) {
  if (status != -1 && WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

}  // namespace

TRunResult TPosixProcessRunner::Run(const std::string& program,
                                    const std::vector<std::string>& args, int time_limit_ms) {
  TRunResult result;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
  pid_t pid = -1;
  {
    TSpawnFiles files(pipe_fds[1]);
    TSpawnAttributes attributes(/*own_group=*/true, /*new_session=*/false);
    std::vector<char*> argv = ArgumentVector(program, args);
    const int spawned =
        ::posix_spawnp(&pid, program.c_str(), files.get(), attributes.get(), argv.data(), environ);
    ::close(pipe_fds[1]);
    if (spawned != 0) {
      ::close(pipe_fds[0]);
      return result;
    }
  }

  const auto started = std::chrono::steady_clock::now();
  std::string buffer;
  bool pipe_open = true;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      status = -1;  // lost track of the child: not a success
      break;
    }
    if (time_limit_ms > 0 && std::chrono::steady_clock::now() - started >
                                 std::chrono::milliseconds(time_limit_ms)) {
      // The whole group, so that a script's own children end with it.
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      result.timed_out = true;
      break;
    }
    if (pipe_open) {
      pipe_open = ReadAvailable(pipe_fds[0], buffer, kPollMilliseconds);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
    }
  }
  // What the child wrote before it ended; a grandchild that keeps the pipe
  // open does not hold the call up.
  while (pipe_open) {
    pollfd watch{pipe_fds[0], POLLIN, 0};
    if (::poll(&watch, 1, 0) <= 0) break;
    pipe_open = ReadAvailable(pipe_fds[0], buffer, 0);
  }
  ::close(pipe_fds[0]);

  result.output = Trim(buffer);
  if (!result.timed_out) {
    result.exit_code = ExitCodeOf(status);
    result.ok = result.exit_code == 0;
  }
  return result;
}

bool TPosixProcessRunner::Launch(const std::string& program, const std::vector<std::string>& args,
                                 bool new_session) {
  int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) return false;
  pid_t pid = -1;
  int spawned = 0;
  {
    TSpawnFiles files(null_fd);
    TSpawnAttributes attributes(/*own_group=*/true, new_session);
    std::vector<char*> argv = ArgumentVector(program, args);
    spawned =
        ::posix_spawnp(&pid, program.c_str(), files.get(), attributes.get(), argv.data(), environ);
  }
  ::close(null_fd);
  if (spawned != 0) return false;
  // Not waited for by the caller; a small reaper keeps it from lingering as a zombie.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace zalefi::uzalefi
