/*
 * Turns a PIN into stored text and checks a typed PIN against that text. A check first tries to
 * parse the stored text as the four-part stretched form and reruns PBKDF2 with the salt and count
 * found in it; text that does not parse is compared with the old unsalted digest instead. The
 * upgrade test goes through the same parser, so whatever it cannot read counts as due for
 * replacement. No state is kept between calls.
 */
#include "uzalefi/access/pin_hash.h"

#include <openssl/evp.h>

#include <optional>
#include <stdexcept>
#include <vector>

#include "uzalefi/core/bytes.h"
#include "uzalefi/core/text_helpers.h"

namespace zalefi::uzalefi::access {
namespace {

constexpr std::size_t kDigestBytes = 32;
constexpr std::size_t kMaxSaltBytes = 64;

struct TStretchedHash {
  int iterations = 0;
  std::string salt;  // bytes
  std::string digest_hex;
};

// Empty parts are kept: "a$$b" gives three parts and an empty text gives one. The test for exactly
// four parts in ParseStretched relies on this.
std::vector<std::string> SplitOnDollar(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('$', start);
    // For the last part end is npos, so the count is huge and substr simply stops at the end of
    // the text.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

std::optional<int> ParseIterations(const std::string& text) {
  // Nine digits reach at most 999,999,999, which fits a 32-bit int, so the loop cannot overflow
  // before the range check.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > kMaxPinHashIterations) return std::nullopt;
  return value;
}

std::optional<TStretchedHash> ParseStretched(const std::string& stored) {
  const std::vector<std::string> parts = SplitOnDollar(Trim(stored));
  if (parts.size() != 4 || parts[0] != kPinHashScheme) return std::nullopt;
  const std::optional<int> iterations = ParseIterations(parts[1]);
  std::optional<std::string> salt = HexToBytes(parts[2]);
  if (!iterations || !salt || salt->size() > kMaxSaltBytes) return std::nullopt;
  // The digest is only proved to be hex here and stays text, because the comparison later is
  // between hex strings.
  if (parts[3].size() != kDigestBytes * 2 || !HexToBytes(parts[3])) return std::nullopt;
  return TStretchedHash{*iterations, std::move(*salt), parts[3]};
}

std::string Pbkdf2Hex(const std::string& pin, const std::string& salt, int iterations) {
  unsigned char digest[kDigestBytes];
  if (PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(), sizeof digest,
                        digest) != 1) {
    throw std::runtime_error("The PIN could not be hashed.");
  }
  return BytesToHex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace

std::string LegacyPinHash(const std::string& app_slug, const std::string& user_id,
                          const std::string& pin) {
  const std::string trimmed = Trim(pin);
  if (trimmed.empty()) return "";
  return Sha256TextHex(std::string(kPinHashLabel) + app_slug + "|" + Trim(user_id) + "|" + trimmed);
}

std::string StretchedPinHash(const std::string& pin, const std::string& salt, int iterations) {
  const std::string trimmed = Trim(pin);
  if (trimmed.empty()) return "";
  return std::string(kPinHashScheme) + "$" + std::to_string(iterations) + "$" + BytesToHex(salt) +
         "$" + Pbkdf2Hex(trimmed, salt, iterations);
}

bool PinMatchesHash(const std::string& stored, const std::string& app_slug,
                    const std::string& user_id, const std::string& pin) {
  const std::string trimmed = Trim(pin);
  if (trimmed.empty()) return false;
  if (const std::optional<TStretchedHash> hash = ParseStretched(stored)) {
    return DigestEquals(Pbkdf2Hex(trimmed, hash->salt, hash->iterations), hash->digest_hex);
  }
  // DigestEquals refuses anything but 64 hex digits, so a damaged hash never matches.
  return DigestEquals(LegacyPinHash(app_slug, user_id, trimmed), stored);
}

bool PinHashNeedsUpgrade(const std::string& stored, int iterations) {
  const std::optional<TStretchedHash> hash = ParseStretched(stored);
  // Only a lower count asks for an upgrade: with 200000 wanted, 100000 is replaced and 300000 is
  // kept.
  return !hash || hash->iterations < iterations;
}

}  // namespace zalefi::uzalefi::access
