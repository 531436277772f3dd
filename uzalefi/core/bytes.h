// Byte and file utilities shared by the suite: random bytes, hexadecimal,
// SHA-256, Base64 and whole-file reading and atomic writing. Bytes travel as
// std::string (8-bit, any value).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zalefi::uzalefi {

class IFileLayer;
class IWritableFile;

// n bytes from the operating system's cryptographic source (RAND_bytes).
// Raises std::runtime_error when the source fails, never returns weak bytes.
std::string RandomBytes(std::size_t n);

// Two lower-case hexadecimal digits per byte, high nibble first.
std::string BytesToHex(std::string_view bytes);
// Nothing on empty text, odd length or any character outside 0-9 a-f A-F.
std::optional<std::string> HexToBytes(std::string_view text);

// SHA-256 as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);
std::string Sha256TextHex(std::string_view text);

// Both trimmed and lower-cased, both exactly 64 characters, and equal;
// compared in constant time.
bool DigestEquals(std::string_view a, std::string_view b);

// Standard Base64 with "=" padding, no line breaks; "" for no bytes.
std::string Base64Encode(std::string_view bytes);
// Trims the text and skips characters outside the alphabet (line breaks,
// blanks); empty text gives no bytes. Nothing when the text cannot be decoded.
std::optional<std::string> Base64Decode(std::string_view text);
// The same for the text from `from` on, decoded into the start of `text`
// itself (for texts as large as a whole archive); false when it cannot be
// decoded, `text` then holding no meaningful bytes.
bool Base64DecodeInPlace(std::string& text, std::size_t from = 0);

// The whole content of a regular file; nothing when it is missing or unreadable.
std::optional<std::string> ReadFileBytes(const std::string& path);

// Writes the bytes to a temporary file in the target's folder, flushes it to
// disk and renames it over the target, so the target is always either the old
// or the new content. Creates missing folders. On failure returns false, sets
// error (when given) and leaves the target as it was. The default file layer
// is the real file system.
bool WriteFileAtomic(const std::string& path, std::string_view bytes,
                     std::string* error = nullptr);
bool WriteFileAtomic(IFileLayer& files, const std::string& path, std::string_view bytes,
                     std::string* error = nullptr);

// The same for a file made in parts: they go to a temporary file beside the
// target as they come, and Commit flushes it and renames it over the target.
// Without a Commit (or after any failure) the temporary file is removed and
// the target stays as it was. The file layer must outlive the writer.
class TAtomicFileWriter {
 public:
  TAtomicFileWriter(IFileLayer& files, std::string path);
  ~TAtomicFileWriter();
  TAtomicFileWriter(const TAtomicFileWriter&) = delete;
  TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

  // Both do nothing once a step has failed; Commit then reports it.
  void Append(std::string_view bytes);
  void Overwrite(std::size_t offset, std::string_view bytes);
  // False with the reason of the first failure (folder, write, flush or rename).
  bool Commit(std::string* error = nullptr);

 private:
  void Abandon();

  IFileLayer& files_;
  std::string path_;
  std::string temporary_;
  std::unique_ptr<IWritableFile> file_;
  std::string error_;
  bool committed_ = false;
};

}  // namespace zalefi::uzalefi
