// The message of what an action raises, for tests that compare texts.
#pragma once

#include <functional>
#include <string>

#include "platform/vcl/rtl/exception.h"

namespace vlsql::testing {

inline std::u16string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const vcl::Exception& error) {
    return error.Message();
  }
  return u"<nothing raised>";
}

}  // namespace vlsql::testing
