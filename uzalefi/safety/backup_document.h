// An opened backup document, read as JSON with the files' Base64 left where
// it lies in the text: parsed like any other value, a string as large as the
// shop's data would be held twice more (the parser's buffer and the parsed
// string) beside the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

class TBackupDocument {
 public:
  // Json() is discarded when the text is not JSON.
  explicit TBackupDocument(std::string text);

  const TJson& Json() const { return json_; }
  // A file entry's "dataBase64" text; empty when it has none.
  std::string_view DataOf(const TJson& entry) const;

 private:
  std::string text_;
  std::vector<std::pair<std::size_t, std::size_t>> blobs_;  // offset, length in text_
  TJson json_;
};

}  // namespace zalefi::uzalefi
