/*
 * Produces a SHA-256 counter keystream and XORs it over data at any byte position. The constructor
 * runs the rounds that depend only on key and nonce and keeps the resulting state; the block code
 * finishes the hash for each counter, and the XOR code maps byte positions to block numbers. After
 * construction a generator is only read, so several threads can share one while they work on
 * separate ranges. The scalar rounds and the vector rounds must stay the same function, since the
 * second continues the first's state.
 */
#include "uzalefi/safety/backup_keystream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zalefi::uzalefi {
namespace {

// SHA-256 (FIPS 180-4) round constants and initial state.
constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
constexpr std::array<std::uint32_t, 8> kInitialState = {0x6a09e667, 0xbb67ae85, 0x3c6ef372,
                                                        0xa54ff53a, 0x510e527f, 0x9b05688c,
                                                        0x1f83d9ab, 0x5be0cd19};

// The message is key | nonce | counter: 56 bytes, 12 fixed words and two
// counter words. Padding puts 0x80 in word 14 of the first block; the second
// block is all padding, the same for every block of every archive.
constexpr std::size_t kFixedWords = 12;
constexpr std::uint32_t kFirstBlockPadWord = 0x80000000u;
// The message length that closes the padding, 448 bits. After 56 message bytes and the 0x80 byte
// only 7 of the block's 64 bytes are left, too few for the 8-byte length, hence the second block.
constexpr std::uint32_t kMessageBits = 56 * 8;

// n must lie between 1 and 31: with 0 the left shift would be by 32, which is undefined for a
// 32-bit value.
constexpr std::uint32_t RotateRight(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Round constant plus message word for every round of the second block.
constexpr std::array<std::uint32_t, 64> SecondBlockRoundInputs() {
  std::array<std::uint32_t, 64> w{};
  w[15] = kMessageBits;
  for (std::size_t t = 16; t < 64; ++t) {
    const std::uint32_t s0 = RotateRight(w[t - 15], 7) ^ RotateRight(w[t - 15], 18) ^ (w[t - 15] >> 3);
    const std::uint32_t s1 = RotateRight(w[t - 2], 17) ^ RotateRight(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  // The constants go in only once the whole schedule exists, because later words are computed from
  // the plain earlier ones.
  for (std::size_t t = 0; t < 64; ++t) w[t] += kRoundConstants[t];
  return w;
}
constexpr std::array<std::uint32_t, 64> kSecondBlockRoundInputs = SecondBlockRoundInputs();

std::uint32_t BigEndianWord(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

// Blocks are hashed kLanes at a time with the compiler's vector types (one
// lane per block); elsewhere one at a time with the same code.
#if defined(__GNUC__)
typedef std::uint32_t TLanes __attribute__((vector_size(64)));
constexpr std::size_t kLanes = 16;
#else
using TLanes = std::uint32_t;
constexpr std::size_t kLanes = 1;
#endif

// On x86-64 the widest vector unit the processor has is chosen at start-up.
#if defined(__GNUC__) && defined(__x86_64__)
#define ZALEFI_WIDEST_VECTORS __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define ZALEFI_WIDEST_VECTORS
#endif

#define ZALEFI_ROTR(x, n) (((x) >> (n)) | ((x) << (32 - (n))))

// One SHA-256 round on the lanes' states s[0..7] (a..h) with the round's
// constant-plus-word `kw`.
#define ZALEFI_SHA256_ROUND(s, kw)                                                        \
  do {                                                                                    \
    const TLanes t1 = s[7] + (ZALEFI_ROTR(s[4], 6) ^ ZALEFI_ROTR(s[4], 11) ^               \
                              ZALEFI_ROTR(s[4], 25)) +                                    \
                      ((s[4] & s[5]) ^ (~s[4] & s[6])) + (kw);                            \
    const TLanes t2 = (ZALEFI_ROTR(s[0], 2) ^ ZALEFI_ROTR(s[0], 13) ^ ZALEFI_ROTR(s[0], 22)) + \
                      ((s[0] & s[1]) ^ (s[0] & s[2]) ^ (s[1] & s[2]));                    \
    s[7] = s[6];                                                                          \
    s[6] = s[5];                                                                          \
    s[5] = s[4];                                                                          \
    s[4] = s[3] + t1;                                                                     \
    s[3] = s[2];                                                                          \
    s[2] = s[1];                                                                          \
    s[1] = s[0];                                                                          \
    s[0] = t1 + t2;                                                                       \
  } while (false)

// kLanes consecutive blocks starting at `first`, 32 bytes each, to out.
ZALEFI_WIDEST_VECTORS
void HashLanes(const std::uint32_t* words, const std::uint32_t* after_key, std::uint64_t first,
               unsigned char* out) {
  TLanes w[64];
  // Adding a scalar to a zero TLanes copies it into each lane, and is plain addition where TLanes
  // is a single word.
  for (std::size_t t = 0; t < kFixedWords; ++t) w[t] = TLanes{} + words[t];
  std::uint32_t high[kLanes];
  std::uint32_t low[kLanes];
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    // The 64-bit sum is formed before it is split, so a carry reaches the upper word: with first =
    // 0xffffffff, lane 1 gets high 1 and low 0.
    high[lane] = static_cast<std::uint32_t>((first + lane) >> 32);
    low[lane] = static_cast<std::uint32_t>(first + lane);
  }
  std::memcpy(&w[12], high, sizeof high);
  std::memcpy(&w[13], low, sizeof low);
  w[14] = TLanes{} + kFirstBlockPadWord;
  w[15] = TLanes{};
  for (std::size_t t = 16; t < 64; ++t) {
    const TLanes s0 = ZALEFI_ROTR(w[t - 15], 7) ^ ZALEFI_ROTR(w[t - 15], 18) ^ (w[t - 15] >> 3);
    const TLanes s1 = ZALEFI_ROTR(w[t - 2], 17) ^ ZALEFI_ROTR(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }

  // First block: the rounds over the key and nonce were done once, ahead.
  TLanes s[8];
  for (std::size_t i = 0; i < 8; ++i) s[i] = TLanes{} + after_key[i];
  for (std::size_t t = kFixedWords; t < 64; ++t) ZALEFI_SHA256_ROUND(s, w[t] + kRoundConstants[t]);
  TLanes middle[8];
  for (std::size_t i = 0; i < 8; ++i) {
    // The block's closing addition uses the state the block began with, kInitialState, not
    // after_key, which comes from inside the block. The sum is also the second block's starting
    // state, so it is kept for the last addition.
    middle[i] = s[i] + kInitialState[i];
    s[i] = middle[i];
  }
  // Second block: padding only.
  for (std::size_t t = 0; t < 64; ++t) ZALEFI_SHA256_ROUND(s, TLanes{} + kSecondBlockRoundInputs[t]);

  // Digest words in big-endian byte order, swapped in the vectors; then each
  // lane's eight words to its block.
  std::uint32_t digest[8][kLanes];
  for (std::size_t i = 0; i < 8; ++i) {
    const TLanes word = s[i] + middle[i];
    if constexpr (std::endian::native == std::endian::big) {
      std::memcpy(digest[i], &word, sizeof word);
    } else {
      // Reverses the four bytes: 0x11223344 becomes 0x44332211, which a little-endian store lays
      // out as 11 22 33 44.
      const TLanes swapped = (word >> 24) | ((word >> 8) & 0xff00u) |
                             ((word << 8) & 0xff0000u) | (word << 24);
      std::memcpy(digest[i], &swapped, sizeof swapped);
    }
  }
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    for (std::size_t i = 0; i < 8; ++i) {
      // digest is ordered by word and then lane, the output by block and then word: word 3 of lane
      // 2 lands at byte 2 * 32 + 3 * 4 = 76.
      std::memcpy(out + lane * kKeystreamBlockBytes + i * 4, &digest[i][lane], 4);
    }
  }
}

#undef ZALEFI_SHA256_ROUND
#undef ZALEFI_ROTR
#undef ZALEFI_WIDEST_VECTORS

// Keystream is made this many blocks at a time before it is XORed in.
constexpr std::size_t kBatchBlocks = kLanes * 8;

}  // namespace

TKeystreamGenerator::TKeystreamGenerator(std::string_view key, std::string_view nonce) {
  // Checked first because the loops below read exactly 32 and 16 bytes without looking at the
  // sizes.
  if (key.size() != 32 || nonce.size() != 16) {
    throw std::invalid_argument("The keystream takes a 32-byte key and a 16-byte nonce.");
  }
  const auto* key_bytes = reinterpret_cast<const unsigned char*>(key.data());
  const auto* nonce_bytes = reinterpret_cast<const unsigned char*>(nonce.data());
  for (std::size_t i = 0; i < 8; ++i) words_[i] = BigEndianWord(key_bytes + 4 * i);
  for (std::size_t i = 0; i < 4; ++i) words_[8 + i] = BigEndianWord(nonce_bytes + 4 * i);

  std::uint32_t s[8];
  std::copy(kInitialState.begin(), kInitialState.end(), s);
  for (std::size_t t = 0; t < kFixedWords; ++t) {
    const std::uint32_t t1 = s[7] + (RotateRight(s[4], 6) ^ RotateRight(s[4], 11) ^ RotateRight(s[4], 25)) +
                             ((s[4] & s[5]) ^ (~s[4] & s[6])) + kRoundConstants[t] + words_[t];
    const std::uint32_t t2 = (RotateRight(s[0], 2) ^ RotateRight(s[0], 13) ^ RotateRight(s[0], 22)) +
                             ((s[0] & s[1]) ^ (s[0] & s[2]) ^ (s[1] & s[2]));
    // t1 and t2 are taken from the old state before it moves up one place. The ranges overlap, so
    // the copy runs from the back; afterwards s[4] holds the old s[3], and adding t1 completes it.
    std::copy_backward(s, s + 7, s + 8);
    s[4] += t1;
    s[0] = t1 + t2;
  }
  // Stored without adding kInitialState, because the block is unfinished; HashLanes does that
  // after round 63.
  std::copy(s, s + 8, after_key_);
}

void TKeystreamGenerator::Blocks(std::uint64_t first, std::size_t count, unsigned char* out) const {
  std::size_t done = 0;
  for (; done + kLanes <= count; done += kLanes) {
    HashLanes(words_, after_key_, first + done, out + done * kKeystreamBlockBytes);
  }
  if (done < count) {
    // HashLanes writes kLanes blocks whatever is asked for, so a shorter tail goes through a local
    // buffer to keep it from running past out. With 16 lanes and count 20, 16 blocks go straight
    // to out and 4 are copied from here.
    unsigned char last[kLanes * kKeystreamBlockBytes];
    HashLanes(words_, after_key_, first + done, last);
    std::memcpy(out + done * kKeystreamBlockBytes, last, (count - done) * kKeystreamBlockBytes);
  }
}

void TKeystreamGenerator::XorAt(std::uint64_t position, char* data, std::size_t size) const {
  unsigned char stream[kBatchBlocks * kKeystreamBlockBytes];
  while (size > 0) {
    const std::size_t skip = static_cast<std::size_t>(position % kKeystreamBlockBytes);
    // Rounds up over the skipped bytes as well as the wanted ones. Position 40 with size 100 gives
    // skip 8 and (8 + 100 + 31) / 32 = 4 blocks, starting at block 1. If a batch is not enough,
    // the next pass starts on a block boundary with skip 0.
    const std::size_t blocks =
        std::min(kBatchBlocks, (skip + size + kKeystreamBlockBytes - 1) / kKeystreamBlockBytes);
    Blocks(position / kKeystreamBlockBytes, blocks, stream);
    const std::size_t n = std::min(size, blocks * kKeystreamBlockBytes - skip);
    for (std::size_t i = 0; i < n; ++i) {
      data[i] = static_cast<char>(static_cast<unsigned char>(data[i]) ^ stream[skip + i]);
    }
    data += n;
    size -= n;
    position += n;
  }
}

void XorKeystreamParallel(const TKeystreamGenerator& generator, std::uint64_t position,
                          char* data, std::size_t size, unsigned threads) {
  constexpr std::size_t kAlign = kBatchBlocks * kKeystreamBlockBytes;
  // Each share is rounded up to whole 4096-byte batches (with 16 lanes). For 1,000,000 bytes and 4
  // threads, 250,000 becomes 62 * 4096 = 253,952, and the last piece is the remaining 238,144.
  const std::size_t share = (size / std::max(threads, 1u) + kAlign - 1) / kAlign * kAlign;
  // A share of 0 arises when size is below threads, and would keep the loop below from advancing.
  if (threads <= 1 || share == 0 || share >= size) {
    generator.XorAt(position, data, size);
    return;
  }
  std::vector<std::thread> helpers;
  for (std::size_t at = share; at < size; at += share) {
    const std::size_t n = std::min(share, size - at);
    // The helper refers to the caller's generator and data, so both must stay alive until the
    // joins below; the pieces do not overlap.
    helpers.emplace_back([&generator, position, data, at, n] { generator.XorAt(position + at, data + at, n); });
  }
  generator.XorAt(position, data, share);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace zalefi::uzalefi
