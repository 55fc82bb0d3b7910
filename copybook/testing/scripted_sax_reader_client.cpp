/*
 * Hands a script to the twin library by looking up its exported setter by name and calling it.
 */
#include <gtest/gtest.h>

#include "bundles/common/testing/bundle_libraries.h"
#include "copybook/testing/scripted_sax_reader.h"

namespace copybook::testing {

void setSaxReaderScript(const char16_t* script) {
  auto set = reinterpret_cast<void (*)(const char16_t*)>(
      vq::bundles::testing::entryOf(kScriptedSaxReaderLibrary, kScriptedSaxReaderSetScript));
  // A fatal assertion returns from this void function, so a missing entry is not called.
  ASSERT_NE(set, nullptr);
  set(script);
}

}  // namespace copybook::testing
