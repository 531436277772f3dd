#include "uzalefi/safety/archive_file_sink.h"

namespace zalefi::uzalefi {
namespace {

// Parts waiting for the disk before the sealing waits in turn: enough to
// ride out a slow moment, little beside an archive of hundreds of MiB.
constexpr std::size_t kMostWaitingParts = 8;

}  // namespace

TArchiveFileSink::TArchiveFileSink(TAtomicFileWriter& file)
    : file_(file), writer_(kMostWaitingParts) {}

void TArchiveFileSink::Append(std::string_view text) {
  if (!text.empty()) writer_.Push([this, text] { file_.Append(text); });
}

void TArchiveFileSink::Overwrite(std::size_t offset, std::string_view text) {
  writer_.Push([this, offset, text] { file_.Overwrite(offset, text); });
}

}  // namespace zalefi::uzalefi
