// Fuzz entry for the location builder and the capability rules: any bytes as the
// builder's texts, area size and flags, and as the engine's version answer. The
// builder never writes past its area and answers 0 with a shorter text, -3213, or
// -3402 (no outside component is registered in the run's root).
//
// Input: byte 0 flags (bit 0 URI naming, bit 1 no database name, bit 2 the system
// database), bytes 1-2 the area size (at most 300), bytes 3-17 a version answer, then
// the texts separated by zero bytes: name, location, database user and password,
// login user and password.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/testing/temp_root.h"
#include "recmgr/engine_capabilities.h"
#include "recmgr/status_codes.h"
#include "recmgr/tvrn_location.h"

namespace {

constexpr size_t kHeader = 18;
constexpr size_t kGuard = 32;
constexpr uint8_t kGuardByte = 0xA5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The component look-up reads the registry of a root of the run's own.
  static const vqwin::testing::TempRoot root;
  if (size < kHeader) return 0;
  const uint8_t flags = data[0];
  const int32_t areaSize = int32_t((data[1] | data[2] << 8) % 301);
  // Either rule may hold on any answer; only reading it must be safe.
  uint8_t version[kTvrnVersionAnswerBytes];
  std::memcpy(version, data + 3, sizeof version);
  (void)TvrnVersionSupportsUri(version);
  (void)TvrnVersionIsLocal850(version);

  std::vector<std::string> texts(6);
  size_t which = 0;
  for (size_t i = kHeader; i < size && which < texts.size(); ++i) {
    if (data[i] == 0) {
      ++which;
    } else {
      texts[which].push_back(char(data[i]));
    }
  }
  const char* name = (flags & 2) ? nullptr : (flags & 4) ? "<SYSTEM>" : texts[0].c_str();
  std::vector<uint8_t> area(size_t(areaSize) + kGuard, kGuardByte);
  char* out = reinterpret_cast<char*>(area.data());
  int32_t status = TvrnBuildLocation(name, texts[1].c_str(), areaSize ? out : nullptr, areaSize, texts[2].c_str(),
                                     texts[3].c_str(), (flags & 1) != 0, texts[4].c_str(), texts[5].c_str());
  for (size_t i = size_t(areaSize); i < area.size(); ++i) {
    if (area[i] != kGuardByte) std::abort();
  }
  if (status == 0) {
    if (std::memchr(out, 0, size_t(areaSize)) == nullptr) std::abort();
  } else if (status != kRecmgrLocationTooLong && status != kRecmgrLoginComponentFailed) {
    std::abort();
  }
  return 0;
}
