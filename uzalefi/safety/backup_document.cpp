#include "uzalefi/safety/backup_document.h"

#include <charconv>

namespace zalefi::uzalefi {
namespace {

// As the backup writes it. Inside a JSON string every quote is escaped, so
// this sequence with bare quotes is always a member name and its value.
constexpr std::string_view kDataMember = "\"dataBase64\":\"";

// A value left in the text stands in the parsed document as this character
// and its number; Base64 never holds it.
constexpr char kBlobMark = '\x01';

}  // namespace

TBackupDocument::TBackupDocument(std::string text) : text_(std::move(text)) {
  // A value that spells the mark itself would pass for a value cut out: such
  // a text (the backup never writes one) is parsed as it stands.
  if (text_.find("\\u0001") != std::string::npos) {
    json_ = TJson::parse(text_, nullptr, false);
    return;
  }
  std::string skeleton;
  std::size_t copied = 0;
  for (std::size_t at = text_.find(kDataMember); at != std::string::npos;
       at = text_.find(kDataMember, at + 1)) {
    const std::size_t start = at + kDataMember.size();
    const std::size_t end = text_.find('"', start);
    if (end == std::string::npos) break;
    // A value with escapes is no plain Base64: the parser reads it as it is.
    if (std::string_view(text_).substr(start, end - start).find('\\') != std::string_view::npos) {
      continue;
    }
    skeleton.append(text_, copied, start - copied);
    skeleton += "\\u0001" + std::to_string(blobs_.size());
    blobs_.emplace_back(start, end - start);
    copied = end;
    at = end;
  }
  if (blobs_.empty()) {
    json_ = TJson::parse(text_, nullptr, false);
    return;
  }
  skeleton.append(text_, copied, std::string::npos);
  json_ = TJson::parse(skeleton, nullptr, false);
}

std::string_view TBackupDocument::DataOf(const TJson& entry) const {
  const auto found = entry.find("dataBase64");
  if (found == entry.end() || !found->is_string()) return {};
  const std::string& value = found->get_ref<const std::string&>();
  if (value.size() > 1 && value.front() == kBlobMark) {
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(value.data() + 1, value.data() + value.size(), index);
    if (error == std::errc() && end == value.data() + value.size() && index < blobs_.size()) {
      return std::string_view(text_).substr(blobs_[index].first, blobs_[index].second);
    }
  }
  return value;
}

}  // namespace zalefi::uzalefi
