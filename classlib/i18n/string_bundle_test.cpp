// vq::i18n::StringBundle over a bundle of the test's own: texts and the parent,
// IVQResourceBundle with its buffer cases, and the operations it leaves to others.
#include "classlib/i18n/string_bundle.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "classlib/exception.h"
#include "classlib/i18n/locale.h"
#include "classlib/reference.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "classlib/testing/library_environment.h"
#include "classlib/testing/string_text.h"

namespace {

using vq::Reference;
using vq::String;
using vq::i18n::Locale;
using vq::i18n::StringBundle;

// The initializer runs before main, which registers the environment ahead of the first test; the
// test framework then owns the object and deletes it. The variable exists only to give the call a
// place at namespace scope.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using vq::testing::text;

// Texts from a table; a key that is absent or has an empty text gives the empty one.
class TableBundle : public StringBundle {
 public:
  // The parent is set here because setParent is protected and meant for bundles under
  // construction.
  TableBundle(std::map<std::u16string, std::u16string> texts, Locale* locale, StringBundle* parent = nullptr)
      : StringBundle(locale), m_texts(std::move(texts)) {
    setParent(parent);
  }

  String lookupString(const String& key) const override {
    // A plain find, since the method is const and an absent key must not be added to the table.
    auto found = m_texts.find(text(key));
    return found == m_texts.end() ? String() : String(found->second.c_str());
  }

