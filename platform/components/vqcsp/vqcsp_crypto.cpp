/*
 * Each function builds its own OpenSSL context, uses it for one operation and reports any failure
 * as false. The contexts sit in unique pointers, so early returns free them too. No state is kept
 * between calls, so equal arguments give equal output.
 */
#include "platform/components/vqcsp/vqcsp_crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <climits>
#include <memory>

namespace velqor::vqcsp {
namespace {

// One deleter serves the three OpenSSL types: the pointer's type picks the overload.
struct KdfDeleter {
  void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
  void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

}  // namespace

bool deriveKey(uint32_t bits, std::span<const uint8_t> key, std::span<uint8_t, 16> out) {
  std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  if (!kdf) return false;
  std::unique_ptr<EVP_KDF_CTX, KdfDeleter> context(EVP_KDF_CTX_new(kdf.get()));
  if (!context) return false;
  static constexpr char kSalt[] = "VQCSP-1";
  // Written byte by byte so that the result does not depend on the host: 128 gives 80 00 00 00.
  // The count only feeds the derivation; the output stays 16 bytes.
  uint8_t info[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
  char digest[] = "SHA256";
  // The parameters hold pointers, not copies, so the arrays must outlive the derive call. The
  // salt's length leaves out its terminating zero.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t*>(key.data()), key.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(kSalt), sizeof kSalt - 1),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info, sizeof info),
      OSSL_PARAM_construct_end(),
  };
  return EVP_KDF_derive(context.get(), out.data(), out.size(), params) == 1;
}

bool applyKeyStream(std::span<const uint8_t, 16> key, std::span<uint8_t> data) {
  // OpenSSL takes the length as an int, so a longer run would not survive the cast below.
  if (data.size() > size_t(INT_MAX)) return false;
  std::unique_ptr<EVP_CIPHER_CTX, KdfDeleter> context(EVP_CIPHER_CTX_new());
  if (!context) return false;
  // Each call starts the stream afresh, so data must be deciphered from the same first byte it was
  // enciphered from.
  const uint8_t counter[16] = {};
  if (EVP_EncryptInit_ex(context.get(), EVP_aes_128_ctr(), nullptr, key.data(), counter) != 1) return false;
  int written = 0;
  if (data.empty()) return true;
  return EVP_EncryptUpdate(context.get(), data.data(), &written, data.data(), int(data.size())) == 1 &&
         size_t(written) == data.size();
}

}  // namespace velqor::vqcsp
