// RovaGetInfo: fixed facts about the library, answered from one table, and the walk
// over the session option names that id 6 gives one call at a time.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <initializer_list>

#include "recmgr/export_barrier.h"
#include "recmgr/rova_api.h"
#include "recmgr/status_codes.h"

namespace {

enum class Kind { kNumber, kText, kLengthOnly, kOptionName };

struct Answer {
  Kind kind;
  uint32_t width = 0;  // bytes of a number; the length a kLengthOnly answer reports
  uint32_t number = 0;
  const char* text = nullptr;
};

struct Row {
  std::initializer_list<int32_t> ids;
  Answer answer;
};

const Row kRows[] = {
    {{1, 104, 105, 106, 107, 111}, {Kind::kNumber, 2, 0}},
    {{2}, {Kind::kText, 0, 0, "W3SQLDRV.DLL"}},
    {{3, 4, 102, 121, 122, 123, 126, 127}, {Kind::kNumber, 2, 1}},
    {{5}, {Kind::kLengthOnly, 4}},
    {{6}, {Kind::kOptionName}},
    {{100, 118, 119, 120, 124, 125, 128, 129, 130}, {Kind::kNumber, 4, 0}},
    {{101}, {Kind::kNumber, 4, 32767}},
    {{103, 134}, {Kind::kNumber, 2, 1}},
    {{108, 109, 110, 133}, {Kind::kNumber, 2, 20}},
    {{112}, {Kind::kText, 0, 0, "Velqor.SQL"}},
    {{113}, {Kind::kText, 0, 0, "7.5"}},
    {{114}, {Kind::kText, 0, 0, "DATABASE"}},
    {{115}, {Kind::kNumber, 4, 3}},
    {{116}, {Kind::kNumber, 4, 10}},
    {{117}, {Kind::kNumber, 4, 2}},
    {{131}, {Kind::kNumber, 4, 7935}},
    {{132}, {Kind::kNumber, 4, 778495}},
};

// The list names "DefaultDirectory" though the option itself is recognised as
// "DefaultDir".
constexpr const char* kOptionList[] = {"DefaultDirectory", "Legacy",       "OpenMode",
                                       "File Version",     "UseBookmarks", "MSAccessCompatible"};
constexpr int kOptionCount = int(std::size(kOptionList));

// The walk's position, shared by every caller of the process; the last step wraps.
std::atomic<int> optionPosition{0};

// The name at the walk's position, moving it on; null at the end, setting it back.
const char* nextOptionName() {
  int at = optionPosition.load();
  for (;;) {
    int next = at == kOptionCount ? 0 : at + 1;
    if (optionPosition.compare_exchange_weak(at, next)) return at == kOptionCount ? nullptr : kOptionList[at];
  }
}

const Answer* answerOf(int32_t id) {
  for (const Row& row : kRows) {
    if (std::find(row.ids.begin(), row.ids.end(), id) != row.ids.end()) return &row.answer;
  }
  return nullptr;
}

// A terminated text cut to `size` bytes; its length.
int32_t writeText(const char* text, uint8_t* buffer, int32_t size) {
  if (!buffer || size <= 0) return 0;
  size_t n = std::min(std::strlen(text), size_t(size) - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = 0;
  return int32_t(n);
}

// A little-endian number when it fits; its width, or 0.
int32_t writeNumber(uint32_t value, uint32_t width, uint8_t* buffer, int32_t size) {
  if (!buffer || size < int32_t(width)) return 0;
  for (uint32_t i = 0; i < width; ++i) buffer[i] = uint8_t(value >> (8 * i));
  return int32_t(width);
}

}  // namespace

int32_t RovaGetInfo(uint32_t, int32_t id, void* buffer, int32_t size, int32_t* length) {
  return RecmgrExportBarrier([&]() -> int32_t {
    const Answer* answer = answerOf(id);
    if (!answer) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int32_t written = 0;
    switch (answer->kind) {
      case Kind::kNumber:
        written = writeNumber(answer->number, answer->width, out, size);
        break;
      case Kind::kText:
        written = writeText(answer->text, out, size);
        break;
      case Kind::kLengthOnly:
        written = int32_t(answer->width);
        break;
      case Kind::kOptionName: {
        const char* name = nextOptionName();
        if (!name) return kRecmgrNoFurtherEntry;
        written = writeText(name, out, size);
        break;
      }
    }
    if (length) *length = written;
    return 0;
  });
}
