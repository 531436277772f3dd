/*
 * Converts bytes to and from hexadecimal and Base64, hashes them with SHA-256, draws random bytes,
 * and reads and writes whole files. Bad input text and unreadable files are answered with an empty
 * optional or false, whereas a failing random source or digest throws. Writing runs through
 * TAtomicFileWriter: its constructor opens a temporary file, Append and Overwrite fill it, and
 * Commit flushes it and renames it onto the target. The first failure drops the temporary file,
 * and its reason waits in error_ until Commit hands it out.
 */
#include "uzalefi/core/bytes.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "uzalefi/core/outside_world.h"
#include "uzalefi/core/text_helpers.h"

namespace zalefi::uzalefi {
namespace {

// Gives 0 to 15, or -1 for a character that is no hexadecimal digit: 'c' gives 2 + 10 = 12.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// '=' is accepted here so that padding survives the skipping of other characters; the decoders
// check for themselves where it stands.
bool IsBase64Character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '+' || c == '/' || c == '=';
}

const unsigned char* AsBytes(std::string_view bytes) {
  return reinterpret_cast<const unsigned char*>(bytes.data());
}

// Unique per call within the process, so that two writers of one target never
// share a temporary file.
std::string TemporaryNameFor(const std::string& path) {
  // The tick repeats within one millisecond, so this counter is what tells such calls apart. The
  // name begins with the full target path, which keeps the temporary file in the target's folder
  // and lets the rename stay within one file system.
  static std::atomic<unsigned> counter{0};
  const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
  return path + ".tmp_" + std::to_string(ticks) + "_" + std::to_string(counter++);
}

}  // namespace

std::string RandomBytes(std::size_t n) {
  std::string bytes(n, '\0');
  if (n == 0) return bytes;
  // RAND_bytes takes its length as an int, so a larger n is refused before the cast could change
  // its value.
  if (n > static_cast<std::size_t>(INT32_MAX) ||
      RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1) {
    throw std::runtime_error("The system's random source failed.");
  }
  return bytes;
}

std::string BytesToHex(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Where char is signed, a byte from 0x80 up would otherwise give a negative index into kHex.
    // Byte 0xAF becomes "af": the high nibble is 10, the low one 15.
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
  }
  return out;
}

std::optional<std::string> HexToBytes(std::string_view text) {
  if (text.empty() || text.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    // The -1 of HexValue must be caught before the nibbles are joined. One bad digit discards the
    // whole result; "4F" gives (4 << 4) | 15 = 79.
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>((high << 4) | low));
  }
  return out;
}

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed.");
  }
  return BytesToHex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string Sha256TextHex(std::string_view text) { return Sha256Hex(text); }

bool DigestEquals(std::string_view a, std::string_view b) {
  const std::string left = ToLowerAscii(Trim(a));
  const std::string right = ToLowerAscii(Trim(b));
  if (left.size() != 64 || right.size() != 64) return false;
  unsigned char difference = 0;
  // Differences are gathered over all 64 positions instead of stopping at the first one, so the
  // time taken doesn't tell where the digests part.
  for (std::size_t i = 0; i < 64; ++i) {
    difference |= static_cast<unsigned char>(left[i] ^ right[i]);
  }
  return difference == 0;
}

std::string Base64Encode(std::string_view bytes) {
  if (bytes.empty()) return std::string();
  // Each started group of three bytes takes four characters: 4 bytes give 4 * (6 / 3) = 8.
  // EVP_EncodeBlock also writes a closing zero, which lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      AsBytes(bytes), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  // Only text with line breaks or other characters to skip is copied clean;
  // Base64 without them (a whole archive's, say) is decoded where it lies.
  std::string cleaned;
  std::string_view clean = text;
  if (std::find_if_not(text.begin(), text.end(), IsBase64Character) != text.end()) {
    cleaned.reserve(text.size());
    for (const char c : text) {
      if (IsBase64Character(c)) cleaned.push_back(c);
    }
    clean = cleaned;
  }
  // Text made up only of skipped characters counts as empty and gives zero bytes, not a failure.
  if (clean.empty()) return std::string();
  if (clean.size() % 4 != 0) return std::nullopt;
  std::string out(clean.size() / 4 * 3, '\0');
  const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      AsBytes(clean), static_cast<int>(clean.size()));
  if (decoded < 0) return std::nullopt;
  // EVP_DecodeBlock counts the bytes that the padding stands for.
  std::size_t padding = 0;
  if (clean.ends_with("==")) {
    padding = 2;
  } else if (clean.ends_with("=")) {
    padding = 1;
  }
  // A '=' may stand only in the final padding. "TQ==" has its first one at 2, and 4 - 2 = 2, so it
  // passes and yields 3 - 2 = 1 byte; "T=Q=" has one at 1, before 4 - 1 = 3, and is refused.
  if (clean.find('=') < clean.size() - padding) return std::nullopt;
  out.resize(static_cast<std::size_t>(decoded) - padding);
  return out;
}

