// vq::crypto::BlowFish: the published Blowfish block cipher (64-bit blocks, keys of 1
// to 56 bytes) in electronic-codebook mode over whole 8-byte blocks, blocks read and
// written big-endian as the cipher's reference does.
//
// The key schedule is made in the constructor and never changes afterwards, so one
// object serves any number of threads at once, in both directions. The destructor
// wipes the schedule. Errors: vq::RangeErrorException for a key length outside 1 to 56
// or a null key, and for a length that is not a multiple of 8. Nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/object.h"
#include "classlib/vqcl_api.h"

namespace vq::crypto {

class VQCL_API BlowFish : public Object {
 public:
  static constexpr int32_t kBlockSize = 8;
  static constexpr int32_t kMaxKeyLength = 56;

  BlowFish(const uint8_t* key, int32_t keyLength);
  BlowFish(const BlowFish&) = delete;
  BlowFish& operator=(const BlowFish&) = delete;
  ~BlowFish() override;

  // `length` bytes of `source` into `destination` (the same place is allowed).
  void encrypt(const uint8_t* source, uint8_t* destination, int32_t length) const;
  void decrypt(const uint8_t* source, uint8_t* destination, int32_t length) const;

 private:
  uint32_t round(uint32_t x) const;
  void encryptBlock(uint32_t& left, uint32_t& right) const;
  void decryptBlock(uint32_t& left, uint32_t& right) const;
  template <bool Encrypt>
  void run(const uint8_t* source, uint8_t* destination, int32_t length) const;

  uint32_t m_p[18];
  uint32_t m_s[4][256];
};

}  // namespace vq::crypto
