// Staff PIN hashes. A PIN has few digits, so a plain digest of it is found by
// trying every PIN in seconds; stored hashes are therefore salted per user and
// stretched with PBKDF2-HMAC-SHA256. The stored text names its scheme, its
// iteration count and its salt, so the cost can grow without breaking the
// hashes already written:
//   "pbkdf2-sha256$<iterations>$<salt, 32 hex digits>$<digest, 64 hex digits>"
// Hashes written before stretching (64 hex digits, unsalted SHA-256) are still
// recognised so their owners can sign in once; the caller then stores the new
// form in their place.
#pragma once

#include <string>

namespace zalefi::uzalefi::access {

// The version label of the old unsalted hashes; it takes part in every one of
// them, so it never changes.
inline constexpr const char* kPinHashLabel = "ZALEFI-PIN1|";
inline constexpr const char* kPinHashScheme = "pbkdf2-sha256";
// The cost new hashes are written with: about 50 ms per check on a shop PC,
// which turns a search of all 8-digit PINs into months.
inline constexpr int kPinHashIterations = 200000;
// A stored count above this is refused rather than run: each check holds the
// staff lock, and a huge count would stall every request of the shop.
inline constexpr int kMaxPinHashIterations = 10000000;
inline constexpr std::size_t kPinSaltBytes = 16;

// The old form: SHA-256 (lower-case hex) of label, slug, "|", trimmed id, "|",
// trimmed PIN; empty for a blank PIN.
std::string LegacyPinHash(const std::string& app_slug, const std::string& user_id,
                          const std::string& pin);

// The stored form of the trimmed PIN with the salt's bytes and the iteration
// count; empty for a blank PIN.
std::string StretchedPinHash(const std::string& pin, const std::string& salt, int iterations);

// Whether the PIN is the one the stored hash (either form) was made from. A
// blank PIN, a blank hash and an unreadable hash never match. Constant time
// in the digest comparison.
bool PinMatchesHash(const std::string& stored, const std::string& app_slug,
                    const std::string& user_id, const std::string& pin);

// True for the old form and for stretched hashes cheaper than the cost the
// installation now writes.
bool PinHashNeedsUpgrade(const std::string& stored, int iterations);

}  // namespace zalefi::uzalefi::access
