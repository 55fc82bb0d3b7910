// RovaGetExtErrStr: the texts of status codes come from the host program's string
// table; the library carries none of its own.
#include <cstdio>
#include <cstring>

#include "platform/win32/string_resources.h"
#include "recmgr/export_barrier.h"
#include "recmgr/rova_api.h"
#include "recmgr/status_codes.h"

namespace {

// Where a code's text sits in the host's string table.
constexpr int64_t kStringIdBase = 34999;

}  // namespace

int32_t RovaGetExtErrStr(uint32_t, int32_t code, char* buffer, int32_t size, int32_t* length) {
  return RecmgrExportBarrier([&]() -> int32_t {
    if (!buffer || size <= 0) {
      if (length) *length = 0;
      return 0;
    }
    buffer[0] = '\0';
    const int64_t id = int64_t(code) + kStringIdBase;
    if (id >= 0 && id <= int64_t(UINT32_MAX)) LoadStringA(nullptr, UINT(id), buffer, size);
    size_t used = std::strlen(buffer);
    if (code <= kRecmgrFirstFoldedCode) {
      char tail[40];
      std::snprintf(tail, sizeof tail, "(Tavrin Error %d)", int(RecmgrEngineStatusOf(code)));
      size_t room = size_t(size) - 1 - used;
      size_t n = std::min(room, std::strlen(tail));
      std::memcpy(buffer + used, tail, n);
      used += n;
      buffer[used] = '\0';
    }
    if (length) *length = int32_t(used);
    return 0;
  });
}
