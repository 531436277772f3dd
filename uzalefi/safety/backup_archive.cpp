#include "uzalefi/safety/backup_archive.h"

#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "uzalefi/core/bytes.h"
#include "uzalefi/core/in_order_worker.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/safety/backup_keystream.h"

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

// Threads that share the keystream of a large piece: every core the machine
// has, up to four, so a backup never takes over a large workstation.
unsigned KeystreamThreads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

// Pieces smaller than this are not worth a thread.
constexpr std::size_t kThreadedPieceBytes = 256 << 10;

// XORs the keystream into data that sits at `position` of the stream, on
// several threads when it is large.
void ApplyKeystream(const TKeystreamGenerator& generator, std::uint64_t position,
                    std::string& data) {
  const unsigned threads = data.size() >= kThreadedPieceBytes ? KeystreamThreads() : 1;
  XorKeystreamParallel(generator, position, data.data(), data.size(), threads);
}

// Closes the sink on every way out of the seal, before the envelope it reads
// from is gone.
class TSinkCloser {
 public:
  explicit TSinkCloser(IEnvelopeSink* sink) : sink_(sink) {}
  ~TSinkCloser() { Close(); }
  TSinkCloser(const TSinkCloser&) = delete;
  TSinkCloser& operator=(const TSinkCloser&) = delete;
  void Close() {
    if (sink_ != nullptr) sink_->Close();
    sink_ = nullptr;
  }

