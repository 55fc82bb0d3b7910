/*
 * Checks the registry through its public functions and through the messages of exceptions raised
 * by StrToInt. The registry is shared by the whole process and has no way to remove an entry, so
 * tests that replace a text put the built-in one back before they end, and the tests of unknown
 * ids use ids that no table here registers.
 */
#include "platform/vcl/rtl/res_string.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/numbers.h"
#include "platform/vcl/rtl/rtl_consts.h"

namespace vcl {
namespace {

// Puts the built-in texts of the given strings back, for the tests after this one.
class RestoreTexts {
 public:
  explicit RestoreTexts(std::initializer_list<ResString> strings) {
    // Takes the built-in text from the record, not the current one from the registry.
    for (const ResString& s : strings) texts_.push_back({s.id, s.text});
  }
  // Runs on each way out of the test, also when an exception leaves it.
  ~RestoreTexts() { ReplaceResourceStrings(texts_); }

 private:
  std::vector<ResStringText> texts_;
};

// Runs the callable and gives back the message it raised. The fixed text for the other case makes
// a missing exception show up as a failed comparison.
String MessageOf(const std::function<void()>& raise) {
  try {
    raise();
  } catch (const Exception& e) {
    return e.Message();
  }
  return u"(nothing raised)";
}

TEST(ResStringTest, OwnTextsAreThereFromTheStart) {
  EXPECT_EQ(LoadResString(SInvalidInteger.id), u"'%s' is not a valid integer value");
  EXPECT_EQ(LoadResString(SVarInvalidOp), u"Invalid variant operation");
}

// Two strings with one id would share the text that was registered first, because the registry
// keeps an existing entry.
TEST(ResStringTest, OwnTextsHaveDistinctIdsFrom64000) {
  std::set<int32_t> ids;
  for (const ResString& s : RtlResStrings()) {
    EXPECT_GE(s.id, 64000) << s.identifier;
    EXPECT_TRUE(ids.insert(s.id).second) << s.identifier << " shares id " << s.id;
  }
}

TEST(ResStringTest, ReplacementReachesMessagesRaisedAfterIt) {
  RestoreTexts restore{SInvalidInteger};
  // Declared outside the try block to outlive the handler. The assignment copies only the
  // Exception part, which is enough for Message.
  Exception before(u"");
  try {
    StrToInt(u"x");
  } catch (const EConvertError& e) {
    before = e;
  }
  const ResStringText translated[] = {{SInvalidInteger.id, u"'%s' ist keine g\u00fcltige Ganzzahl"}};
  ReplaceResourceStrings(translated);
  EXPECT_EQ(MessageOf([] { StrToInt(u"y"); }), u"'y' ist keine g\u00fcltige Ganzzahl");
  EXPECT_EQ(before.Message(), u"'x' is not a valid integer value") << "a message raised before keeps its text";
}

TEST(ResStringTest, ModuleTablesRegisterOnceAndKeepTranslations) {
  static constexpr ResString kModuleText{65376, "SNoCachedUpdates", u"Not in cached update mode"};
  static constexpr ResString kTable[] = {kModuleText};
  RegisterResStrings(kTable);
  EXPECT_EQ(LoadResString(65376), u"Not in cached update mode");
  const ResStringText translated[] = {{65376, u"Pas en mode de mise \u00e0 jour"}};
  ReplaceResourceStrings(translated);
  RegisterResStrings(kTable);  // a module that starts again
  EXPECT_EQ(LoadResString(kModuleText), u"Pas en mode de mise \u00e0 jour");
  // Without this the French text would stay for the rest of the process.
  const ResStringText back[] = {{65376, kModuleText.text}};
  ReplaceResourceStrings(back);
}

TEST(ResStringTest, UnknownIdsReadEmptyAndAreNotReplaced) {
  EXPECT_EQ(LoadResString(12345), u"");
  const ResStringText unknown[] = {{12346, u"nobody registered me"}};
  ReplaceResourceStrings(unknown);
  EXPECT_EQ(LoadResString(12346), u"");
  static constexpr ResString kUnregistered{12347, "SUnregistered", u"built-in text"};
  EXPECT_EQ(LoadResString(kUnregistered), u"built-in text");
  // An exception built from an unregistered record falls back to its built-in text as well.
  EXPECT_EQ(EConvertError(kUnregistered).Message(), u"built-in text");
}

}  // namespace
}  // namespace vcl
