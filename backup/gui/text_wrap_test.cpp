/*
 * Runs wrap_to_width over a table of texts, widths and expected lines. The measure counts units
 * instead of pixels, so the results depend on no font.
 */
#include "backup/gui/text_wrap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One unit per narrow character, two per wide one (any three-byte code point here).
int units(const std::string& line) {
  int width = 0;
  for (size_t i = 0; i < line.size();) {
    const auto lead = static_cast<unsigned char>(line[i]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xE0 ? 3 : 2;
    width += length == 3 ? 2 : 1;
    i += length;
  }
  return width;
}

TEST(TextWrap, LinesBreakAtTheLastBreakThatFits) {
  // A line exactly as wide as the width still fits. In the closing punctuation case no break lies
  // before the full stop: あい。 measures 6 against a width of 4, so the first line falls back to あ,
  // and い。 then fills its 4 units.
  const struct {
    const char* what;
    std::string text;
    int width;
    std::string lines;
  } cases[] = {
      {"fits whole", "Stashwell is OFF.", 20, "Stashwell is OFF."},
      {"at spaces", "Stashwell installation problem. Reinstall your Stashwell software.", 32,
       "Stashwell installation problem.\nReinstall your Stashwell\nsoftware."},
      {"spaces at the break dropped", "aa   bb", 3, "aa\nbb"},
      {"a word wider than the width stays whole", "abcdefgh ij", 4, "abcdefgh\nij"},
      {"between wide characters", "あいうえおかき", 6, "あいう\nえおか\nき"},
      {"closing punctuation stays with the character before", "あい。うえ", 4, "あ\nい。\nうえ"},
      {"after the full stop, before a Latin word", "問題があります。Stashwell ソフト", 16,
       "問題があります。\nStashwell ソフト"},
      {"empty", "", 10, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(vlbackupgui::wrap_to_width(c.text, c.width, units), c.lines);
  }
}

}  // namespace
