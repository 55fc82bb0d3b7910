/*
 * Fills a CString from the resource module's strings or from a printf-style format, replacing the
 * old text either way.
 */
#include "platform/mfc/cstring.h"

#include <cstdarg>

#include "platform/mfc/app_state.h"
#include "platform/mfc/resource_table.h"

BOOL CString::LoadString(UINT id) {
  const char* text = vqmfc::find_string(AfxGetResourceHandle(), static_cast<int>(id));
  text_ = text ? text : "";
  return text != nullptr;
}

void CString::FormatArgs(LPCTSTR format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up `args`, so the writing pass needs a copy.
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n < 0) {
    text_.clear();
  } else {
    text_.assign(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text_.data(), text_.size(), format, again);
    text_.resize(static_cast<size_t>(n));
  }
  va_end(again);
}
