#include "uzalefi/safety/backup_archive.h"

#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/params.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

#include "uzalefi/core/bytes.h"
#include "uzalefi/core/text_helpers.h"

namespace zalefi::uzalefi {
namespace {

constexpr int kDerivationRounds = 4096;
constexpr std::size_t kDigestBytes = 32;

// SHA-256 over several pieces without joining them first.
std::string Sha256Of(std::initializer_list<std::string_view> pieces) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr) throw std::runtime_error("SHA-256 failed.");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  bool ok = EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
  for (const std::string_view piece : pieces) {
    ok = ok && EVP_DigestUpdate(context, piece.data(), piece.size()) == 1;
  }
  ok = ok && EVP_DigestFinal_ex(context, digest, &length) == 1;
  EVP_MD_CTX_free(context);
  if (!ok) throw std::runtime_error("SHA-256 failed.");
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string BigEndian64(std::uint64_t value) {
  std::string bytes(8, '\0');
  for (int i = 7; i >= 0; --i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
    value >>= 8;
  }
  return bytes;
}

// Leading and trailing blanks and control characters.
std::string_view TrimControls(std::string_view text) {
  auto is_trimmed = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!text.empty() && is_trimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_trimmed(text.back())) text.remove_suffix(1);
  return text;
}

TOpenedBackup Refused(const char* message) {
  TOpenedBackup result;
  result.error = message;
  return result;
}

void KeystreamXorInPlace(std::string_view key, std::string_view nonce, std::string& out) {
  for (std::size_t start = 0, block = 0; start < out.size(); start += kDigestBytes, ++block) {
    const std::string stream = Sha256Of({key, nonce, BigEndian64(block)});
    const std::size_t end = std::min(out.size(), start + kDigestBytes);
    for (std::size_t i = start; i < end; ++i) out[i] = static_cast<char>(out[i] ^ stream[i - start]);
  }
}

}  // namespace

TBackupKeys DeriveBackupKeys(std::string_view passphrase, std::string_view salt) {
  // Each round hashes previous digest | passphrase | salt: one buffer whose
  // first 32 bytes are overwritten with every new digest.
  std::string round_input = Sha256Of({kBackupEncryptionLabel, passphrase, salt});
  round_input.append(passphrase).append(salt);
  unsigned int length = 0;
  for (int round = 1; round <= kDerivationRounds; ++round) {
    if (EVP_Digest(round_input.data(), round_input.size(),
                   reinterpret_cast<unsigned char*>(round_input.data()), &length, EVP_sha256(),
                   nullptr) != 1) {
      throw std::runtime_error("SHA-256 failed.");
    }
  }
  TBackupKeys keys;
  keys.encryption = round_input.substr(0, kDigestBytes);
  keys.authentication = Sha256Of({kBackupAuthenticationLabel, keys.encryption, salt});
  return keys;
}

std::string KeystreamXor(std::string_view key, std::string_view nonce, std::string_view data) {
  std::string out(data);
  KeystreamXorInPlace(key, nonce, out);
  return out;
}

std::string ArchiveMac(std::string_view authentication_key, std::string_view salt,
                       std::string_view nonce, std::string_view ciphertext) {
  // Fed piece by piece, so the ciphertext is never copied.
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* context = mac ? EVP_MAC_CTX_new(mac) : nullptr;
  char digest_name[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
      OSSL_PARAM_construct_end()};
  unsigned char tag[EVP_MAX_MD_SIZE];
  std::size_t length = 0;
  bool ok = context != nullptr &&
            EVP_MAC_init(context, reinterpret_cast<const unsigned char*>(authentication_key.data()),
                         authentication_key.size(), params) == 1;
  for (const std::string_view piece :
       {std::string_view(kBackupEnvelopeMarker), salt, nonce, ciphertext}) {
    ok = ok && EVP_MAC_update(context, reinterpret_cast<const unsigned char*>(piece.data()),
                              piece.size()) == 1;
  }
  ok = ok && EVP_MAC_final(context, tag, &length, sizeof tag) == 1;
  EVP_MAC_CTX_free(context);
  EVP_MAC_free(mac);
  if (!ok) throw std::runtime_error("HMAC-SHA256 failed.");
  return BytesToHex(std::string_view(reinterpret_cast<const char*>(tag), length));
}

std::string SealBackup(std::string document, std::string_view passphrase) {
  const std::string salt = RandomBytes(kBackupSaltBytes);
  const std::string nonce = RandomBytes(kBackupNonceBytes);
  return SealBackupWith(std::move(document), passphrase, salt, nonce);
}

std::string SealBackupWith(std::string document, std::string_view passphrase,
                           std::string_view salt, std::string_view nonce) {
  const TBackupKeys keys = DeriveBackupKeys(passphrase, salt);
  std::string ciphertext = std::move(document);
  KeystreamXorInPlace(keys.encryption, nonce, ciphertext);
  const std::string tag = ArchiveMac(keys.authentication, salt, nonce, ciphertext);
  return std::string(kBackupEnvelopeMarker) + BytesToHex(salt) + "|" + BytesToHex(nonce) + "|" +
         tag + "|" + Base64Encode(ciphertext);
}

TOpenedBackup OpenBackup(std::string_view envelope, std::string_view passphrase) {
  const std::string_view text = TrimControls(envelope);
  const std::string_view marker = kBackupEnvelopeMarker;
  if (!text.starts_with(marker)) return Refused(kNotABackupMessage);

  const std::size_t first = text.find('|', marker.size());
  const std::size_t second = first == std::string_view::npos ? first : text.find('|', first + 1);
  const std::size_t third = second == std::string_view::npos ? second : text.find('|', second + 1);
  if (third == std::string_view::npos) return Refused(kIncompleteBackupMessage);

  const std::string_view salt_text = text.substr(marker.size(), first - marker.size());
  const std::string_view nonce_text = text.substr(first + 1, second - first - 1);
  const std::string_view tag_text = text.substr(second + 1, third - second - 1);
  const std::string_view base64_text = text.substr(third + 1);
  if (salt_text.size() != 2 * kBackupSaltBytes || nonce_text.size() != 2 * kBackupNonceBytes ||
      tag_text.size() != 2 * kDigestBytes) {
    return Refused(kDamagedBackupMessage);
  }

  const std::optional<std::string> salt = HexToBytes(salt_text);
  const std::optional<std::string> nonce = salt ? HexToBytes(nonce_text) : std::nullopt;
  std::optional<std::string> ciphertext = nonce ? Base64Decode(base64_text) : std::nullopt;
  if (!ciphertext) return Refused(kDamagedBackupMessage);

  const TBackupKeys keys = DeriveBackupKeys(passphrase, *salt);
  if (!DigestEquals(tag_text, ArchiveMac(keys.authentication, *salt, *nonce, *ciphertext))) {
    return Refused(kWrongPassphraseMessage);
  }
  TOpenedBackup opened;
  opened.ok = true;
  opened.document = std::move(*ciphertext);
  KeystreamXorInPlace(keys.encryption, *nonce, opened.document);
  return opened;
}

}  // namespace zalefi::uzalefi
