#include "platform/vcde/server/extended_status.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "platform/vcde/server/cache_answers.h"
#include "platform/vcde/store/file_header.h"
#include "platform/vcde/store/store_status.h"
#include "platform/vcde/wire/frame.h"
#include "platform/win32/utf.h"

namespace vcde::server {

namespace {

constexpr uint32_t kSubNames = 1;
constexpr uint32_t kSubFigures = 4;
// Both answers need the request's first 20 bytes: the name query's index words, the
// figures' five words.
constexpr uint32_t kMinimumLength = 20;
constexpr uint32_t kFiguresLength = 20;
// A room above 51 bytes gets the long form: eight more words.
constexpr uint32_t kLongFiguresLength = 52;
constexpr uint32_t kFlagContinuousOperation = 0x04;
constexpr uint32_t kFlagRollingIn = 0x08;  // the handler's post-crash "busy" bit
// The owner bits: a name set (mode bit 0 clear, or set), the cursor opened with the
// name, mode bit 1.
constexpr uint32_t kFlagOwnerName = 0x20;
constexpr uint32_t kFlagOwnerNameReadable = 0x40;
constexpr uint32_t kFlagOpenedWithName = 0x80;
constexpr uint32_t kFlagOwnerModeBit1 = 0x100;
constexpr uint8_t kOwnerModeBit1 = 0x02;

uint32_t subFunction(const EngineRequest& request) { return wire::getU32(request.data.data() + 4); }

uint16_t answerNames(EngineRequest& request, const Cursor& cursor) {
  uint32_t wanted = wire::getU32(request.data.data() + 12);
  uint32_t first = wire::getU32(request.data.data() + 16);
  // A file of the stand-in has no extension files: its own name is index 0, the only one.
  bool giveName = wanted > 0 && first == 0;
  std::string name;
  if (giveName) name = vqwin::to_utf8_replacing(cursor.windowsPath());
  // Room for the name and a NUL behind it, though the caller may not need the NUL.
  if (giveName && name.size() + 13 > request.dataLength) return store::kStatusDataBufferTooShort;
  uint8_t* out = request.data.data();
  std::fill(out, out + request.dataLength, uint8_t(0));
  wire::putU32(out, 1);
  wire::putU32(out + 4, giveName ? 1 : 0);
  if (giveName) {
    wire::putU32(out + 8, uint32_t(name.size()));
    std::memcpy(out + 12, name.data(), name.size());
    request.dataLength = uint32_t(12 + name.size());
  } else {
    request.dataLength = 8;
  }
  return store::kStatusSuccess;
}

uint16_t answerFigures(EngineRequest& request, const Cursor& cursor) {
  bool longForm = request.dataLength > kLongFiguresLength - 1;
  const store::RecordFile& file = cursor.file();
  uint8_t* out = request.data.data();
  wire::putU32(out, file.fileId());
  wire::putU32(out + 4, file.openCount());
  wire::putU32(out + 8, file.pageCount());
  wire::putU32(out + 12, file.recordCount());
  uint32_t flags = 0;
  switch (file.continuousState()) {
    case store::ContinuousState::kContinuous:
      flags = kFlagContinuousOperation;
      break;
    case store::ContinuousState::kRollingIn:
      flags = kFlagRollingIn;
      break;
    case store::ContinuousState::kNormal:
      break;
  }
  if (file.ownerName()) {
    uint8_t mode = file.ownerMode();
    flags |= (mode & store::kOwnerModeReadWithoutName) ? kFlagOwnerNameReadable : kFlagOwnerName;
    if (mode & kOwnerModeBit1) flags |= kFlagOwnerModeBit1;
    if (cursor.withOwnerName()) flags |= kFlagOpenedWithName;
  }
  wire::putU32(out + 16, flags);
  request.dataLength = kFiguresLength;
  if (longForm) {
    // {0, size in KB, pages, 0, 0, 0, pages, records per data page}
    const store::RecordGeometry& geometry = file.geometry();
    uint32_t pages = file.pageCount();
    const uint32_t words[] = {0, uint32_t(uint64_t(pages) * geometry.pageSize() / 1024), pages, 0, 0, 0, pages,
                              geometry.slotsPerPage()};
    for (size_t i = 0; i < 8; ++i) wire::putU32(out + kFiguresLength + 4 * i, words[i]);
    request.dataLength = kLongFiguresLength;
  }
  return store::kStatusSuccess;
}

}  // namespace

uint16_t checkExtendedStatusRequest(const EngineRequest& request) {
  if (request.dataLength <= 7 || std::memcmp(request.data.data(), "ExSt", 4) != 0) {
    return kStatusBadExtendedStatusRequest;
  }
  uint32_t sub = subFunction(request);
  if (sub != kSubNames && sub != kSubFigures && !isCacheExtendedStatus(sub)) return kStatusBadExtendedStatusRequest;
  if (request.keyNumber != 0) return kStatusBadExtendedStatusKey;
  return store::kStatusSuccess;
}

uint16_t answerExtendedStatus(EngineRequest& request, const Cursor& cursor) {
  uint32_t sub = subFunction(request);
  if (isCacheExtendedStatus(sub)) return answerCacheExtendedStatus(sub, request, cursor);
  if (request.dataLength < kMinimumLength) return store::kStatusDataBufferTooShort;
  return sub == kSubNames ? answerNames(request, cursor) : answerFigures(request, cursor);
}

}  // namespace vcde::server
