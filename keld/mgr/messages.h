// KeldMgr's two message tables, English and Japanese: 53 rows each, ids 0 to 52 in
// order, id 0 empty. Texts are UTF-8 with the message inserts %1!s! to %9!s!, %n (a
// line break) and %0 (no final line break).
#pragma once

#include <cstdint>

namespace keld::mgr {

struct MessageRow {
  uint32_t id;
  const char* text;
};

constexpr uint32_t kMessageCount = 53;

extern const MessageRow kEnglishMessages[kMessageCount];
extern const MessageRow kJapaneseMessages[kMessageCount];

}  // namespace keld::mgr
