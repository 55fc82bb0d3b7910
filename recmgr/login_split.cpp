#include "recmgr/login_split.h"

#include <cstring>

namespace {

void copyCut(char* out, const char* from, size_t length) {
  if (length > kLoginTextChars) length = kLoginTextChars;
  std::memcpy(out, from, length);
  out[length] = '\0';
}

}  // namespace

void RecmgrSplitLogin(const char* text, char* first, char* second) {
  const char* whole = text ? text : "";
  const char* mark = std::strstr(whole, "___");
  if (!mark) {
    copyCut(first, whole, std::strlen(whole));
    second[0] = '\0';
    return;
  }
  copyCut(first, whole, size_t(mark - whole));
  copyCut(second, mark + 3, std::strlen(mark + 3));
}
