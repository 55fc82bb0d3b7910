/*
 * Passes debug text from both entry points to emit, which holds one lock while it writes standard
 * error first and then the optional log, opened anew for each text.
 */
#include "platform/win32/debug_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/win32/api_barrier.h"
#include "platform/win32/utf.h"

namespace {

void write_all(int fd, std::string_view text) {
  // write may take only part of the text, so the loop goes on with the rest; an error drops what
  // is left.
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(size_t(n));
  }
}

void emit(std::string_view text) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  write_all(STDERR_FILENO, text);
  const char* log = std::getenv("KORDB_DEBUG_LOG");
  if (!log || !*log) return;
  int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  write_all(fd, text);
  ::close(fd);
}

}  // namespace

void OutputDebugStringA(const char* text) {
  vqwin::api_barrier<int>(0, [&] {
    if (text) emit(text);
    return 0;
  });
}

void OutputDebugStringW(LPCWSTR text) {
  vqwin::api_barrier<int>(0, [&] {
    if (text) emit(vqwin::to_utf8_replacing(vqwin::wide_view(text)));
    return 0;
  });
}
