// What the viewer shows of a file's bytes.
#include "platform/notepad/viewer_text.h"

#include <gtest/gtest.h>

namespace {

TEST(ViewerTextTest, Utf8StaysAndOtherBytesBecomeReplacementCharacters) {
  const struct {
    const char* bytes;
    const char* shown;
  } cases[] = {
      {"swevent started\r\n", "swevent started\r\n"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n\xE8\xA1\x8C\n", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n\xE8\xA1\x8C\n"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},        // a byte that is never UTF-8
      {"\xE6\x97", "\xEF\xBF\xBD"},              // a sequence cut short at the end
      {"\xC0\xAF", "\xEF\xBF\xBD"},  // an overlong form
  };
  for (const auto& c : cases) EXPECT_EQ(notepad::viewer_text(c.bytes), c.shown) << c.bytes;
}

}  // namespace
