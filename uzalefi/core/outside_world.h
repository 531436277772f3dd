// The outside world of the suite behind small interfaces: child processes,
// outbound HTTP, the clock, random bytes and the file system's write path.
// The manager holds one of each; tests replace any of them.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zalefi::uzalefi {

// What a child process did.
struct TRunResult {
  bool ok = false;          // started and exited with code 0
  std::string output;       // standard output and error joined, trimmed
  int exit_code = -1;       // -1 when it did not start or was killed
  bool timed_out = false;   // killed at its time limit
};

class IProcessRunner {
 public:
  virtual ~IProcessRunner() = default;
  // Runs a program found on PATH (or at a path) with an argument vector,
  // never through a shell, and waits for it; a limit of 0 or less means none.
  // At the limit the child and its process group are killed.
  virtual TRunResult Run(const std::string& program, const std::vector<std::string>& args,
                         int time_limit_ms) = 0;
  // Starts a program and does not wait for it (xdg-open, the update script);
  // with new_session it gets a session of its own. False when it did not start.
  virtual bool Launch(const std::string& program, const std::vector<std::string>& args,
                      bool new_session = false) = 0;
};

// One outbound HTTP(S) request.
struct THttpCall {
  std::string method = "GET";        // upper-cased before use
  std::string url;
  std::string body;                  // sent only when the method is not GET
  std::string content_type;          // Content-Type when a body is sent and this is not empty
  std::string accept;                // Accept when not empty
  std::vector<std::string> headers;  // extra "Name: value" lines; blank lines skipped
};

struct THttpReply {
  bool arrived = false;  // a response arrived (any status); false for a transport failure
  std::string body;      // the response body trimmed, or the transport error text
  int status = 0;        // HTTP status, 0 when none arrived

  // The far side did what was asked: a 2xx answer. A reply that merely
  // arrived (a 401, a 500, a redirect not followed) is never success.
  bool Succeeded() const { return arrived && status >= 200 && status <= 299; }
};

class IHttpClient {
 public:
  virtual ~IHttpClient() = default;
  // Redirects followed only within the same scheme, host and port (a
  // provider's stored secret never follows a redirect elsewhere), 16 s
  // limit, User-Agent "ZalefiSuite/1.2.0 (linux64)".
  virtual THttpReply Request(const THttpCall& call) = 0;
  // Fetches a URL into a file (120 s limit): true only for a 2xx answer fully
  // written; otherwise the destination is left as it was and no partial file stays.
  virtual bool Download(const std::string& url, const std::string& destination) = 0;
};

class IClock {
 public:
  virtual ~IClock() = default;
  virtual std::chrono::system_clock::time_point Now() = 0;
};

class IRandomSource {
 public:
  virtual ~IRandomSource() = default;
  // n cryptographically strong bytes.
  virtual std::string Bytes(std::size_t n) = 0;
};

// A file being written in parts (see IFileLayer::CreateForWriting).
class IWritableFile {
 public:
  virtual ~IWritableFile() = default;
  // Adds the bytes at the end.
  virtual bool Append(std::string_view bytes, std::string& error) = 0;
  // Replaces bytes written before, from `offset` on.
  virtual bool Overwrite(std::size_t offset, std::string_view bytes, std::string& error) = 0;
  // Flushes the whole file to disk and closes it.
  virtual bool SyncAndClose(std::string& error) = 0;
};

// The write path of WriteFileAtomic, so that tests can fail a save half-way
// (a full disk) without touching the real file system's limits.
class IFileLayer {
 public:
  virtual ~IFileLayer() = default;
  // Creates (or truncates) a file to be written in parts, so that a large
  // file can go to disk while its later parts are still being made. This
  // default keeps the parts in memory and hands them to WriteAndSync at the end.
  virtual std::unique_ptr<IWritableFile> CreateForWriting(const std::string& path,
                                                          std::string& error);
  // Creates (or truncates) the file, writes all bytes and flushes them to disk.
  // On failure the file may hold part of the bytes; error gets the reason.
  virtual bool WriteAndSync(const std::string& path, std::string_view bytes,
                            std::string& error) = 0;
  // Atomically replaces `to` with `from` and makes the rename durable.
  virtual bool Rename(const std::string& from, const std::string& to, std::string& error) = 0;
  virtual void Remove(const std::string& path) = 0;
};

// One of each; Real() is the live system (posix_spawn, libcurl, the system
// clock, RAND_bytes, POSIX files).
struct TSuiteWorld {
  std::shared_ptr<IProcessRunner> runner;
  std::shared_ptr<IHttpClient> http;
  std::shared_ptr<IClock> clock;
  std::shared_ptr<IRandomSource> random;
  std::shared_ptr<IFileLayer> files;

  static TSuiteWorld Real();
};

// The live implementations, for tests that replace only some of them.
std::shared_ptr<IProcessRunner> RealProcessRunner();
std::shared_ptr<IHttpClient> RealHttpClient();
std::shared_ptr<IClock> RealClock();
std::shared_ptr<IRandomSource> RealRandomSource();
std::shared_ptr<IFileLayer> RealFileLayer();

// Flushes the folder that holds path, so that a file just created, linked or
// renamed there is still found after a power cut; false when it could not.
bool SyncFolderOf(const std::string& path);

}  // namespace zalefi::uzalefi
