#include "uzalefi/safety/backup_archive.h"

#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/params.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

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

// The keystream of one archive, applied piece by piece: block n is
// SHA-256(key | nonce | n as 8 bytes big-endian), whatever the piece sizes.
class TKeystream {
 public:
  TKeystream(std::string_view key, std::string_view nonce)
      : digest_(EVP_MD_fetch(nullptr, "SHA256", nullptr)), context_(EVP_MD_CTX_new()) {
    if (digest_ == nullptr || context_ == nullptr) throw std::runtime_error("SHA-256 failed.");
    // key | nonce | counter in one buffer; only the counter changes per block.
    input_.assign(key).append(nonce).append(8, '\0');
  }
  ~TKeystream() {
    EVP_MD_CTX_free(context_);
    EVP_MD_free(digest_);
  }
  TKeystream(const TKeystream&) = delete;
  TKeystream& operator=(const TKeystream&) = delete;

  void XorInPlace(std::string& data) {
    for (char& c : data) {
      if (used_ == kDigestBytes) NextBlock();
      c = static_cast<char>(c ^ block_[used_++]);
    }
  }

 private:
  void NextBlock() {
    std::uint64_t counter = counter_++;
    for (std::size_t i = input_.size(); i-- > input_.size() - 8;) {
      input_[i] = static_cast<char>(counter & 0xFF);
      counter >>= 8;
    }
    unsigned int length = 0;
    if (EVP_DigestInit_ex2(context_, digest_, nullptr) != 1 ||
        EVP_DigestUpdate(context_, input_.data(), input_.size()) != 1 ||
        EVP_DigestFinal_ex(context_, block_, &length) != 1) {
      throw std::runtime_error("SHA-256 failed.");
    }
    used_ = 0;
  }

  EVP_MD* digest_;
  EVP_MD_CTX* context_;
  std::string input_;
  std::uint64_t counter_ = 0;
  unsigned char block_[EVP_MAX_MD_SIZE] = {};
  std::size_t used_ = kDigestBytes;
};

// HMAC-SHA256 fed piece by piece.
class TArchiveMac {
 public:
  explicit TArchiveMac(std::string_view key) {
    mac_ = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    context_ = mac_ ? EVP_MAC_CTX_new(mac_) : nullptr;
    char digest_name[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
        OSSL_PARAM_construct_end()};
    ok_ = context_ != nullptr &&
          EVP_MAC_init(context_, reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                       params) == 1;
  }
  ~TArchiveMac() {
    EVP_MAC_CTX_free(context_);
    EVP_MAC_free(mac_);
  }
  TArchiveMac(const TArchiveMac&) = delete;
  TArchiveMac& operator=(const TArchiveMac&) = delete;

  void Update(std::string_view piece) {
    ok_ = ok_ && EVP_MAC_update(context_, reinterpret_cast<const unsigned char*>(piece.data()),
                                piece.size()) == 1;
  }
  std::string HexTag() {
    unsigned char tag[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    ok_ = ok_ && EVP_MAC_final(context_, tag, &length, sizeof tag) == 1;
    if (!ok_) throw std::runtime_error("HMAC-SHA256 failed.");
    return BytesToHex(std::string_view(reinterpret_cast<const char*>(tag), length));
  }

 private:
  EVP_MAC* mac_ = nullptr;
  EVP_MAC_CTX* context_ = nullptr;
  bool ok_ = false;
};

// Base64 of bytes that arrive in pieces of any size, appended to `out`: whole
// groups of three go out at once, up to two bytes wait for the next piece.
class TBase64Appender {
 public:
  explicit TBase64Appender(std::string& out) : out_(out) {}

  void Append(std::string_view bytes) {
    while (!pending_.empty() && pending_.size() < 3 && !bytes.empty()) {
      pending_.push_back(bytes.front());
      bytes.remove_prefix(1);
    }
    if (!pending_.empty()) {
      if (pending_.size() < 3) return;  // the piece was used up topping the group
      out_ += Base64Encode(pending_);
      pending_.clear();
    }
    const std::size_t whole = bytes.size() / 3 * 3;
    AppendEncoded(bytes.substr(0, whole));
    pending_.assign(bytes.substr(whole));
  }
  void Finish() {
    out_ += Base64Encode(pending_);
    pending_.clear();
  }

 private:
  void AppendEncoded(std::string_view bytes) {
    if (bytes.empty()) return;
    const std::size_t at = out_.size();
    out_.resize(at + bytes.size() / 3 * 4);
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out_.data() + at),
                    reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
  }

  std::string& out_;
  std::string pending_;
};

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
  TKeystream(key, nonce).XorInPlace(out);
  return out;
}

