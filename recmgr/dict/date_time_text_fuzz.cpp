// Bad input for the date-time text reader: random texts as DATE, TIME and time stamps
// (TIMESTAMP and DATETIME), each into an exactly sized heap area, then the two
// time-stamp decoders over random stored bytes. The sanitizers see any write past them.
//
// Input: byte 0 picks the kind (0 DATE, 1 TIME, 2 TIMESTAMP, 3 DATETIME); the rest is
// the text, cut at its first zero byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "recmgr/dict/date_time_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int kind = data[0] % 4;
  const size_t length = size - 1;
  std::unique_ptr<char[]> text(new char[length + 1]);
  std::memcpy(text.get(), data + 1, length);
  text[length] = '\0';
  const int32_t textKind = kind == 0 ? kTextDate : kind == 1 ? kTextTime : kTextTimeStamp;
  const size_t room = kind < 2 ? 4 : 8;
  std::unique_ptr<uint8_t[]> target(new uint8_t[room]);
  const int32_t result = ParseDateTimeText(text.get(), target.get(), textKind, kind == 3);
  if (result != 0 && result != -1) abort();
  if (length >= 8) {
    uint64_t v;
    std::memcpy(&v, data + 1, 8);
    const RecmgrTimeStamp stamp = TimestampDecode(v, int32_t(data[0]) - 128);
    uint8_t out[8];
    const int32_t encoded = DateTimeEncode(stamp, out);
    if (encoded != 0 && encoded != kDateTimeOutOfRange) abort();
    DateTimeDecode(data + 1);
  }
  return 0;
}
