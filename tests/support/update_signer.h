// A throw-away RSA-2048 key pair for tests of signed updates: the public key
// as PEM (what the deployment file carries) and signatures in the form the
// vendor's signing side produces (512 hexadecimal digits). Made once per test
// run in memory; never written anywhere.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <stdexcept>
#include <string>

#include "uzalefi/core/bytes.h"

namespace zalefi::testing {

class TUpdateSigner {
 public:
  static const TUpdateSigner& Shared() {
    static const TUpdateSigner signer;
    return signer;
  }
  ~TUpdateSigner() { EVP_PKEY_free(key_); }
  TUpdateSigner(const TUpdateSigner&) = delete;
  TUpdateSigner& operator=(const TUpdateSigner&) = delete;

  const std::string& PublicPem() const { return pem_; }

  // Hex signature over tag + digest (64 lower-case hex digits).
  std::string Sign(const std::string& tag, const std::string& digest_hex) const {
    const std::string message = tag + digest_hex;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    std::string signature(512, '\0');
    std::size_t size = signature.size();
    const bool ok =
        EVP_DigestSignInit(ctx, &pctx, EVP_sha256(), nullptr, key_) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1 &&
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) throw std::runtime_error("test signing failed");
    signature.resize(size);
    return uzalefi::BytesToHex(signature);
  }
  std::string SignBytes(const std::string& tag, const std::string& bytes) const {
    return Sign(tag, uzalefi::Sha256Hex(bytes));
  }

 private:
  TUpdateSigner() : key_(EVP_RSA_gen(2048)) {
    if (key_ == nullptr) throw std::runtime_error("test key generation failed");
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key_);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    pem_.assign(data, static_cast<std::size_t>(size));
    BIO_free(bio);
  }

  EVP_PKEY* key_ = nullptr;
  std::string pem_;
};

}  // namespace zalefi::testing
