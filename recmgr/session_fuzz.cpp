// Bad input for a session's named options and string compares: random option texts
// (any length, commas anywhere) through SetOption kind 3, and random texts through
// StringCompare in modes 0, 1 and a random 265-byte sequence registered as a compare
// handle. Answers outside the documented ones abort.
//
// Input: byte 0 picks the call; for a compare, byte 1 the mode (0, 1, the sequence or
// a handle never given), the next 265 bytes the sequence, the rest two texts split at
// the first 0x00.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "classlib/vqcl_init.h"
#include "platform/win32/testing/temp_root.h"
#include "recmgr/compare_handles.h"
#include "recmgr/engine_capabilities.h"
#include "recmgr/record_call.h"
#include "recmgr/session.h"
#include "recmgr/status_codes.h"

namespace {

// The engine of the fuzz run: every request succeeds and changes nothing.
class QuietRecordCall final : public RecordCall {
 public:
  uint16_t call(uint32_t, void*, void*, uint32_t*, uint32_t, void*, uint32_t*, uint32_t, int32_t, void*) override {
    return 0;
  }
};

struct Setting {
  Setting() {
    VQCLLibInit();
    TvrnDecideCapabilities([](uint8_t*, uint16_t) { return uint16_t(1); });
    if (CSession::Create("u", "p", "d", 4, &session, call) != 0) std::abort();
  }
  vqwin::testing::TempRoot root;
  QuietRecordCall call;
  CSession* session = nullptr;
};

void option(CSession& session, const std::string& text) {
  if (session.SetOption(3, reinterpret_cast<intptr_t>(text.c_str()), 0) != 0) std::abort();
  if (std::strlen(session.defaultDir()) > CSession::kTextChars) std::abort();
  if (session.openMode() > 0) std::abort();
}

void compare(CSession& session, const uint8_t* data, size_t size) {
  if (size < 2 + kRecmgrSequenceBytes) return;
  uint32_t handle = RecmgrCompareHandleAdd(data + 2);
  int32_t modes[] = {0, 1, int32_t(handle), int32_t(handle + 1000)};
  int32_t mode = modes[data[1] % 4];
  std::string rest(reinterpret_cast<const char*>(data + 2 + kRecmgrSequenceBytes), size - 2 - kRecmgrSequenceBytes);
  size_t cut = rest.find('\0');
  std::string a = rest.substr(0, cut);
  std::string b = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
  b = b.c_str();  // the text as the session reads it
  int32_t result = 77;
  int32_t status = session.StringCompare(a.c_str(), mode, b.c_str(), &result);
  bool validSequence = mode == int32_t(handle) && data[2] == 0xAC;
  if (mode == 0 || mode == 1 || validSequence) {
    if (status != 0) std::abort();
    if (mode != 1 && result != -1 && result != 0 && result != 1) std::abort();
    if (mode == 0 && (result < 0) != (a < b)) std::abort();
  } else if (status != kRecmgrBadCollatingSequence || result != 77) {
    std::abort();
  }
  RecmgrCompareHandleRemove(handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setting setting;
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    option(*setting.session, std::string(reinterpret_cast<const char*>(data + 1), size - 1).c_str());
  } else {
    compare(*setting.session, data, size);
  }
  return 0;
}
