#include "platform/vcde/server/cache_answers.h"

#include <algorithm>
#include <map>
#include <string>

#include "platform/vcde/store/file_spec.h"
#include "platform/vcde/store/store_status.h"
#include "platform/vcde/wire/frame.h"
#include "platform/win32/environment.h"
#include "platform/win32/utf.h"

namespace vcde::server {
namespace {

constexpr uint32_t kSubAttributes = 2;
constexpr uint32_t kSubClient = 3;
constexpr uint32_t kSubEngine = 5;
constexpr uint32_t kSubConnection = 6;
constexpr uint32_t kSubSecurity = 7;
constexpr uint32_t kSubClientName = 8;

constexpr uint32_t kAttributesLength = 8;
constexpr uint32_t kClientLength = 6;
constexpr uint32_t kEngineHeadLength = 8;
// The computer name with its NUL fits this much room after the engine's four words.
constexpr size_t kComputerNameRoom = 56;
constexpr uint32_t kSecurityLength = 27;
constexpr uint32_t kClientNameLength = 268;
// The engine's version words as the cache reports them: 11, 30, 51 and "C".
constexpr uint16_t kVersionWords[] = {11, 30, 51, 0x43};
constexpr uint32_t kSecurityNoContext = 0x01;
// The system-data length word of the attributes: served files keep no system data.
constexpr uint16_t kAttributesTail = 11;

// Clears the answer's room and checks it holds `length` bytes.
bool clearRoom(EngineRequest& request, uint32_t length) {
  uint32_t room = std::min<uint32_t>(request.dataBufferSize, uint32_t(request.data.size()));
  if (room < length) return false;
  std::fill(request.data.begin(), request.data.begin() + room, uint8_t(0));
  return true;
}

// The computer name in UTF-8, cut on a character boundary to `most` bytes.
std::string computerName(size_t most) {
  char16_t name[256] = {};
  DWORD size = 256;
  if (!GetComputerNameW(name, &size)) return {};
  std::string text = vqwin::to_utf8_replacing(std::u16string_view(name, size));
  if (text.size() <= most) return text;
  size_t cut = most;
  while (cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

uint16_t answerAttributes(EngineRequest& request, const Cursor& cursor) {
  if (!clearRoom(request, kAttributesLength)) return store::kStatusDataBufferTooShort;
  store::FileSpec spec = cursor.file().stat();
  // The first key without duplicates: its first segment lacks the duplicates flag.
  uint8_t* out = request.data.data();
  uint8_t previous = 0xFF;
  for (const store::KeySegment& segment : spec.segments) {
    bool first = segment.keyNumber != previous;
    previous = segment.keyNumber;
    if (first && !(segment.flags & store::kSegmentDuplicates)) {
      out[2] = 1;
      out[3] = segment.keyNumber;
      break;
    }
  }
  wire::putU16(out + 6, kAttributesTail);
  request.dataLength = kAttributesLength;
  return store::kStatusSuccess;
}

uint16_t answerEngine(EngineRequest& request) {
  if (!clearRoom(request, kEngineHeadLength)) return store::kStatusDataBufferTooShort;
  uint8_t* out = request.data.data();
  for (size_t i = 0; i < 4; ++i) wire::putU16(out + 2 * i, kVersionWords[i]);
  std::string name = computerName(kComputerNameRoom - 1);
  uint32_t room = std::min<uint32_t>(request.dataBufferSize, uint32_t(request.data.size()));
  if (kEngineHeadLength + name.size() + 1 > room) {
    request.dataLength = kEngineHeadLength;
    return store::kStatusSuccess;
  }
  std::copy(name.begin(), name.end(), out + kEngineHeadLength);
  request.dataLength = uint32_t(kEngineHeadLength + name.size() + 1);
  return store::kStatusSuccess;
}

uint16_t answerZeros(EngineRequest& request, uint32_t length) {
  if (!clearRoom(request, length)) return store::kStatusDataBufferTooShort;
  request.dataLength = length;
  return store::kStatusSuccess;
}

}  // namespace

uint16_t answerKeyLengths(EngineRequest& request, const Cursor& cursor) {
  store::FileSpec spec = cursor.file().stat();
  std::map<uint8_t, uint32_t> lengths;
  for (const store::KeySegment& segment : spec.segments) lengths[segment.keyNumber] += segment.length;
  uint32_t highest = lengths.empty() ? 0 : lengths.rbegin()->first;
  uint32_t length = 4 + (lengths.empty() ? 0 : highest + 1);
  if (!clearRoom(request, length)) return store::kStatusDataBufferTooShort;
  uint8_t* out = request.data.data();
  wire::putU16(out, uint16_t(lengths.size()));
  wire::putU16(out + 2, spec.recordLength);
  for (const auto& [number, keyLength] : lengths) out[4 + number] = uint8_t(keyLength);
  request.dataLength = length;
  return store::kStatusSuccess;
}

bool isCacheExtendedStatus(uint32_t sub) {
  switch (sub) {
    case kSubAttributes:
    case kSubClient:
    case kSubEngine:
    case kSubConnection:
    case kSubSecurity:
    case kSubClientName:
      return true;
    default:
      return false;
  }
}

uint16_t answerCacheExtendedStatus(uint32_t sub, EngineRequest& request, const Cursor& cursor) {
  switch (sub) {
    case kSubAttributes:
      return answerAttributes(request, cursor);
    case kSubClient:
      // The engine keeps no session identity words for its clients.
      return answerZeros(request, kClientLength);
    case kSubEngine:
      return answerEngine(request);
    case kSubConnection:
      // No client of this engine has a pending connection entry.
      request.dataLength = 0;
      return store::kStatusSuccess;
    case kSubSecurity:
      // No security context: the flag, two zero words, five empty strings.
      if (!clearRoom(request, kSecurityLength)) return store::kStatusDataBufferTooShort;
      wire::putU32(request.data.data(), kSecurityNoContext);
      request.dataLength = kSecurityLength;
      return store::kStatusSuccess;
    default:
      return answerZeros(request, kClientNameLength);
  }
}

}  // namespace vcde::server
