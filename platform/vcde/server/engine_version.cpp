/*
 * Converts version records to and from text, and writes an instance's three records into a version
 * request's data buffer. The records are replaced and copied out under a mutex; answer() fills the
 * buffer from such a copy, so one reply cannot mix two settings. The buffer size the caller
 * declares decides how many records are written.
 */
#include "platform/vcde/server/engine_version.h"

#include <algorithm>
#include <charconv>

#include "platform/vcde/store/store_status.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::server {

namespace {

constexpr uint32_t kRecordBytes = 5;

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The whole text must be digits: from_chars takes no sign for an unsigned type, reports 65536 as
// out of range, and leaves `end` short of the text's end at a stray character.
bool parseNumber(std::string_view text, uint16_t* out) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<VersionRecord> VersionRecord::parse(std::string_view text) {
  if (text == "0" || text == "0.0.0") return VersionRecord{};
  size_t first = text.find('.');
  size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
  // Exactly one character may follow the second dot. In "11.30.N" that dot is at 5 and the size is
  // 7.
  if (second == std::string_view::npos || second + 2 != text.size() || !isLetter(text.back())) return std::nullopt;
  VersionRecord record;
  if (!parseNumber(text.substr(0, first), &record.version) ||
      !parseNumber(text.substr(first + 1, second - first - 1), &record.revision)) {
    return std::nullopt;
  }
  record.letter = uint8_t(text.back());
  return record;
}

std::string VersionRecord::text() const {
  if (*this == VersionRecord{}) return "0.0.0";
  return std::to_string(version) + "." + std::to_string(revision) + "." + std::string(1, char(letter));
}

EngineVersion& EngineVersion::instance() {
  static EngineVersion version;
  return version;
}

EngineVersion::Records EngineVersion::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

void EngineVersion::set(const Records& records) {
  std::lock_guard lock(mutex_);
  records_ = records;
}

uint16_t EngineVersion::answer(EngineRequest& request) const {
  // The division drops a partial record: 14 bytes hold 2.
  uint32_t count = std::min<uint32_t>(3, request.dataBufferSize / kRecordBytes);
  if (count == 0) return store::kStatusDataBufferTooShort;
  Records records = this->records();
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* at = request.data.data() + kRecordBytes * i;
    wire::putU16(at, records[i].version);
    wire::putU16(at + 2, records[i].revision);
    at[4] = records[i].letter;
  }
  request.dataLength = kRecordBytes * count;
  return store::kStatusSuccess;
}

}  // namespace vcde::server