std::string ArchiveMac(std::string_view authentication_key, std::string_view salt,
                       std::string_view nonce, std::string_view ciphertext) {
  TArchiveMac mac(authentication_key);
  for (const std::string_view piece :
       {std::string_view(kBackupEnvelopeMarker), salt, nonce, ciphertext}) {
    mac.Update(piece);
  }
  return mac.HexTag();
}

std::string SealBackup(std::string document, std::string_view passphrase) {
  std::vector<std::string> pieces;
  pieces.push_back(std::move(document));
  return SealBackupPieces(std::move(pieces), passphrase);
}

std::string SealBackupWith(std::string document, std::string_view passphrase,
                           std::string_view salt, std::string_view nonce) {
  std::vector<std::string> pieces;
  pieces.push_back(std::move(document));
  return SealBackupPiecesWith(std::move(pieces), passphrase, salt, nonce);
}

std::string SealBackupPieces(std::vector<std::string> pieces, std::string_view passphrase) {
  const std::string salt = RandomBytes(kBackupSaltBytes);
  const std::string nonce = RandomBytes(kBackupNonceBytes);
  return SealBackupPiecesWith(std::move(pieces), passphrase, salt, nonce);
}

std::string SealBackupPiecesWith(std::vector<std::string> pieces, std::string_view passphrase,
                                 std::string_view salt, std::string_view nonce) {
  const TBackupKeys keys = DeriveBackupKeys(passphrase, salt);
  std::size_t document_bytes = 0;
  for (const std::string& piece : pieces) document_bytes += piece.size();

  // The tag comes before the ciphertext but is known only after it: its
  // fixed-width place is kept and filled in at the end.
  std::string envelope = std::string(kBackupEnvelopeMarker) + BytesToHex(salt) + "|" +
                         BytesToHex(nonce) + "|";
  const std::size_t tag_at = envelope.size();
  envelope.append(2 * kDigestBytes, '0').append("|");
  envelope.reserve(envelope.size() + 4 * ((document_bytes + 2) / 3));

  TKeystream keystream(keys.encryption, nonce);
  TArchiveMac mac(keys.authentication);
  for (const std::string_view piece : {std::string_view(kBackupEnvelopeMarker), salt, nonce}) {
    mac.Update(piece);
  }
  TBase64Appender base64(envelope);
  for (std::string& piece : pieces) {
    keystream.XorInPlace(piece);
    mac.Update(piece);
    base64.Append(piece);
    std::string().swap(piece);  // sealed: its memory goes back now, not at the end
  }
  base64.Finish();
  envelope.replace(tag_at, 2 * kDigestBytes, mac.HexTag());
  return envelope;
}

TOpenedBackup OpenBackup(std::string_view envelope, std::string_view passphrase) {
  return OpenBackupInPlace(std::string(envelope), passphrase);
}

TOpenedBackup OpenBackupInPlace(std::string envelope, std::string_view passphrase) {
  const std::string_view text = TrimControls(envelope);
  const std::string_view marker = kBackupEnvelopeMarker;
  if (!text.starts_with(marker)) return Refused(kNotABackupMessage);

  const std::size_t first = text.find('|', marker.size());
  const std::size_t second = first == std::string_view::npos ? first : text.find('|', first + 1);
  const std::size_t third = second == std::string_view::npos ? second : text.find('|', second + 1);
  if (third == std::string_view::npos) return Refused(kIncompleteBackupMessage);

  const std::string_view salt_text = text.substr(marker.size(), first - marker.size());
  const std::string_view nonce_text = text.substr(first + 1, second - first - 1);
  const std::string tag_text(text.substr(second + 1, third - second - 1));
  if (salt_text.size() != 2 * kBackupSaltBytes || nonce_text.size() != 2 * kBackupNonceBytes ||
      tag_text.size() != 2 * kDigestBytes) {
    return Refused(kDamagedBackupMessage);
  }
  const std::optional<std::string> salt = HexToBytes(salt_text);
  const std::optional<std::string> nonce = salt ? HexToBytes(nonce_text) : std::nullopt;
  if (!nonce) return Refused(kDamagedBackupMessage);

  // The envelope becomes the ciphertext: the archive is never held twice.
  // Blanks and controls after the text are skipped by the decoding.
  const std::size_t base64_at = static_cast<std::size_t>(text.data() - envelope.data()) + third + 1;
  std::string ciphertext = std::move(envelope);
  if (!Base64DecodeInPlace(ciphertext, base64_at)) return Refused(kDamagedBackupMessage);

  const TBackupKeys keys = DeriveBackupKeys(passphrase, *salt);
  if (!DigestEquals(tag_text, ArchiveMac(keys.authentication, *salt, *nonce, ciphertext))) {
    return Refused(kWrongPassphraseMessage);
  }
  TOpenedBackup opened;
  opened.ok = true;
  opened.document = std::move(ciphertext);
  TKeystream(keys.encryption, *nonce).XorInPlace(opened.document);
  return opened;
}

}  // namespace zalefi::uzalefi
