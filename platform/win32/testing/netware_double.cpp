// libCLNWIN32.so and libCALWIN32.so, test doubles of the NetWare client: NWCallsInit
// and NWParsePath answer as KORDB_ROOT/doubles/<library>.ini scripts them
// (scripted_answers.h): "NWCallsInit <result>", "NWParsePath 0 <server> <volume>
// <path>" (a "-" for an empty part) or "NWParsePath <result>"; without lines left,
// NWCallsInit answers 0 and NWParsePath 0x8801 (no such server). The library's name
// comes from DOUBLE_NAME at build time.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/win32/testing/scripted_answers.h"

namespace {

constexpr uint32_t kInvalidConnection = 0x8801;

vqwin::testing::ScriptedAnswers& script() {
  static vqwin::testing::ScriptedAnswers answers(DOUBLE_NAME);
  return answers;
}

void put(char* out, const std::string& text) {
  if (!out) return;
  std::string value = text == "-" ? std::string() : text;
  std::memcpy(out, value.c_str(), value.size() + 1);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) uint32_t NWCallsInit(void*, void*) {
  std::optional<vqwin::testing::ScriptedAnswer> answer = script().next("NWCallsInit");
  return answer ? answer->result : 0;
}

// The texts are written into the caller's buffers, which the NetWare client sizes at
// 48 (server), 17 (volume) and 256 (path) bytes; longer scripted parts are cut.
extern "C" __attribute__((visibility("default"))) uint32_t NWParsePath(const char* path, char* server,
                                                                       uint32_t* connection, char* volume,
                                                                       char* directory) {
  if (!path) return kInvalidConnection;
  std::optional<vqwin::testing::ScriptedAnswer> answer = script().next("NWParsePath");
  if (!answer) return kInvalidConnection;
  if (answer->result != 0) return answer->result;
  const std::vector<std::string>& t = answer->texts;
  auto part = [&](size_t i, size_t room) {
    std::string text = i < t.size() ? t[i] : "-";
    return text.substr(0, room - 1);
  };
  put(server, part(0, 48));
  put(volume, part(1, 17));
  put(directory, part(2, 256));
  if (connection) *connection = 1;
  return 0;
}
