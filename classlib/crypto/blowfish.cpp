/*
 * Encrypts and decrypts whole 8-byte blocks with Blowfish, each block independently of the others.
 * The constructor copies the initial tables, mixes the key into m_p, then runs encryptBlock on its
 * own output to replace m_p and m_s. After that the tables are only read: run checks the
 * arguments, splits each block into two big-endian halves and hands them to encryptBlock or
 * decryptBlock, which share round.
 */
#include "classlib/crypto/blowfish.h"

#include <string.h>

#include <cstring>

#include "classlib/exceptions.h"

namespace vq::crypto {
namespace {

#include "classlib/crypto/blowfish_tables.inc"

uint32_t loadBigEndian(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void storeBigEndian(uint32_t v, uint8_t* p) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace

BlowFish::BlowFish(const uint8_t* key, int32_t keyLength) {
  // Must come first: a zero keyLength would make the modulo below divide by zero.
  if (key == nullptr || keyLength < 1 || keyLength > kMaxKeyLength) throw RangeErrorException();
  std::memcpy(m_p, kInitialP, sizeof m_p);
  std::memcpy(m_s, kInitialS, sizeof m_s);
  // The key, repeated cyclically, is folded into the subkeys.
  int32_t k = 0;
  for (uint32_t& p : m_p) {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
      // The 18 subkeys take 72 key bytes, so every permitted key wraps; a 5-byte key gives bytes 0
      // 1 2 3, then 4 0 1 2.
      word = (word << 8) | key[k];
      k = (k + 1) % keyLength;
    }
    p ^= word;
  }
  // Then the all-zero block is encrypted repeatedly, each result replacing the next
  // two subkeys and then the box entries.
  uint32_t left = 0, right = 0;
  // Each encryption already uses the entries replaced before it, so the order of these two loops
  // is part of the cipher.
  for (int i = 0; i < 18; i += 2) {
    encryptBlock(left, right);
    m_p[i] = left;
    m_p[i + 1] = right;
  }
  for (auto& box : m_s) {
    for (int i = 0; i < 256; i += 2) {
      encryptBlock(left, right);
      box[i] = left;
      box[i + 1] = right;
    }
  }
  // The halves still equal the last two box entries; explicit_bzero is not optimised away as a
  // plain memset could be.
  explicit_bzero(&left, sizeof left);
  explicit_bzero(&right, sizeof right);
}

BlowFish::~BlowFish() {
  explicit_bzero(m_p, sizeof m_p);
  explicit_bzero(m_s, sizeof m_s);
}

uint32_t BlowFish::round(uint32_t x) const {
  // Relies on uint32_t sums wrapping modulo 2^32; x = 0x01020304 picks entries 1, 2, 3 and 4.
  return ((m_s[0][x >> 24] + m_s[1][(x >> 16) & 0xFF]) ^ m_s[2][(x >> 8) & 0xFF]) + m_s[3][x & 0xFF];
}

void BlowFish::encryptBlock(uint32_t& left, uint32_t& right) const {
  uint32_t l = left, r = right;
  for (int i = 0; i < 16; i += 2) {
    l ^= m_p[i];
    r ^= round(l);
    r ^= m_p[i + 1];
    l ^= round(r);
  }
  left = r ^ m_p[17];
  right = l ^ m_p[16];
}

void BlowFish::decryptBlock(uint32_t& left, uint32_t& right) const {
  uint32_t l = left, r = right;
  // The subkeys in reverse: 17 down to 2 here, then 1 and 0 below.
  for (int i = 17; i > 1; i -= 2) {
    l ^= m_p[i];
    r ^= round(l);
    r ^= m_p[i - 1];
    l ^= round(r);
  }
  left = r ^ m_p[0];
  right = l ^ m_p[1];
}

template <bool Encrypt>
void BlowFish::run(const uint8_t* source, uint8_t* destination, int32_t length) const {
  if (length < 0 || length % kBlockSize != 0) throw RangeErrorException();
  if (length > 0 && (source == nullptr || destination == nullptr)) throw RangeErrorException();
  for (int32_t at = 0; at < length; at += kBlockSize) {
    // Both halves are read before either is stored, which is what lets source and destination be
    // the same buffer.
    uint32_t left = loadBigEndian(source + at);
    uint32_t right = loadBigEndian(source + at + 4);
    if constexpr (Encrypt) {
      encryptBlock(left, right);
    } else {
      decryptBlock(left, right);
    }
    storeBigEndian(left, destination + at);
    storeBigEndian(right, destination + at + 4);
  }
}

void BlowFish::encrypt(const uint8_t* source, uint8_t* destination, int32_t length) const {
  run<true>(source, destination, length);
}

void BlowFish::decrypt(const uint8_t* source, uint8_t* destination, int32_t length) const {
  run<false>(source, destination, length);
}

}  // namespace vq::crypto
