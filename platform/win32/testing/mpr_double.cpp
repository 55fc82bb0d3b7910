// libmpr.so, a test double of the network layer ("mpr.dll"): WNetGetUniversalNameA and
// WNetGetConnectionA answer as KORDB_ROOT/doubles/mpr.ini scripts them
// (scripted_answers.h): "<Entry> 0 <name>" succeeds with the name (asking for more room,
// 234, when the caller's is short), "<Entry> 234 [size]" asks for the size (1000 when
// none is given), any other result is answered as it stands; without lines left, 2250
// (not connected).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/testing/scripted_answers.h"

namespace {

constexpr uint32_t kMoreData = 234;
constexpr uint32_t kNotConnected = 2250;
constexpr uint32_t kUniversalNameLevel = 1;
constexpr uint32_t kInvalidLevel = 124;
constexpr uint32_t kDefaultRoom = 1000;

uint32_t asked_room(const vqwin::testing::ScriptedAnswer& answer) {
  return answer.texts.empty() ? kDefaultRoom : uint32_t(std::strtoul(answer.texts[0].c_str(), nullptr, 10));
}

vqwin::testing::ScriptedAnswers& script() {
  static vqwin::testing::ScriptedAnswers answers("mpr");
  return answers;
}

struct UniversalNameInfo {
  char* universal_name;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) uint32_t WNetGetUniversalNameA(const char* local, uint32_t level,
                                                                                 void* buffer, uint32_t* size) {
  if (!local || !size) return 87;
  if (level != kUniversalNameLevel) return kInvalidLevel;
  std::optional<vqwin::testing::ScriptedAnswer> answer = script().next("WNetGetUniversalNameA");
  if (!answer) return kNotConnected;
  std::string name = answer->texts.empty() ? std::string() : answer->texts[0];
  uint32_t needed = uint32_t(sizeof(UniversalNameInfo) + name.size() + 1);
  if (answer->result == kMoreData) {
    *size = asked_room(*answer);
    return kMoreData;
  }
  if (answer->result != 0) return answer->result;
  if (!buffer || *size < needed) {
    *size = needed;
    return kMoreData;
  }
  auto* info = static_cast<UniversalNameInfo*>(buffer);
  char* text = static_cast<char*>(buffer) + sizeof(UniversalNameInfo);
  std::memcpy(text, name.c_str(), name.size() + 1);
  info->universal_name = text;
  return 0;
}

extern "C" __attribute__((visibility("default"))) uint32_t WNetGetConnectionA(const char* local, char* remote,
                                                                              uint32_t* length) {
  if (!local || !length) return 87;
  std::optional<vqwin::testing::ScriptedAnswer> answer = script().next("WNetGetConnectionA");
  if (!answer) return kNotConnected;
  std::string name = answer->texts.empty() ? std::string() : answer->texts[0];
  if (answer->result == kMoreData) {
    *length = asked_room(*answer);
    return kMoreData;
  }
  if (answer->result != 0) return answer->result;
  if (!remote || *length <= name.size()) {
    *length = uint32_t(name.size() + 1);
    return kMoreData;
  }
  std::memcpy(remote, name.c_str(), name.size() + 1);
  return 0;
}
