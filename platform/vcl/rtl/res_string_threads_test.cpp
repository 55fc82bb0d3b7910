// The resource-string registry under threads that raise messages while another
// translates them: every message read is one whole text, old or new.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/numbers.h"
#include "platform/vcl/rtl/res_string.h"
#include "platform/vcl/rtl/rtl_consts.h"

namespace vcl {
namespace {

// Four readers raise and check messages while this thread switches the text 2000 times, even
// rounds to the translation and odd ones back to the original. A reader may meet either text, but
// a mix of the two or a broken one counts as bad.
TEST(ResStringThreadsTest, ReadersSeeWholeTextsWhileTheyAreReplaced) {
  const String original = SInvalidInteger.text;
  const String translated = u"'%s' ist keine g\u00fcltige Ganzzahl";
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        try {
          StrToInt(u"x");
        } catch (const EConvertError& e) {
          if (e.Message() != u"'x' is not a valid integer value" && e.Message() != u"'x' ist keine g\u00fcltige Ganzzahl") {
            // Only counted here; the check runs on the main thread after the join.
            ++bad;
          }
        }
      }
    });
  }
  for (int round = 0; round < 2000; ++round) {
    const ResStringText text[] = {{SInvalidInteger.id, round % 2 == 0 ? translated : original}};
    ReplaceResourceStrings(text);
  }
  stop = true;
  // The readers must end before the locals they captured by reference go away.
  for (std::thread& t : readers) t.join();
  const ResStringText back[] = {{SInvalidInteger.id, original}};
  ReplaceResourceStrings(back);
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace vcl
