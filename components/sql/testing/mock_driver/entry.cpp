/*
 * Turns answers into what an ODBC caller sees: a return code, the records on its handle and texts
 * in its buffers. Records are replaced rather than appended, so a handle shows only its latest
 * answer.
 */
#include "components/sql/testing/mock_driver/entry.h"

#include <cstring>

namespace vqmock {
namespace {

// With size 5, "abcdef" becomes "abcd" and a NUL, length gets 6 and the result is true. Without a
// buffer, only an empty text counts as uncut.
template <class Length>
bool copy(const std::string& text, void* buffer, SQLLEN size, Length* length) {
  if (length != nullptr) *length = Length(text.size());
  if (buffer == nullptr || size <= 0) return !text.empty();
  const size_t room = size_t(size) - 1;
  const size_t n = text.size() < room ? text.size() : room;
  std::memcpy(buffer, text.data(), n);
  static_cast<char*>(buffer)[n] = '\0';
  return n < text.size();
}

}  // namespace

SQLRETURN give(Handle* handle, const Answer& answer) {
  handle->diags = answer.diags;
  return answer.rc;
}

SQLRETURN fail(Handle* handle, SQLRETURN rc, const char* state, const std::string& text) {
  handle->diags = {{state, 0, text}};
  return rc;
}

bool copy_text(const std::string& text, void* buffer, SQLLEN size, SQLSMALLINT* length) {
  return copy(text, buffer, size, length);
}
bool copy_text(const std::string& text, void* buffer, SQLLEN size, SQLINTEGER* length) {
  return copy(text, buffer, size, length);
}

std::string text_of(const SQLCHAR* text, SQLINTEGER length) {
  if (text == nullptr) return {};
  const char* p = reinterpret_cast<const char*>(text);
  // Negative lengths other than SQL_NTS give an empty text.
  return length == SQL_NTS ? std::string(p) : std::string(p, size_t(length < 0 ? 0 : length));
}

std::string rc_text(SQLRETURN rc) { return std::to_string(rc); }

}  // namespace vqmock
