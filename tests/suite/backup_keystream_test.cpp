// The vectorised keystream against its definition, block n =
// SHA-256(key | nonce | n as 8 bytes big-endian), computed one block at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "uzalefi/core/bytes.h"
#include "uzalefi/safety/backup_keystream.h"

namespace zalefi::uzalefi {
namespace {

const std::string kKey = "0123456789abcdef0123456789ABCDEF";
const std::string kNonce = "nonce-of-16-byte";

std::string DefinedBlock(std::uint64_t n) {
  std::string input = kKey + kNonce;
  for (int shift = 56; shift >= 0; shift -= 8) input.push_back(static_cast<char>(n >> shift));
  return *HexToBytes(Sha256Hex(input));
}

// The keystream bytes from `position` on, one defined block at a time.
std::string DefinedStream(std::uint64_t position, std::size_t size) {
  std::string stream;
  for (std::uint64_t block = position / 32; stream.size() < size + position % 32; ++block) {
    stream += DefinedBlock(block);
  }
  return stream.substr(static_cast<std::size_t>(position % 32), size);
}

std::string Pattern(std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 131 + 7);
  return data;
}

std::string Xor(std::string data, const std::string& stream) {
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(data[i] ^ stream[i]);
  return data;
}

TEST(SuiteBackupKeystream, MatchesTheDefinitionAtAnyPositionAndLength) {
  const TKeystreamGenerator generator(kKey, kNonce);
  struct TCase {
    std::uint64_t position;
    std::size_t size;
  };
  // Block starts and middles, lengths around the 16 blocks hashed side by
  // side, and a stretch across block 2^32, where the counter's high word turns.
  const TCase cases[] = {{0, 0},       {0, 1},         {0, 32},        {0, 33},
                         {5, 27},      {31, 2},        {32, 512},      {7, 513},
                         {100, 5000},  {4095, 4097},   {(std::uint64_t{1} << 37) - 40, 100}};
  for (const TCase& c : cases) {
    const std::string data = Pattern(c.size);
    std::string got = data;
    generator.XorAt(c.position, got.data(), got.size());
    EXPECT_EQ(got, Xor(data, DefinedStream(c.position, c.size)))
        << "position " << c.position << ", " << c.size << " bytes";
  }
}

TEST(SuiteBackupKeystream, ThreadsShareARangeWithoutChangingIt) {
  const TKeystreamGenerator generator(kKey, kNonce);
  const std::string data = Pattern(300001);
  std::string alone = data;
  generator.XorAt(77, alone.data(), alone.size());
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    std::string shared = data;
    XorKeystreamParallel(generator, 77, shared.data(), shared.size(), threads);
    EXPECT_EQ(shared, alone) << threads << " threads";
  }
  // The same as the one-block-at-a-time form the archive format names.
  EXPECT_EQ(alone.substr(0, 64), Xor(data.substr(0, 64), DefinedStream(77, 64)));
}

TEST(SuiteBackupKeystream, KeyAndNonceMustHaveTheirSizes) {
  EXPECT_THROW(TKeystreamGenerator(kKey.substr(1), kNonce), std::invalid_argument);
  EXPECT_THROW(TKeystreamGenerator(kKey, kNonce + "x"), std::invalid_argument);
}

}  // namespace
}  // namespace zalefi::uzalefi