bool Base64DecodeInPlace(std::string& text, std::size_t from) {
  std::size_t kept = 0;
  // Moves the wanted characters to the front. kept never overtakes i, so no character is
  // overwritten before it is read; a `from` past the end is clamped and leaves empty text, which
  // decodes to no bytes.
  for (std::size_t i = std::min(from, text.size()); i < text.size(); ++i) {
    if (IsBase64Character(text[i])) text[kept++] = text[i];
  }
  text.resize(kept);
  if (kept % 4 != 0) return false;
  std::size_t padding = 0;
  if (text.ends_with("==")) {
    padding = 2;
  } else if (text.ends_with("=")) {
    padding = 1;
  }
  if (text.find('=') < kept - padding) return false;
  // Chunk by chunk to the front: three bytes out for four characters in, so
  // the output never reaches characters not yet read.
  constexpr std::size_t kChunk = 1 << 16;
  // A full chunk of 65536 characters is a multiple of four, so no group is split between chunks,
  // and it decodes to 49152 bytes.
  unsigned char decoded[kChunk / 4 * 3];
  std::size_t written = 0;
  for (std::size_t at = 0; at < kept; at += kChunk) {
    const std::size_t length = std::min(kChunk, kept - at);
    const int n = EVP_DecodeBlock(decoded, AsBytes(text) + at, static_cast<int>(length));
    if (n < 0) return false;
    std::memcpy(text.data() + written, decoded, static_cast<std::size_t>(n));
    written += static_cast<std::size_t>(n);
  }
  // Only the last chunk can hold padding, so its filler bytes are cut once, after the loop.
  text.resize(written - padding);
  return true;
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Sized from the file rather than grown while read: a backup archive runs
  // to hundreds of MiB, and doubling would hold up to three times that.
  std::string bytes;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec) bytes.reserve(static_cast<std::size_t>(size));
  char buffer[65536];
  // The last, shorter read sets the fail state but still delivers bytes, which the gcount test
  // keeps. The next read delivers none and ends the loop; an empty file thus gives an empty
  // string, not nothing.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error) {
  return WriteFileAtomic(*RealFileLayer(), path, bytes, error);
}

bool WriteFileAtomic(IFileLayer& files, const std::string& path, std::string_view bytes,
                     std::string* error) {
  // The steps need no checks in between, because a failure in the constructor or in Append is
  // remembered and makes Commit return false.
  TAtomicFileWriter writer(files, path);
  writer.Append(bytes);
  return writer.Commit(error);
}

TAtomicFileWriter::TAtomicFileWriter(IFileLayer& files, std::string path)
    : files_(files), path_(std::move(path)) {
  const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The outcome is judged by whether the folder is there now, not by the error code of the
    // creation. On this early return temporary_ is still empty, so there is nothing to remove
    // later.
    if (!std::filesystem::is_directory(folder, ec)) {
      error_ = "Could not create directory: " + folder.string();
      return;
    }
  }
  temporary_ = TemporaryNameFor(path_);
  file_ = files_.CreateForWriting(temporary_, error_);
  if (!file_) Abandon();
}

TAtomicFileWriter::~TAtomicFileWriter() {
  if (!committed_) Abandon();
}

void TAtomicFileWriter::Append(std::string_view bytes) {
  // Abandon clears file_, which turns later writes into no-ops and keeps error_ at the first
  // reason.
  if (file_ && !file_->Append(bytes, error_)) Abandon();
}

void TAtomicFileWriter::Overwrite(std::size_t offset, std::string_view bytes) {
  if (file_ && !file_->Overwrite(offset, bytes, error_)) Abandon();
}

bool TAtomicFileWriter::Commit(std::string* error) {
  // The content must be flushed and the file closed before the rename; otherwise a crash could
  // leave the target's name on incomplete data, and some systems refuse to rename an open file.
  if (file_ && file_->SyncAndClose(error_)) {
    file_.reset();
    if (files_.Rename(temporary_, path_, error_)) {
      committed_ = true;
      return true;
    }
  }
  Abandon();
  if (error) *error = error_;
  return false;
}

void TAtomicFileWriter::Abandon() {
  // The file object is released before its name is removed, since some systems refuse to delete an
  // open file. Clearing temporary_ makes a second call harmless, as when the destructor follows a
  // failed Commit.
  file_.reset();
  if (!temporary_.empty()) files_.Remove(temporary_);
  temporary_.clear();
}

}  // namespace zalefi::uzalefi
