// Test helpers that turn class-library strings into std::u16string, so tests can
// compare and print them: the characters of a vq::String, and the description of the
// vq::Exception a call throws. The results are copies the caller owns. Thread-safe as
// far as the strings given are; they block only if the given call does.
#pragma once

#include <cstddef>
#include <string>

#include "classlib/exception.h"
#include "classlib/string.h"

namespace vq::testing {

inline std::u16string text(const vq::String& string) {
  return std::u16string(string.getData(), static_cast<size_t>(string.getLength()));
}

// The description of the vq::Exception that `call` throws ("" when none is thrown).
template <class Call>
std::u16string messageOf(Call call) {
  try {
    call();
  } catch (const vq::Exception& exception) {
    return text(exception.getDescription());
  }
  return u"";
}

}  // namespace vq::testing
