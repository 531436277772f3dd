// The backup archive: a JSON document of the data folder's record files,
// sealed under the owner's passphrase into one line of text,
// "ZLFBKP1|salt|nonce|tag|ciphertext". The format never changes: archives
// written by any version must open in every later one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zalefi::uzalefi {

inline constexpr const char* kBackupDocumentMagic = "ZALEFI_BACKUP_ARCHIVE_V1";
inline constexpr const char* kBackupEnvelopeMarker = "ZLFBKP1|";
inline constexpr const char* kBackupFileExtension = ".zlfbkp";

// Part of the key derivation of every archive ever sealed; never change them.
inline constexpr std::string_view kBackupEncryptionLabel = "ZLFBKP-ENC|";
inline constexpr std::string_view kBackupAuthenticationLabel = "ZLFBKP-MAC|";

inline constexpr std::size_t kBackupSaltBytes = 16;
inline constexpr std::size_t kBackupNonceBytes = 16;

inline constexpr const char* kNotABackupMessage = "This file is not a valid Zalefi backup copy.";
inline constexpr const char* kIncompleteBackupMessage = "This backup file appears incomplete.";
inline constexpr const char* kDamagedBackupMessage =
    "This backup file appears damaged or incomplete.";
inline constexpr const char* kWrongPassphraseMessage =
    "Incorrect backup password or damaged backup file.";

struct TBackupKeys {
  std::string encryption;      // 32 bytes
  std::string authentication;  // 32 bytes
};

// 4097 chained SHA-256 rounds over the passphrase and salt for the encryption
// key; the authentication key is derived from it.
TBackupKeys DeriveBackupKeys(std::string_view passphrase, std::string_view salt);

// XOR with SHA-256(key | nonce | block counter as 8 bytes big-endian) per
// 32-byte block; encrypts and decrypts alike.
std::string KeystreamXor(std::string_view key, std::string_view nonce, std::string_view data);

// HMAC-SHA256 over "ZLFBKP1|" | salt | nonce | ciphertext, as 64 hex digits.
std::string ArchiveMac(std::string_view authentication_key, std::string_view salt,
                       std::string_view nonce, std::string_view ciphertext);

// The envelope of the document under the passphrase, with fresh random salt
// and nonce.
// The document is taken by value and encrypted in place, so a large archive
// is not held twice.
std::string SealBackup(std::string document, std::string_view passphrase);
// The same with a given salt and nonce (16 bytes each).
std::string SealBackupWith(std::string document, std::string_view passphrase,
                           std::string_view salt, std::string_view nonce);

// The same for a document handed over in pieces (their concatenation is the
// document): each piece is released once sealed, so a large archive is never
// held beside the whole document.
// The envelope is also handed to `sink`, when given, while it is being made.
class IEnvelopeSink;
std::string SealBackupPieces(std::vector<std::string> pieces, std::string_view passphrase,
                             IEnvelopeSink* sink = nullptr);
std::string SealBackupPiecesWith(std::vector<std::string> pieces, std::string_view passphrase,
                                 std::string_view salt, std::string_view nonce,
                                 IEnvelopeSink* sink = nullptr);

// Receives an envelope while it is sealed, so that it can be written out
// meanwhile: every new stretch of text in order, then the tag, which is known
// only at the end, over the placeholder at its offset. The texts are views
// into the envelope being made and stay valid until Close returns; the seal
// calls Close before it returns, whether it succeeds or throws.
class IEnvelopeSink {
 public:
  virtual ~IEnvelopeSink() = default;
  virtual void Append(std::string_view text) = 0;
  virtual void Overwrite(std::size_t offset, std::string_view text) = 0;
  // Returns once every text handed over has been dealt with.
  virtual void Close() = 0;
};

// The sealing of one archive whose document is made while it is sealed.
// Pieces are added in document order; a piece may be encrypted ahead of its
// turn, on any thread, from its place in the document, and added encrypted
// later. The document's exact length is given first, so that the envelope is
// laid out once and can be handed to the sink while it grows.
class TBackupSealer {
 public:
  TBackupSealer(std::string_view passphrase, std::size_t document_bytes, IEnvelopeSink* sink);
  // With a given salt and nonce (16 bytes each).
  TBackupSealer(std::string_view passphrase, std::string_view salt, std::string_view nonce,
                std::size_t document_bytes, IEnvelopeSink* sink);
  ~TBackupSealer();
  TBackupSealer(const TBackupSealer&) = delete;
  TBackupSealer& operator=(const TBackupSealer&) = delete;

  // Bytes of the document added so far.
  std::uint64_t Position() const;
  // Encrypts, on the calling thread, a piece that will be added at
  // `position`; safe on any thread, beside Add and other Encrypt calls.
  void Encrypt(std::uint64_t position, std::string& piece) const;
  void Add(std::string piece);
  void AddEncrypted(std::string piece);
  // The envelope; std::logic_error when the pieces do not add up to the
  // announced length.
  std::string Finish();

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

struct TOpenedBackup {
  bool ok = false;
  std::string document;
  std::string error;  // one of the messages above when not ok
};

// Checks the envelope field by field and verifies the tag before anything is
// decrypted; a wrong passphrase and altered bytes give the same message.
TOpenedBackup OpenBackup(std::string_view envelope, std::string_view passphrase);
// The same, taking the envelope's memory for the document.
TOpenedBackup OpenBackupInPlace(std::string envelope, std::string_view passphrase);

// The keys of an archive from the passphrase and its salt. The derivation is
// slow by design; a caller that opens many archives of one salt (the fuzz
// target) may hand in one that remembers its answers.
using TBackupKeyDerivation =
    std::function<TBackupKeys(std::string_view passphrase, std::string_view salt)>;
TOpenedBackup OpenBackupInPlace(std::string envelope, std::string_view passphrase,
                                const TBackupKeyDerivation& derive_keys);

}  // namespace zalefi::uzalefi
