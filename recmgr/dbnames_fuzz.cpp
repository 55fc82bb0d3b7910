// Bad input for the database-names registry's readers and the location helpers: random
// registry records of 0 to 799 bytes (no terminators, runs of 0x00 and 0xFF) through
// the entry reader with random buffer sizes, random directories and version answers
// through the location test, and random texts with random area sizes through the UNC
// helpers and the path normalisation of the engine types that need no server. Every
// output goes to an exactly sized heap area, so the sanitizers see any write past it.
//
// Input: byte 0 picks the call, bytes 1-4 two sizes (0-1023), byte 5 an engine type;
// the rest is the record or the text (the location test takes its 15 version bytes
// first).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "recmgr/dbnames.h"
#include "recmgr/dbnames_status.h"
#include "recmgr/server_locations.h"
#include "recmgr/status_codes.h"

namespace {

size_t sizeAt(const uint8_t* data) { return size_t(data[0] | (data[1] << 8)) % 1024; }

void entry(const uint8_t* record, size_t length, size_t dictionaryRoom, size_t dataRoom) {
  std::vector<uint8_t> copy(record, record + std::min<size_t>(length, kDbnamesRecordSize));
  std::vector<char> dictionary(dictionaryRoom ? dictionaryRoom : 1), data(dataRoom ? dataRoom : 1);
  uint8_t flags[2];
  uintptr_t dictionarySize = dictionaryRoom, dataSize = dataRoom;
  int32_t status = DbnamesCopyEntry(copy.data(), copy.size(), flags, &dictionarySize, dictionary.data(), &dataSize,
                                    data.data());
  if (status != 0 && status != DbnamesFold(kDbnamesBufferTooSmall)) std::abort();
  if (dictionarySize > kDbnamesDictionaryBytes + 1 || dataSize > kDbnamesDataBytes + 1) std::abort();
  if (status == 0 && (strnlen(dictionary.data(), dictionary.size()) + 1 != dictionarySize ||
                      strnlen(data.data(), data.size()) + 1 != dataSize)) {
    std::abort();
  }
}

void location(const uint8_t* bytes, size_t length) {
  uint8_t version[15] = {};
  std::memcpy(version, bytes, std::min(length, sizeof version));
  std::string directory(reinterpret_cast<const char*>(bytes) + std::min(length, sizeof version),
                        length - std::min(length, sizeof version));
  DbnamesLocationAccepted(directory.c_str(), version);
}

// Runs `helper` on an area of exactly `room` bytes; the area must stay terminated when
// the helper answers success.
template <class Helper>
void intoArea(size_t room, Helper&& helper) {
  std::vector<char> area(std::max<size_t>(room, 1), 'x');
  int32_t status = helper(area.data(), room);
  if (status != 0 && status != 1 && status != kRecmgrLocationTooLong) std::abort();
  if (status == 1 && !std::memchr(area.data(), 0, room)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const size_t first = sizeAt(data + 1), second = sizeAt(data + 3);
  const uint8_t type = data[5] % 5;
  const uint8_t* rest = data + 6;
  const size_t length = size - 6;
  const std::string text(reinterpret_cast<const char*>(rest), strnlen(reinterpret_cast<const char*>(rest), length));
  switch (data[0] % 5) {
    case 0: entry(rest, length, first, second); break;
    case 1: location(rest, length); break;
    case 2: intoArea(first, [&](char* out, size_t room) { return TvrnUncServer(text.c_str(), out, room); }); break;
    case 3: intoArea(first, [&](char* out, size_t room) { return TvrnUncToDrive(text.c_str(), out, room); }); break;
    default:
      // Type 0 asks a server; the others are shaped here.
      if (type == 0) break;
      intoArea(first, [&](char* area, size_t room) {
        size_t n = std::min(text.size(), room ? room - 1 : 0);
        if (room) {
          std::memcpy(area, text.data(), n);
          area[n] = '\0';
        }
        int32_t status = ServerNormalisePath("DB", text.c_str() + n / 2, "", "", area, room, type);
        if (status == 0 && !std::memchr(area, 0, room)) std::abort();
        return status == 0 ? 1 : status;
      });
      break;
  }
  return 0;
}
