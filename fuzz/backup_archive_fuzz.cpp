// Backup archives as an upload or the remote vault hands them over: the
// envelope, then the decrypted document as the restore reads it (entries,
// their names and their Base64 left in the text). The first byte picks how
// the rest is used:
//   0  an envelope, opened as it is;
//   1  an envelope whose tag is first made right for its salt, nonce and
//      ciphertext under the fuzz passphrase, so that altered ciphertexts and
//      Base64 forms get past the tag;
//   2  a document, sealed under the fuzz passphrase, that must open again
//      byte for byte.
// Every archive sealed under "fixture pass" (the test fixture's passphrase)
// with the fixture's salt opens without the slow key derivation.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "uzalefi/core/bytes.h"
#include "uzalefi/safety/backup_archive.h"
#include "uzalefi/safety/backup_document.h"

namespace {

using namespace zalefi::uzalefi;

constexpr std::string_view kPassphrase = "fixture pass";

// The derivation takes a millisecond by design; the keys of salts already
// seen are remembered (up to a bound, as mutated salts are endless).
TBackupKeys RememberedKeys(std::string_view passphrase, std::string_view salt) {
  static std::map<std::string, TBackupKeys> known;
  const std::string key = std::string(passphrase) + '|' + std::string(salt);
  if (const auto found = known.find(key); found != known.end()) return found->second;
  TBackupKeys keys = DeriveBackupKeys(passphrase, salt);
  if (known.size() < 256) known.emplace(key, keys);
  return keys;
}

TOpenedBackup Open(std::string envelope) {
  return OpenBackupInPlace(std::move(envelope), kPassphrase, RememberedKeys);
}

// The envelope with the tag its other fields call for, when it has the shape
// of one; nothing otherwise.
std::optional<std::string> Retagged(const std::string& envelope) {
  const std::string marker = kBackupEnvelopeMarker;
  if (envelope.rfind(marker, 0) != 0) return std::nullopt;
  const std::size_t first = envelope.find('|', marker.size());
  const std::size_t second = envelope.find('|', first == std::string::npos ? first : first + 1);
  const std::size_t third = envelope.find('|', second == std::string::npos ? second : second + 1);
  if (third == std::string::npos) return std::nullopt;
  const auto salt = HexToBytes(std::string_view(envelope).substr(marker.size(), first - marker.size()));
  const auto nonce = HexToBytes(std::string_view(envelope).substr(first + 1, second - first - 1));
  std::string ciphertext = envelope;
  if (!salt || !nonce || !Base64DecodeInPlace(ciphertext, third + 1)) return std::nullopt;
  const TBackupKeys keys = RememberedKeys(kPassphrase, *salt);
  return envelope.substr(0, second + 1) + ArchiveMac(keys.authentication, *salt, *nonce, ciphertext) +
         envelope.substr(third);
}

// The salt and nonce of tests/data/backup_fixture.zlfbkp.
std::string Sealed(const std::string& document) {
  static const std::string salt = *HexToBytes("6a573f61fc911a291376dc7fb00dc6ca");
  static const std::string nonce = *HexToBytes("86cfbba48623c42c350461ff4d0e5c32");
  const TBackupKeys keys = RememberedKeys(kPassphrase, salt);
  const std::string ciphertext = KeystreamXor(keys.encryption, nonce, document);
  return std::string(kBackupEnvelopeMarker) + BytesToHex(salt) + "|" + BytesToHex(nonce) + "|" +
         ArchiveMac(keys.authentication, salt, nonce, ciphertext) + "|" + Base64Encode(ciphertext);
}

// The document read the way the restore reads it must agree with the same
// text read by the plain JSON parser, entry by entry.
void CheckDocument(const std::string& text) {
  const TBackupDocument document(text);
  const TJson plain = TJson::parse(text, nullptr, false);
  if (plain.is_discarded()) return;
  const TJson& read = document.Json();
  if (read.is_discarded() || read.type() != plain.type()) __builtin_trap();
  if (!plain.is_object() || !plain.contains("files") || !plain["files"].is_array()) return;
  const TJson& files = read.at("files");
  if (!files.is_array() || files.size() != plain["files"].size()) __builtin_trap();
  for (std::size_t i = 0; i < files.size(); ++i) {
    const TJson& entry = files[i];
    const TJson& plain_entry = plain["files"][i];
    if (!plain_entry.is_object()) continue;
    if (entry.value("name", TJson()) != plain_entry.value("name", TJson())) __builtin_trap();
    const TJson data = plain_entry.value("dataBase64", TJson());
    const std::string expected = data.is_string() ? data.get<std::string>() : std::string();
    if (document.DataOf(entry) != expected) __builtin_trap();
    Base64Decode(document.DataOf(entry));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  TOpenedBackup opened;
  switch (data[0] % 3) {
    case 0:
      opened = Open(rest);
      break;
    case 1: {
      const std::optional<std::string> envelope = Retagged(rest);
      if (!envelope) return 0;
      opened = Open(*envelope);
      break;
    }
    default:
      opened = Open(Sealed(rest));
      if (!opened.ok || opened.document != rest) __builtin_trap();
      break;
  }
  if (opened.ok) CheckDocument(opened.document);
  return 0;
}
