// Helpers of the mock driver's entry points: the answer of a call (its code and the
// diagnostic records it leaves on its handle) and the copy of texts into the caller's
// buffers.
#pragma once

#include <string>

#include "components/sql/testing/mock_driver/state.h"

namespace vqmock {

// Leaves `answer`'s records on `handle` and returns its code.
SQLRETURN give(Handle* handle, const Answer& answer);
// Leaves one record on `handle` and returns `rc`.
SQLRETURN fail(Handle* handle, SQLRETURN rc, const char* state, const std::string& text);

// Copies `text` into `buffer` of `size` bytes (NUL-ended when there is room) and its
// full length into `length`; true when it was cut.
bool copy_text(const std::string& text, void* buffer, SQLLEN size, SQLSMALLINT* length);
bool copy_text(const std::string& text, void* buffer, SQLLEN size, SQLINTEGER* length);

// A text the caller passed with its length (SQL_NTS: NUL-ended).
std::string text_of(const SQLCHAR* text, SQLINTEGER length);

std::string rc_text(SQLRETURN rc);

}  // namespace vqmock
