/*
 * Makes records that depend on nothing but seed, index and length, and digests a list of them.
 * makeRecord writes the readable tag and leaves the rest to refillRecord, so a record updated with
 * the same pair gets the same body as a new one.
 */
#include "platform/vcde/ctl/test_records.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace vcde::ctl {

namespace {

// splitmix64: small, fast, and the same on every machine.
uint64_t nextRandom(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

void fillRandom(std::span<uint8_t> bytes, uint32_t seed, uint32_t index) {
  // Seed and index fill separate halves of the state, so no two pairs start from the same one.
  uint64_t state = (uint64_t(seed) << 32) | index;
  for (size_t i = 0; i < bytes.size(); i += 8) {
    uint64_t word = nextRandom(state);
    // Takes each word low byte first, whatever the machine's byte order, and cuts the last one: 20
    // bytes use two words and half of a third.
    for (size_t j = 0; j < 8 && i + j < bytes.size(); ++j) bytes[i + j] = uint8_t(word >> (8 * j));
  }
}

}  // namespace

std::vector<uint8_t> makeRecord(uint32_t seed, uint32_t index, size_t recordLength) {
  std::vector<uint8_t> record(recordLength);
  char tag[kRecordTagLength + 1];
  std::snprintf(tag, sizeof tag, "%08x%08x", seed, index);
  // A record shorter than 16 bytes gets only the start of the tag; the zero that snprintf adds is
  // not copied.
  std::copy(tag, tag + std::min(kRecordTagLength, recordLength), record.begin());
  refillRecord(record, seed, index);
  return record;
}

void refillRecord(std::span<uint8_t> record, uint32_t seed, uint32_t index) {
  if (kRecordTagLength < record.size()) fillRandom(record.subspan(kRecordTagLength), seed, index);
}

std::string digestOfRecords(const std::vector<std::vector<uint8_t>>& records) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // A failure gives an empty string, which cannot be mistaken for a digest of 64 digits.
  if (!context || !EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr)) return {};
  for (const auto& r : records) EVP_DigestUpdate(context.get(), r.data(), r.size());
  if (!EVP_DigestFinal_ex(context.get(), digest, &size)) return {};
  return toHex(std::span<const uint8_t>(digest, size));
}

}  // namespace vcde::ctl
