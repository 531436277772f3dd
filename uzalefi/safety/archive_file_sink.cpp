#include "uzalefi/safety/archive_file_sink.h"

#include <utility>

namespace zalefi::uzalefi {
namespace {

// Parts waiting for the disk before the sealing waits in turn: enough to
// ride out a slow moment, little beside an archive of hundreds of MiB.
constexpr std::size_t kMostWaitingParts = 8;

}  // namespace

TArchiveFileSink::TArchiveFileSink(TAtomicFileWriter& file)
    : file_(file), writer_([this] { WriteParts(); }) {}

TArchiveFileSink::~TArchiveFileSink() { Close(); }

void TArchiveFileSink::Append(std::string_view text) {
  if (!text.empty()) Push(TPart{false, 0, text});
}

void TArchiveFileSink::Overwrite(std::size_t offset, std::string_view text) {
  Push(TPart{true, offset, text});
}

void TArchiveFileSink::Push(TPart part) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return parts_.size() < kMostWaitingParts; });
  parts_.push_back(std::move(part));
  changed_.notify_all();
}

void TArchiveFileSink::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
    changed_.notify_all();
  }
  if (writer_.joinable()) writer_.join();
}

void TArchiveFileSink::WriteParts() {
  for (;;) {
    TPart part;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return finishing_ || !parts_.empty(); });
      if (parts_.empty()) return;  // finishing, and everything is written
      part = std::move(parts_.front());
      parts_.pop_front();
      changed_.notify_all();
    }
    if (part.overwrite) {
      file_.Overwrite(part.offset, part.text);
    } else {
      file_.Append(part.text);
    }
  }
}

}  // namespace zalefi::uzalefi
