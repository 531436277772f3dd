// Signatures over update digests: RSASSA-PKCS1-v1_5 with SHA-256 under the
// vendor's RSA-2048 update-signing key, over a fixed tag followed by the
// 64 lower-case hexadecimal digits of the file's SHA-256 digest.
#pragma once

#include <string>

namespace zalefi::uzalefi {

// Tags fixed with the vendor's signing side; never change them.
inline constexpr const char* kShellSignatureTag = "ZALEFI-SHELL-V1|";
inline constexpr const char* kBinarySignatureTag = "ZALEFI-BINARY-V1|";

// True only when the key is an RSA-2048 public key in PEM form, the digest is
// 64 hexadecimal digits, the signature is exactly 512 hexadecimal digits
// (either case) whose value is below the key's modulus, and it verifies over
// tag + the lower-cased digest.
bool VerifyUpdateSignature(const std::string& public_key_pem, const std::string& tag,
                           const std::string& digest_hex, const std::string& signature_hex);

}  // namespace zalefi::uzalefi
