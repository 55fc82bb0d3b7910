// VQGetDefaultLocale, VQGetDefaultCharEncoding, VQGetHostName and VQPathExpand.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/vq_environment.h"
#include "core/vq_string.h"
#include "core/core_error.h"
#include "core/wide_api.h"
#include "platform/win32/windows.h"

namespace {

using vq::core::wide_api;
using vq::core::guarded;
using vq::core::throw_last_error;

// Wraps a body: checks the buffer first and leaves the empty text in it on failure,
// so that a caller that ignores the answer still reads a terminated text.
template <class Body>
VQRESULT with_buffer(char16_t* buffer, uint32_t capacity, Body&& body) {
  if (!buffer || capacity == 0) return E_INVALIDARG;
  VQRESULT result = guarded(body);
  if (result < 0) buffer[0] = 0;
  return result;
}

// Copies UTF-8 text into the buffer when it fits with its terminator.
VQRESULT copy_text(std::string_view text, char16_t* buffer, uint32_t capacity) {
  std::string terminated(text);
  size_t needed = VQAnsiToUnicode(nullptr, terminated.c_str(), 0);
  if (needed >= capacity) return VQ_E_BUFFER_TOO_SMALL;
  VQAnsiToUnicode(buffer, terminated.c_str(), capacity);
  return 0;
}

// The first of the variables that is set and not empty, as POSIX picks the locale of
// messages.
std::string_view messages_locale_setting() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return {};
}

// language[_territory][.codeset][@modifier] without the codeset.
std::string locale_name(std::string_view setting) {
  size_t modifier = setting.find('@');
  std::string_view base = setting.substr(0, std::min(setting.find('.'), modifier));
  if (base.empty() || base == "C" || base == "POSIX") return "en_US";
  std::string name(base);
  if (modifier != std::string_view::npos) name += setting.substr(modifier);
  return name;
}

}  // namespace

VQRESULT VQGetDefaultLocale(char16_t* buffer, uint32_t capacity) {
  return with_buffer(buffer, capacity,
                     [&] { return copy_text(locale_name(messages_locale_setting()), buffer, capacity); });
}

VQRESULT VQGetDefaultCharEncoding(char16_t* buffer, uint32_t capacity) {
  return with_buffer(buffer, capacity, [&] {
    const char* chosen = std::getenv("KORDB_ENCODING");
    return copy_text(chosen ? chosen : "UTF-8", buffer, capacity);
  });
}

VQRESULT VQGetHostName(char16_t* buffer, uint32_t capacity) {
  return with_buffer(buffer, capacity, [&]() -> VQRESULT {
    DWORD size = capacity;
    if (!wide_api().GetComputerNameW(buffer, &size)) {
      if (GetLastError() == ERROR_BUFFER_OVERFLOW) return VQ_E_BUFFER_TOO_SMALL;
      throw_last_error();
    }
    return 0;
  });
}

VQRESULT VQPathExpand(const char16_t* path, char16_t* buffer, uint32_t capacity) {
  if (!path) {
    if (buffer && capacity > 0) buffer[0] = 0;
    return E_INVALIDARG;
  }
  return with_buffer(buffer, capacity, [&]() -> VQRESULT {
    DWORD needed = wide_api().ExpandEnvironmentStringsW(path, buffer, capacity);
    if (needed == 0) throw_last_error();
    if (needed > capacity) return VQ_E_BUFFER_TOO_SMALL;
    return 0;
  });
}
