#include "platform/win32/message_box.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>

#include "platform/win32/api_barrier.h"
#include "platform/win32/text.h"
#include "platform/win32/utf.h"

namespace {

// The default answer of a type, or false when the type names no button set.
bool default_answer(UINT type, int& answer) {
  static constexpr int kButtons[][3] = {
      {IDOK, 0, 0},                           // MB_OK
      {IDOK, IDCANCEL, 0},                    // MB_OKCANCEL
      {IDABORT, IDRETRY, IDIGNORE},           // MB_ABORTRETRYIGNORE
      {IDYES, IDNO, IDCANCEL},                // MB_YESNOCANCEL
      {IDYES, IDNO, 0},                       // MB_YESNO
      {IDRETRY, IDCANCEL, 0},                 // MB_RETRYCANCEL
      {IDCANCEL, IDTRYAGAIN, IDCONTINUE},     // MB_CANCELTRYCONTINUE
  };
  UINT set = type & 0xF;
  if (set >= std::size(kButtons)) return false;
  UINT index = (type & 0xF00) >> 8;
  // A default button the set does not have falls back to the first, as on Windows.
  if (index > 2 || kButtons[set][index] == 0) index = 0;
  answer = kButtons[set][index];
  return true;
}

void write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere to report it: the box has no one to tell
    }
    done += static_cast<size_t>(n);
  }
}

void show(const std::string& caption, const std::string& text) {
  std::string line = caption + ": " + text + "\n";
  int saved_errno = errno;
  write_all(STDERR_FILENO, line);
  vqwin::append_to_message_box_log(line);
  errno = saved_errno;
}

// Both entry points: the type is checked before `texts` gives the caption and the text,
// in UTF-8.
template <class Texts>
int message_box(UINT type, Texts texts) {
  return vqwin::api_barrier(0, [&]() -> int {
    int answer = 0;
    if (!default_answer(type, answer)) {
      SetLastError(ERROR_INVALID_MSGBOX_STYLE);
      return 0;
    }
    auto [caption, text] = texts();
    show(caption, text);
    return answer;
  });
}

}  // namespace

void vqwin::append_to_message_box_log(const std::string& line) {
  const char* log = std::getenv("KORDB_MSGBOX_LOG");
  if (!log || !*log) return;
  int saved_errno = errno;
  // One write on an O_APPEND descriptor: concurrent writers' lines never interleave.
  int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    write_all(fd, line);
    ::close(fd);
  }
  errno = saved_errno;
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  return message_box(type, [&] {
    return std::pair(caption ? vqwin::to_utf8_replacing(vqwin::wide_view(caption)) : std::string("Error"),
                     vqwin::to_utf8_replacing(vqwin::wide_view(text)));
  });
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  // Decoding and encoding again turns invalid UTF-8 into U+FFFD, so the log stays UTF-8.
  auto clean = [](LPCSTR s) { return vqwin::to_utf8_replacing(vqwin::to_utf16(s ? s : "")); };
  return message_box(type, [&] { return std::pair(caption ? clean(caption) : std::string("Error"), clean(text)); });
}