 private:
  IEnvelopeSink* sink_;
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
  // first 32 bytes are overwritten with every new digest. One digest context
  // serves every round: a one-shot digest per round would look the algorithm
  // up and allocate a context 4096 times, several times the hashing itself.
  std::string round_input = Sha256Of({kBackupEncryptionLabel, passphrase, salt});
  round_input.append(passphrase).append(salt);
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        &EVP_MD_CTX_free);
  const EVP_MD* sha256 = EVP_sha256();
  auto* digest = reinterpret_cast<unsigned char*>(round_input.data());
  unsigned int length = 0;
  for (int round = 1; round <= kDerivationRounds; ++round) {
    if (!context || EVP_DigestInit_ex(context.get(), sha256, nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), round_input.data(), round_input.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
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
  ApplyKeystream(TKeystreamGenerator(key, nonce), 0, out);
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

std::string SealBackupPieces(std::vector<std::string> pieces, std::string_view passphrase,
                             IEnvelopeSink* sink) {
  const std::string salt = RandomBytes(kBackupSaltBytes);
  const std::string nonce = RandomBytes(kBackupNonceBytes);
  return SealBackupPiecesWith(std::move(pieces), passphrase, salt, nonce, sink);
}

std::string SealBackupPiecesWith(std::vector<std::string> pieces, std::string_view passphrase,
                                 std::string_view salt, std::string_view nonce,
                                 IEnvelopeSink* sink) {
  std::size_t document_bytes = 0;
  for (const std::string& piece : pieces) document_bytes += piece.size();
  TBackupSealer sealer(passphrase, salt, nonce, document_bytes, sink);
  for (std::string& piece : pieces) sealer.Add(std::move(piece));
  return sealer.Finish();
}

struct TBackupSealer::TState {
  TState(const TBackupKeys& keys, std::string_view nonce, IEnvelopeSink* sink)
      : generator(keys.encryption, nonce), mac(keys.authentication), base64(envelope), closer(sink), sink(sink) {}

  TKeystreamGenerator generator;
  TArchiveMac mac;
  // Feeds the tag with large pieces on a thread of its own, in order, while
  // the envelope's Base64 is made; each piece is let go once it is in the tag.
  TInOrderWorker tag_feeder;
  std::string envelope;
  TBase64Appender base64;
  TSinkCloser closer;
  IEnvelopeSink* sink;
  std::size_t tag_at = 0;
  std::size_t document_bytes = 0;
  std::uint64_t position = 0;
  std::size_t sent = 0;
  const char* envelope_memory = nullptr;
};

TBackupSealer::TBackupSealer(std::string_view passphrase, std::size_t document_bytes,
                             IEnvelopeSink* sink)
    : TBackupSealer(passphrase, RandomBytes(kBackupSaltBytes), RandomBytes(kBackupNonceBytes),
                    document_bytes, sink) {}

TBackupSealer::TBackupSealer(std::string_view passphrase, std::string_view salt,
                             std::string_view nonce, std::size_t document_bytes,
                             IEnvelopeSink* sink) {
  const TBackupKeys keys = DeriveBackupKeys(passphrase, salt);
  state_ = std::make_unique<TState>(keys, nonce, sink);
  TState& s = *state_;
  s.document_bytes = document_bytes;
  // The tag comes before the ciphertext but is known only after it: its
  // fixed-width place is kept and filled in at the end.
  s.envelope = std::string(kBackupEnvelopeMarker) + BytesToHex(salt) + "|" + BytesToHex(nonce) + "|";
  s.tag_at = s.envelope.size();
  s.envelope.append(2 * kDigestBytes, '0').append("|");
  // The sink reads the envelope's memory while it grows, so it must never
  // move: its whole size is reserved now.
  s.envelope.reserve(s.envelope.size() + 4 * ((document_bytes + 2) / 3));
  s.envelope_memory = s.envelope.data();
  for (const std::string_view piece : {std::string_view(kBackupEnvelopeMarker), salt, nonce}) {
    s.mac.Update(piece);
  }
}

TBackupSealer::~TBackupSealer() = default;

std::uint64_t TBackupSealer::Position() const { return state_->position; }

void TBackupSealer::Encrypt(std::uint64_t position, std::string& piece) const {
  state_->generator.XorAt(position, piece.data(), piece.size());
}

void TBackupSealer::Add(std::string piece) {
  ApplyKeystream(state_->generator, state_->position, piece);
  AddEncrypted(std::move(piece));
}

void TBackupSealer::AddEncrypted(std::string piece) {
  TState& s = *state_;
  if (piece.size() > s.document_bytes - s.position) {
    throw std::logic_error("The document is longer than announced.");
  }
  s.position += piece.size();
  // The tag and the Base64 text both only read the ciphertext: a large piece
  // goes into the tag on the feeder's thread meanwhile.
  std::shared_ptr<const std::string> shared;
  if (piece.size() >= kThreadedPieceBytes) {
    shared = std::make_shared<const std::string>(std::move(piece));
    s.tag_feeder.Push([&mac = s.mac, shared] { mac.Update(*shared); });
  } else {
    s.tag_feeder.Drain();
    s.mac.Update(piece);
  }
  s.base64.Append(shared ? std::string_view(*shared) : std::string_view(piece));
  if (s.sink != nullptr) {
    s.sink->Append(std::string_view(s.envelope).substr(s.sent));
    s.sent = s.envelope.size();
  }
}

std::string TBackupSealer::Finish() {
  TState& s = *state_;
  if (s.position != s.document_bytes) {
    throw std::logic_error("The document is shorter than announced.");
  }
  s.base64.Finish();
  s.tag_feeder.Drain();
  if (s.envelope.data() != s.envelope_memory) {
    throw std::logic_error("The envelope moved while written.");
  }
  if (s.sink != nullptr) s.sink->Append(std::string_view(s.envelope).substr(s.sent));
  const std::string tag = s.mac.HexTag();
  s.envelope.replace(s.tag_at, tag.size(), tag);
  if (s.sink != nullptr) {
    s.sink->Overwrite(s.tag_at, std::string_view(s.envelope).substr(s.tag_at, tag.size()));
  }
  s.closer.Close();
  return std::move(s.envelope);
}

TOpenedBackup OpenBackup(std::string_view envelope, std::string_view passphrase) {
  return OpenBackupInPlace(std::string(envelope), passphrase);
}

TOpenedBackup OpenBackupInPlace(std::string envelope, std::string_view passphrase) {
  return OpenBackupInPlace(std::move(envelope), passphrase, DeriveBackupKeys);
}

TOpenedBackup OpenBackupInPlace(std::string envelope, std::string_view passphrase,
                                const TBackupKeyDerivation& derive_keys) {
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

  const TBackupKeys keys = derive_keys(passphrase, *salt);
  if (!DigestEquals(tag_text, ArchiveMac(keys.authentication, *salt, *nonce, ciphertext))) {
    return Refused(kWrongPassphraseMessage);
  }
  TOpenedBackup opened;
  opened.ok = true;
  opened.document = std::move(ciphertext);
  ApplyKeystream(TKeystreamGenerator(keys.encryption, *nonce), 0, opened.document);
  return opened;
}

}  // namespace zalefi::uzalefi
