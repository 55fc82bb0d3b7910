// Test data: the ten bundle classes as the registry must hold them (library, set,
// locale, class identifier), written independently of the libraries' own tables,
// with the identifier's binary form for direct calls of DllGetClassObject.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/win_types.h"

namespace vq::bundles::testing {

struct ExpectedClass {
  const char* library;  // file name
  const char16_t* set;
  const char16_t* locale;
  const char16_t* clsid;  // text form, upper case, in braces

  std::u16string progID() const;
  std::u16string description() const;
  CLSID id() const;
  std::string title() const;  // set and locale, for test names
};

const std::vector<ExpectedClass>& expectedClasses();

}  // namespace vq::bundles::testing
