/*
 * Checks one RSA signature over a tagged digest with OpenSSL. VerifyUpdateSignature tests the
 * shape of the inputs first, then loads the key, compares the signature's value with the modulus
 * and only then runs the verification; a failure at any step gives false. The free functors let
 * each early return release what OpenSSL allocated.
 */
#include "uzalefi/updates/update_signature.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <optional>

#include "uzalefi/core/bytes.h"
#include "uzalefi/core/text_helpers.h"

namespace zalefi::uzalefi {
namespace {

constexpr int kKeyBits = 2048;
// 2048 bits are 256 bytes, written as two digits each: 512.
constexpr std::size_t kSignatureHexDigits = 512;

struct TFreeKey {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct TFreeBio {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct TFreeBn {
  void operator()(BIGNUM* bn) const { BN_free(bn); }
};
struct TFreeMdCtx {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

std::unique_ptr<EVP_PKEY, TFreeKey> ReadRsaKey(const std::string& pem) {
  // The BIO reads the caller's buffer without copying it, so pem has to outlive bio.
  std::unique_ptr<BIO, TFreeBio> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  std::unique_ptr<EVP_PKEY, TFreeKey> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA ||
      EVP_PKEY_get_bits(key.get()) != kKeyBits) {
    return nullptr;
  }
  return key;
}

bool BelowModulus(EVP_PKEY* key, const std::string& signature) {
  BIGNUM* raw_modulus = nullptr;
  // Starting from null, the call allocates the number, which the smart pointer below then owns.
  if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &raw_modulus) != 1) return false;
  std::unique_ptr<BIGNUM, TFreeBn> modulus(raw_modulus);
  std::unique_ptr<BIGNUM, TFreeBn> value(
      BN_bin2bn(reinterpret_cast<const unsigned char*>(signature.data()),
                static_cast<int>(signature.size()), nullptr));
  return value && BN_cmp(value.get(), modulus.get()) < 0;
}

bool IsDigestHex(const std::string& digest) {
  return digest.size() == 64 && HexToBytes(digest).has_value();
}

}  // namespace

bool VerifyUpdateSignature(const std::string& public_key_pem, const std::string& tag,
                           const std::string& digest_hex, const std::string& signature_hex) {
  // The signed message holds the digest as text, so "AB" and "ab" would be different messages;
  // lower case is the signed form.
  const std::string digest = ToLowerAscii(Trim(digest_hex));
  const std::string signature_text = Trim(signature_hex);
  if (!IsDigestHex(digest) || signature_text.size() != kSignatureHexDigits) return false;
  const std::optional<std::string> signature = HexToBytes(signature_text);
  if (!signature) return false;
  const auto key = ReadRsaKey(public_key_pem);
  if (!key || !BelowModulus(key.get(), *signature)) return false;

  std::unique_ptr<EVP_MD_CTX, TFreeMdCtx> ctx(EVP_MD_CTX_new());
  // Belongs to ctx once set, so it is not freed here.
  EVP_PKEY_CTX* pctx = nullptr;
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1) {
    return false;
  }
  const std::string message = tag + digest;
  // Compared with 1 because OpenSSL can return a negative value on errors, which would read as
  // true.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                          signature->size(),
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

}  // namespace zalefi::uzalefi
