// Bad input for the column-value conversions: random columns (type, size, decimals,
// flags, null mode) over random records, fetched into buffers of random lengths,
// stored from random values (random 38-byte decimals among them) and random texts, and
// given their key extremes. Every area is an exactly sized heap block, so the
// sanitizers see any access outside it.
//
// Input: byte 0 the type, byte 1 the size (0-63), byte 2 the decimals, byte 3 the
// flags' low byte (0x1000 from its top bit), byte 4 the null mode, byte 5 the buffer
// length (0-79), byte 6 the value length (0-79); the rest fills the record, then the
// value, then the text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "recmgr/dict/column_info.h"
#include "recmgr/testing/fuzz_library.h"

namespace {

// An exactly sized copy of the next `length` input bytes (zeros past the input).
std::unique_ptr<uint8_t[]> take(const uint8_t*& at, const uint8_t* end, size_t length) {
  std::unique_ptr<uint8_t[]> block(new uint8_t[length ? length : 1]());
  const size_t n = std::min<size_t>(length, size_t(end - at));
  std::memcpy(block.get(), at, n);
  at += n;
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static recmgr::testing::FuzzLibrary setting;
  if (size < 7) return 0;
  CColumnInfo column(nullptr, "C");
  column.setType(data[0] % 40);
  column.setSize(data[1] % 64);
  column.setDecimals(data[2]);
  column.setFlags(uint16_t((data[3] & 0x7F) | ((data[3] & 0x80) ? kColumnBinary : 0)));
  column.setNullMode(data[4] % 4);
  const uint32_t bufferLength = data[5] % 80;
  const uint32_t valueLength = data[6] % 80;
  const uint8_t* at = data + 7;
  const uint8_t* end = data + size;
  const uint32_t columnSize = column.size();

  auto record = take(at, end, columnSize);
  auto buffer = take(at, end, bufferLength);
  uint32_t length = 0;
  const int32_t fetched = column.FetchValue(nullptr, record.get(), buffer.get(), bufferLength, &length);
  if (fetched != 0 && fetched != 1004 && fetched != 1006) abort();

  auto value = take(at, end, valueLength);
  auto target = take(at, end, columnSize);
  const int32_t stored = column.StoreValue(nullptr, value.get(), valueLength, target.get(), columnSize);
  if (stored != 0 && stored != 5203 && stored != 6006 && stored != -1506 && stored != -3098) abort();

  // The rest as a text default, with the indicator byte before the column.
  const size_t textLength = size_t(end - at);
  std::unique_ptr<char[]> text(new char[textLength + 1]);
  std::memcpy(text.get(), at, textLength);
  text[textLength] = '\0';
  auto withIndicator = take(at, end, columnSize + 1);
  column.StoreText(nullptr, (data[4] & 0x80) ? nullptr : text.get(), withIndicator.get() + 1);
  column.WriteKeyExtreme(withIndicator.get() + 1, data[2] & 1, data[3] & 1);
  return 0;
}
