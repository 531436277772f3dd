/*
 * Encrypts texts for storage and decrypts them again under one key read from a file. ProtectSecret
 * gets the key from LoadOrCreateKey, lets Seal encrypt, and puts the prefix before the Base64
 * text; UnprotectSecret takes the same steps backwards, with ReadKey and Open. The key is not
 * cached, so each such call reads the file again and a replaced key file takes effect at once.
 * Failure shows differently on the two sides: storing gives nothing, reading gives an empty text.
 */
#include "uzalefi/core/secrets.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "uzalefi/core/bytes.h"
#include "uzalefi/core/outside_world.h"
#include "uzalefi/core/text_helpers.h"

namespace zalefi::uzalefi {
namespace {

// These lengths fix the stored layout, so changing one makes existing values unreadable. AES-256
// takes a 32-byte key, and 12 bytes is the nonce length OpenSSL assumes for GCM unless told
// otherwise.
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;

// Frees the context on every way out of Seal and Open, the early failures included.
struct TCipherDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using TCipher = std::unique_ptr<EVP_CIPHER_CTX, TCipherDeleter>;

std::string EnvText(const char* name) {
  // getenv gives null for an unset variable, and a std::string must not be built from null.
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

unsigned char* Writable(std::string& bytes) {
  return reinterpret_cast<unsigned char*>(bytes.data());
}
const unsigned char* Readable(std::string_view bytes) {
  return reinterpret_cast<const unsigned char*>(bytes.data());
}

// The key file holds exactly 32 bytes; anything else is not a key we made,
// and it is never overwritten (that would lose every stored secret).
std::optional<std::string> ReadKey(const std::string& path) {
  std::optional<std::string> key = ReadFileBytes(path);
  if (!key || key->size() != kKeyBytes) return std::nullopt;
  return key;
}

// Written under a private name and linked into place, so two processes that
// create the key at once end up sharing the first one.
std::optional<std::string> CreateKey(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  ::chmod(folder.c_str(), 0700);
  // The process id keeps two processes from writing the same temporary file.
  const std::string temporary = path + ".new_" + std::to_string(::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  const std::string key = RandomBytes(kKeyBytes);
  const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
                       ::fsync(fd) == 0;
  ::close(fd);
  // link fails when the target exists, whereas rename would replace it; this is what keeps the
  // first key in place.
  const bool linked = written && ::link(temporary.c_str(), path.c_str()) == 0;
  // Saved at once, because the close of the name below may change errno.
  const int link_error = errno;
  ::unlink(temporary.c_str());
  // A key lost to a power cut would leave every stored secret unreadable.
  if (linked && SyncFolderOf(path)) return key;
  if (linked) return std::nullopt;
  // Another process was first: its key is the one on disk, so the key made here is dropped and
  // that one is read.
  if (written && link_error == EEXIST) return ReadKey(path);
  return std::nullopt;
}

std::optional<std::string> LoadOrCreateKey() {
  const std::string path = SecretKeyPath();
  if (auto key = ReadKey(path)) return key;
  std::error_code ec;
  // A file that is there but cannot be read as a key stops here, so creation is tried only when
  // the path is free.
  if (std::filesystem::exists(path, ec)) return std::nullopt;
  return CreateKey(path);
}

std::optional<std::string> Seal(const std::string& key, std::string_view plain) {
  // A fresh nonce for each call is essential: GCM loses its protection when a nonce repeats under
  // the same key.
  const std::string nonce = RandomBytes(kNonceBytes);
  TCipher ctx(EVP_CIPHER_CTX_new());
  // GCM adds no padding, so the ciphertext is as long as the plain text. Three bytes of text give
  // 12 + 3 + 16 = 31 bytes in all.
  std::string cipher(plain.size(), '\0');
  std::string tag(kTagBytes, '\0');
  int length = 0;
  int final_length = 0;
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, Readable(key),
                         Readable(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), Writable(cipher), &length, Readable(plain),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), Writable(cipher) + length, &final_length) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                          tag.data()) != 1) {
    return std::nullopt;
  }
  return nonce + cipher + tag;
}

std::optional<std::string> Open(const std::string& key, const std::string& sealed) {
  // Without this test the subtraction below would wrap around. A length of exactly 28 is valid and
  // means an empty text.
  if (sealed.size() < kNonceBytes + kTagBytes) return std::nullopt;
  const std::string nonce = sealed.substr(0, kNonceBytes);
  const std::string cipher = sealed.substr(kNonceBytes, sealed.size() - kNonceBytes - kTagBytes);
  std::string tag = sealed.substr(sealed.size() - kTagBytes);
  TCipher ctx(EVP_CIPHER_CTX_new());
  std::string plain(cipher.size(), '\0');
  int length = 0;
  int final_length = 0;
  // The tag has to be set before the final step, which checks it. Until that step succeeds the
  // decrypted bytes are unverified, so they are returned only after it.
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, Readable(key),
                         Readable(nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), Writable(plain), &length, Readable(cipher),
                        static_cast<int>(cipher.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes),
                          tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), Writable(plain) + length, &final_length) != 1) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace

std::string SecretKeyPath() {
  // A relative XDG_CONFIG_HOME is invalid by its own rules and is ignored.
  std::string config = EnvText("XDG_CONFIG_HOME");
  // An unset variable reads as an empty text and takes this branch as well.
  if (!config.starts_with("/")) config = EnvText("HOME") + "/.config";
  return config + "/zalefi-wash/secret.key";
}

bool IsProtectedSecret(std::string_view stored) {
  return stored.starts_with(kProtectedSecretPrefix);
}

std::optional<std::string> ProtectSecret(std::string_view plain) {
  // An empty secret needs no key, so this neither reads nor creates the key file.
  if (plain.empty()) return std::string();
  const std::optional<std::string> key = LoadOrCreateKey();
  if (!key) return std::nullopt;
  const std::optional<std::string> sealed = Seal(*key, plain);
  if (!sealed) return std::nullopt;
  return kProtectedSecretPrefix + Base64Encode(*sealed);
}

// Takes off one layer only: a value protected twice comes back still carrying the prefix.
std::string UnprotectSecret(std::string_view stored) {
  if (!IsProtectedSecret(stored)) return std::string(stored);
  const std::optional<std::string> sealed =
      Base64Decode(stored.substr(std::string_view(kProtectedSecretPrefix).size()));
  if (!sealed) return std::string();
  // Reading does not create a key, since a new one could not open a value sealed under another.
  const std::optional<std::string> key = ReadKey(SecretKeyPath());
  if (!key) return std::string();
  return Open(*key, *sealed).value_or(std::string());
}

}  // namespace zalefi::uzalefi