 private:
  std::map<std::u16string, std::u16string> m_texts;
};

// The local locale reference ends with this function; the bundle lives on with the reference its
// base class took.
Reference<StringBundle> bundleOf(std::map<std::u16string, std::u16string> texts, StringBundle* parent = nullptr) {
  Reference<Locale> locale(new Locale(u"en_US"));
  return Reference<StringBundle>(new TableBundle(std::move(texts), locale.get(), parent));
}

// The exception's description, or "(none)" when the call did not throw vq::Exception.
template <class Call>
std::u16string failureOf(Call&& call) {
  // Only vq::Exception and its subclasses are caught. Another kind of exception leaves this helper
  // and fails the test by itself.
  try {
    call();
  } catch (const vq::Exception& e) {
    return text(e.getDescription());
  }
  return u"(none)";
}

TEST(StringBundleTest, AnswersItsOwnTextsAndFailsForMissingOrEmptyOnes) {
  Reference<StringBundle> bundle = bundleOf({{u"STR_A", u"alpha"}, {u"STR_EMPTY", u""}});
  EXPECT_EQ(text(bundle->getString(String(u"STR_A"))), u"alpha");
  EXPECT_EQ(failureOf([&] { bundle->getString(String(u"STR_MISSING")); }), u"Resource not found");
  EXPECT_EQ(failureOf([&] { bundle->getString(String(u"STR_EMPTY")); }), u"Resource not found");
  // An empty key gets no special treatment: it is looked up, not found in the table, and fails
  // like another missing key.
  EXPECT_EQ(failureOf([&] { bundle->getString(String()); }), u"Resource not found");
}

TEST(StringBundleTest, AKeyWithoutTextAsksTheParent) {
  Reference<StringBundle> parent = bundleOf({{u"STR_A", u"parent alpha"}, {u"STR_B", u"parent beta"}});
  // The child's empty STR_B must not hide the parent's text, while its own STR_A must win over the
  // parent's.
  Reference<StringBundle> child = bundleOf({{u"STR_A", u"child alpha"}, {u"STR_B", u""}}, parent.get());

  EXPECT_EQ(text(child->getString(String(u"STR_A"))), u"child alpha");
  EXPECT_EQ(text(child->getString(String(u"STR_B"))), u"parent beta");
  // Neither has it: the parent's failure passes on.
  EXPECT_EQ(failureOf([&] { child->getString(String(u"STR_C")); }), u"Resource not found");
}

TEST(StringBundleTest, LeavesKeysCountsAndEntriesToOtherBundles) {
  Reference<StringBundle> bundle = bundleOf({{u"STR_A", u"alpha"}});
  try {
    bundle->getKeys();
    ADD_FAILURE() << "getKeys answered";
  } catch (const vq::ResultException& e) {
    EXPECT_EQ(e.getResult(), E_NOTIMPL);
  }
  // Starts at a value other than 0, so the check below proves that GetCount clears it even while
  // answering E_NOTIMPL.
  int32_t count = 7;
  EXPECT_EQ(bundle->GetCount(&count), E_NOTIMPL);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(bundle->GetCount(nullptr), E_NOTIMPL);
  String key;
  EXPECT_EQ(bundle->GetResource(0, &key, nullptr), E_NOTIMPL);
}

TEST(StringBundleTest, GivesItsLocaleOrNone) {
  Reference<Locale> locale(new Locale(u"ja_JP"));
  Reference<StringBundle> bundle(new TableBundle({}, locale.get()));
  EXPECT_EQ(bundle->getLocale().get(), locale.get());

  IVQResourceBundle* face = bundle.get();
  Reference<IVQLocale> answered;
  // The reference GetLocale adds is taken over by `answered`, which releases it at the end of the
  // test.
  ASSERT_EQ(face->GetLocale(answered.put()), S_OK);
  EXPECT_EQ(answered.get(), static_cast<IVQLocale*>(locale.get()));
  EXPECT_EQ(face->GetLocale(nullptr), E_POINTER);

  Reference<StringBundle> without(new TableBundle({}, nullptr));
  EXPECT_FALSE(without->getLocale());
  // A made-up non-null pointer that is never followed; it shows that GetLocale really writes null
  // for a bundle without locale.
  IVQLocale* none = reinterpret_cast<IVQLocale*>(0x1);
  EXPECT_EQ(static_cast<IVQResourceBundle*>(without.get())->GetLocale(&none), S_OK);
  EXPECT_EQ(none, nullptr);
}

TEST(StringBundleTest, IsFoundAsResourceBundleThroughItsMap) {
  Reference<StringBundle> bundle = bundleOf({});
  Reference<IVQResourceBundle> face;
  EXPECT_EQ(bundle->QueryInterface(IID_IVQResourceBundle, face.putVoid()), S_OK);
  EXPECT_EQ(face.get(), static_cast<IVQResourceBundle*>(bundle.get()));
  // The bundle's own map has no row for IVQComparable, so this succeeds only through the chaining
  // row to vq::Object's map.
  Reference<IVQComparable> comparable;
  EXPECT_EQ(bundle->QueryInterface(IID_IVQComparable, comparable.putVoid()), S_OK);
}

TEST(StringBundleTest, LoadCharBufferCopiesTheTextOrAnswersACode) {
  Reference<StringBundle> bundle = bundleOf({{u"STR_A", u"alpha"}});
  IVQResourceBundle* face = bundle.get();

  String out(u"old");
  EXPECT_EQ(face->LoadCharBuffer(u"STR_A", &out), S_OK);
  EXPECT_EQ(text(out), u"alpha");

  // getString throws before the copy is reached, so a failed call leaves the caller's earlier text
  // in place.
  String kept(u"kept");
  EXPECT_EQ(face->LoadCharBuffer(u"STR_MISSING", &kept), E_FAIL);
  EXPECT_EQ(text(kept), u"kept");
  EXPECT_EQ(face->LoadCharBuffer(nullptr, &kept), E_POINTER);
  EXPECT_EQ(face->LoadCharBuffer(u"STR_A", nullptr), E_POINTER);
}

// An 8-character text into buffers of every interesting size.
struct LoadCase {
  // Passed in as `*length`: the characters the caller says the buffer holds, terminator included.
  uint32_t room;
  HRESULT result;
  // 9 in each case below, the 8 characters plus the terminator, whether or not the text was cut.
  uint32_t length;          // *length afterwards
  const char16_t* written;  // the terminated text in the buffer
};

// The test framework finds this by argument-dependent look-up, so it must stay in the namespace of
// LoadCase; without it a failing case would be shown as raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << "room " << c.room; }

class LoadStringTest : public ::testing::TestWithParam<LoadCase> {};

// Does not occur in the loaded text and is not zero, so a character written over it always shows.
constexpr char16_t kSentinel = u'#';

TEST_P(LoadStringTest, AlwaysTerminatesAndReportsTheLengthNeeded) {
  const LoadCase& c = GetParam();
  Reference<StringBundle> bundle = bundleOf({{u"STR_EIGHT", u"12345678"}});
  // Four guard characters follow the room the call is told about. They also keep data() non-null
  // for room 0, so that case differs from the null buffer tested further down.
  std::vector<char16_t> buffer(c.room + 4, kSentinel);
  uint32_t length = c.room;

  EXPECT_EQ(bundle->LoadStringW(u"STR_EIGHT", buffer.data(), &length), c.result);
  EXPECT_EQ(length, c.length);
  if (c.room > 0) {
    // The string is read up to the first zero, so this checks the terminator as well as the text:
    // with room 5, four characters and a zero at index 4.
    EXPECT_EQ(std::u16string(buffer.data()), c.written);
  } else {
    // With no room not even the terminator may be written.
    EXPECT_EQ(buffer[0], kSentinel);
  }
  // Nothing beyond the buffer the caller gave.
  for (size_t i = c.room; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], kSentinel) << "index " << i;
}

