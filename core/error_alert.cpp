// VQErrorAlertSetMethod and VQErrorAlert.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "core/core_error.h"
#include "core/vq_string.h"
#include "core/vq_system.h"
#include "platform/win32/message_box.h"

namespace {

// The only method that writes to standard error; any other value, the initial 0 included, shows a
// message box.
constexpr int32_t kConsoleMethod = 9;
std::atomic<int32_t> g_method{0};

// Null gives the empty text. The first conversion only measures; the string then gets one unit
// more for the terminator, and the second conversion's return value trims it off again.
std::string narrow(const char16_t* text) {
  if (!text) return {};
  size_t needed = VQUnicodeToAnsi(nullptr, text, 0);
  if (needed == SIZE_MAX) return "?";  // an unpaired surrogate: the alert still goes out
  std::string out(needed + 1, '\0');
  out.resize(VQUnicodeToAnsi(out.data(), text, out.size()));
  return out;
}

}  // namespace

VQRESULT VQErrorAlertSetMethod(int32_t method) {
  g_method.store(method, std::memory_order_relaxed);
  return 0;
}

VQRESULT VQErrorAlert(int32_t kind, const char16_t* title, const char16_t* text) {
  if (kind != 1) return E_INVALIDARG;
  return vq::core::guarded([&]() -> VQRESULT {
    if (g_method.load(std::memory_order_relaxed) != kConsoleMethod) {
      static const char16_t kEmpty[] = u"";
      MessageBoxW(nullptr, text ? text : kEmpty,
                  title ? title : kEmpty, MB_OK | MB_ICONERROR);
      return 0;
    }
    // One write, so that alerts of several threads never interleave within a line.
    std::string line = narrow(title) + ": " + narrow(text) + "\n";
    // A partial write is not continued: it counts as a failure, just like an error return of -1.
    ssize_t written = write(STDERR_FILENO, line.data(), line.size());
    return written == ssize_t(line.size()) ? 0 : E_FAIL;
  });
}
