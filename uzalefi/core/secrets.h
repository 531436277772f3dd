// Secrets at rest: provider keys, payment secrets, the sync password and the
// backup passphrase are stored as "zlfenc1:" + Base64(nonce | ciphertext | tag),
// AES-256-GCM under a per-user random key kept outside the application folder
// ($XDG_CONFIG_HOME/zalefi-wash/secret.key, else ~/.config/zalefi-wash/secret.key,
// mode 0600 in a folder of mode 0700, created on first need).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zalefi::uzalefi {

inline constexpr const char* kProtectedSecretPrefix = "zlfenc1:";

// Where the key lives for the current environment.
std::string SecretKeyPath();

// The stored form of a secret; "" stays "". Nothing when the key cannot be
// read or created (the caller must then refuse to store the secret).
std::optional<std::string> ProtectSecret(std::string_view plain);

// The secret behind a stored value. A value without the prefix is a plain
// secret from an older store and is returned as it is; a protected value that
// cannot be opened (another key, a changed byte) gives "".
std::string UnprotectSecret(std::string_view stored);

bool IsProtectedSecret(std::string_view stored);

}  // namespace zalefi::uzalefi