// The sizes lie on both sides of the needed 9. Room 1 holds the terminator alone, and room 0
// expects the same code and length with the buffer untouched.
INSTANTIATE_TEST_SUITE_P(Buffers, LoadStringTest,
                         ::testing::Values(LoadCase{20, S_OK, 9, u"12345678"},
                                           // Exactly the text and its terminator.
                                           LoadCase{9, S_OK, 9, u"12345678"},
                                           // One short: cut, terminated, and told so.
                                           LoadCase{8, VQ_E_INSUFFICIENT_BUFFER, 9, u"1234567"},
                                           LoadCase{5, VQ_E_INSUFFICIENT_BUFFER, 9, u"1234"},
                                           LoadCase{1, VQ_E_INSUFFICIENT_BUFFER, 9, u""},
                                           LoadCase{0, VQ_E_INSUFFICIENT_BUFFER, 9, u""}));

// A plain test beside the parameterized ones: those run under the "Buffers/" prefix, so the shared
// suite name does not clash.
TEST(LoadStringTest, AsksForTheLengthWithoutABuffer) {
  Reference<StringBundle> bundle = bundleOf({{u"STR_EIGHT", u"12345678"}});
  // The length must be 0 here, as a null buffer with a length above 0 is refused with E_POINTER.
  uint32_t length = 0;
  EXPECT_EQ(bundle->LoadStringW(u"STR_EIGHT", nullptr, &length), VQ_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, 9u);
}

TEST(LoadStringTest, RefusesBadArgumentsAndLeavesTheEmptyTextOnFailure) {
  Reference<StringBundle> bundle = bundleOf({{u"STR_EIGHT", u"12345678"}, {u"STR_EMPTY", u""}});
  // Filled with non-zero characters, so that a terminator written on failure can be seen.
  char16_t buffer[4] = {u'x', u'y', u'z', u'w'};
  uint32_t length = 4;

  EXPECT_EQ(bundle->LoadStringW(nullptr, buffer, &length), E_POINTER);
  EXPECT_EQ(bundle->LoadStringW(u"STR_EIGHT", buffer, nullptr), E_POINTER);
  EXPECT_EQ(bundle->LoadStringW(u"STR_EIGHT", nullptr, &length), E_POINTER);
  // The refused calls return before anything is stored, so the length is still the one passed in.
  EXPECT_EQ(length, 4u);

  // A missing key and a key with an empty text must be indistinguishable to the caller.
  for (const char16_t* key : {u"STR_MISSING", u"STR_EMPTY"}) {
    // Set again for each key, because the pass before has left a zero there.
    buffer[0] = u'x';
    EXPECT_EQ(bundle->LoadStringW(key, buffer, &length), E_FAIL);
    EXPECT_EQ(buffer[0], 0);
    // `*length` is assigned only after getString has returned, so a failed look-up keeps the
    // caller's value and the same variable serves the next pass.
    EXPECT_EQ(length, 4u);
  }
}

}  // namespace
