// Date and time texts in the user's time locale: strftime under the locale that
// LC_ALL, else LC_TIME, else LANG names, when that locale exists on the machine, else
// under the "C" locale. Internal to the library.
//
// The locale object is made once per locale name and kept (making one costs up to
// 0.2 ms, more than the rest of a log entry); a changed environment is seen at the
// next call. Thread-safe: calls are serialised by a private lock held only while the
// text is formatted. Never blocks otherwise.
#pragma once

#include <cstddef>
#include <ctime>

namespace vq::log::detail {

// The bytes written to `out` without the terminator; 0 when the text does not fit
// `size` bytes. Throws std::bad_alloc when no locale object can be made.
size_t formatUserTime(const char* pattern, const std::tm& time, char* out, size_t size);

}  // namespace vq::log::detail
