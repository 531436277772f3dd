// Writes a backup archive to its file while it is being sealed. The parts are
// written on a thread of their own, so the sealing never waits for the disk,
// and the disk is busy with the start of the archive while its end is made.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "uzalefi/core/bytes.h"
#include "uzalefi/safety/backup_archive.h"

namespace zalefi::uzalefi {

class TArchiveFileSink : public IEnvelopeSink {
 public:
  explicit TArchiveFileSink(TAtomicFileWriter& file);
  ~TArchiveFileSink() override;
  TArchiveFileSink(const TArchiveFileSink&) = delete;
  TArchiveFileSink& operator=(const TArchiveFileSink&) = delete;

  void Append(std::string_view text) override;
  void Overwrite(std::size_t offset, std::string_view text) override;
  // Waits until every part handed over is written (or has failed); the
  // file's Commit tells which.
  void Close() override;

 private:
  struct TPart {
    bool overwrite = false;
    std::size_t offset = 0;
    std::string_view text;
  };
  void Push(TPart part);
  void WriteParts();

  TAtomicFileWriter& file_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<TPart> parts_;
  bool finishing_ = false;
  std::thread writer_;
};

}  // namespace zalefi::uzalefi
