// The keystream of a backup archive: block n (32 bytes) is
// SHA-256(key | nonce | n as 8 bytes big-endian). Every block hashes the same
// 56-byte shape, so many blocks are hashed side by side, one per vector lane,
// and the rounds that see only the key and nonce are done once per archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zalefi::uzalefi {

inline constexpr std::size_t kKeystreamBlockBytes = 32;

class TKeystreamGenerator {
 public:
  // key: 32 bytes, nonce: 16 bytes.
  TKeystreamGenerator(std::string_view key, std::string_view nonce);

  // XORs the keystream into `data`, whose first byte sits at `position` bytes
  // from the start of the stream. Pure: any range can be done on any thread.
  void XorAt(std::uint64_t position, char* data, std::size_t size) const;

  // Blocks first .. first + count - 1, 32 bytes each, written to out.
  void Blocks(std::uint64_t first, std::size_t count, unsigned char* out) const;

 private:
  std::uint32_t words_[12];         // key and nonce as message words
  std::uint32_t after_key_[8];      // state after the rounds over those words
};

// XORs the keystream into `data` (stream position `position`) using up to
// `threads` threads; worth it only for pieces of a few hundred kilobytes up.
void XorKeystreamParallel(const TKeystreamGenerator& generator, std::uint64_t position,
                          char* data, std::size_t size, unsigned threads);

}  // namespace zalefi::uzalefi
