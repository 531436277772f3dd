// Writes a backup archive to its file while it is being sealed. The parts are
// written on a thread of their own, so the sealing never waits for the disk,
// and the disk is busy with the start of the archive while its end is made.
#pragma once

#include <cstddef>
#include <string_view>

#include "uzalefi/core/bytes.h"
#include "uzalefi/core/in_order_worker.h"
#include "uzalefi/safety/backup_archive.h"

namespace zalefi::uzalefi {

class TArchiveFileSink : public IEnvelopeSink {
 public:
  explicit TArchiveFileSink(TAtomicFileWriter& file);

  void Append(std::string_view text) override;
  void Overwrite(std::size_t offset, std::string_view text) override;
  // Waits until every part handed over is written (or has failed); the
  // file's Commit tells which.
  void Close() override { writer_.Drain(); }

 private:
  TAtomicFileWriter& file_;
  TInOrderWorker writer_;
};

}  // namespace zalefi::uzalefi
