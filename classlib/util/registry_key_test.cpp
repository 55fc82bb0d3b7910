// Registry keys over a fresh stand-in registry per test: names and ordering, each
// value type written and read back, the second read of a long value, missing values
// and keys, type mismatches, over-long paths and bad arguments.
#include "classlib/util/registry_key.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "classlib/exceptions.h"
#include "classlib/reference.h"
#include "classlib/result_exception.h"
#include "classlib/testing/library_environment.h"
#include "classlib/testing/string_text.h"
#include "classlib/util/ro_byte_buffer.h"
#include "classlib/util/rw_byte_buffer.h"
#include "core/vq_registry.h"
#include "platform/win32/testing/temp_root.h"

namespace vq::util {
namespace {

// Registered during static initialisation, so the library is set up before the first test;
// GoogleTest deletes the environment.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// The codes are written as unsigned literals; the cast makes them negative HRESULTs, comparable
// with what the calls return.
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070002);
constexpr HRESULT kBufferTooSmall = static_cast<HRESULT>(0x80004009);

using vq::testing::text;

// What a call threw: its result code, or 0 when it returned.
template <class Call>
HRESULT thrown(Call&& call) {
  // Catches only vq::Exception and what derives from it; anything else escapes and fails the test.
  // As 0 means no exception, comparing with a failing code also proves that the call threw.
  try {
    call();
  } catch (const Exception& e) {
    return e.getResult();
  }
  return 0;
}

// The description of the vq::Exception a call threw, or "no exception".
template <class Call>
std::u16string description(Call&& call) {
  // The fallback text differs from the descriptions expected here, so a call that returns normally
  // fails the comparison.
  try {
    call();
  } catch (const Exception& e) {
    return text(e.getDescription());
  }
  return u"no exception";
}

// GoogleTest builds a new fixture for each test. Members are constructed in order of declaration,
// so root_ is in place before key_ and goes away after it.
class RegistryKeyTest : public ::testing::Test {
 protected:
  vqwin::testing::TempRoot root_;
  RegistryKey key_{VQ_REG_CURRENT_USER, String(u"Software/Velqor/Test")};
};

TEST_F(RegistryKeyTest, PathTakesBackslashesAndTheLastComponentIsTheName) {
  EXPECT_EQ(text(key_.getPath()), u"Software\\Velqor\\Test");
  EXPECT_EQ(text(key_.getName()), u"Test");
  // VQ_REG_CURRENT_USER has the value 2, which later tests write as a plain number.
  EXPECT_EQ(key_.getRoot(), 2);
  EXPECT_EQ(text(RegistryKey(1, String(u"Single")).getName()), u"Single");
  EXPECT_EQ(text(RegistryKey(1, String(u"")).getName()), u"");

  // The "/" in the relative part is converted too, because the subkey passes through the same
  // constructor. Its name is then "b", not "a\b".
  RegistryKey sub = key_.getSubKey(String(u"a/b"));
  EXPECT_EQ(sub.getRoot(), 2);
  EXPECT_EQ(text(sub.getPath()), u"Software\\Velqor\\Test\\a\\b");
  EXPECT_EQ(text(sub.getName()), u"b");
}

TEST_F(RegistryKeyTest, OrdersByRootThenPathIgnoringCase) {
  // Differs from key_ in case only, so it must compare equal and also give the same hash.
  RegistryKey same(2, String(u"SOFTWARE\\velqor\\test"));
  EXPECT_EQ(key_.compareTo(&key_), 0);
  EXPECT_EQ(key_.compareTo(&same), 0);
  EXPECT_TRUE(key_.equals(&same));
  EXPECT_EQ(key_.hashCode(), same.hashCode());

  // Has the same path as key_, so the root alone decides: 1 sorts before 2.
  RegistryKey otherRoot(1, String(u"Software\\Velqor\\Test"));
  EXPECT_EQ(otherRoot.compareTo(&key_), -1);
  EXPECT_EQ(key_.compareTo(&otherRoot), 1);
  EXPECT_FALSE(key_.equals(&otherRoot));

  // Differs in the last letter only, "u" after "t", which makes the path decide under equal roots.
  RegistryKey later(2, String(u"Software\\Velqor\\Tesu"));
  EXPECT_EQ(key_.compareTo(&later), -1);
  EXPECT_EQ(later.compareTo(&key_), 1);

  // A String is an Object as well, so it can be passed here. Its text matches the key's path, yet
  // the class decides: compareTo throws and equals answers false.
  String notAKey(u"Software\\Velqor\\Test");
  EXPECT_THROW(key_.compareTo(&notAKey), CastFailedException);
  EXPECT_THROW(key_.compareTo(nullptr), CastFailedException);
  EXPECT_FALSE(key_.equals(&notAKey));
  EXPECT_FALSE(key_.equals(nullptr));
}

TEST_F(RegistryKeyTest, TextRoundTrips) {
  key_.setString(String(u"Name"), String(u"C:\\Program Files\\\u00e9\u65e5"));
  EXPECT_EQ(text(key_.getString(String(u"Name"))), u"C:\\Program Files\\\u00e9\u65e5");
  // Stored with its terminator.
  uint32_t size = 0;
  // A null data pointer asks for the size alone, so `size` may start at 0.
  EXPECT_EQ(key_.getValue(String(u"Name"), VQ_REG_TEXT, nullptr, &size), 0);
  // The text has 19 units, the last two outside ASCII but one unit each. With the terminator that
  // makes 20 units, or 40 bytes.
  EXPECT_EQ(size, (19u + 1) * 2);

  // Stored as the terminator alone, 2 bytes. Reading counts one unit, drops it and gives the empty
  // text.
  key_.setString(String(u"Empty"), String());
  EXPECT_EQ(text(key_.getString(String(u"Empty"))), u"");
  // The default value has the empty name; names ignore case.
  key_.setString(String(), String(u"default"));
  EXPECT_EQ(text(key_.getString(String())), u"default");
  // Both the path and the value name are in another case, and the value written through key_ is
  // still found.
  EXPECT_EQ(text(RegistryKey(2, String(u"software\\VELQOR\\test")).getString(String(u"NAME"))),
            u"C:\\Program Files\\\u00e9\u65e5");
}

TEST_F(RegistryKeyTest, TextWithoutTerminatorIsTakenWhole) {
  // An array from a list of characters has no closing zero, so 6 bytes are stored. The last unit
  // read is "c", which must not be cut off.
  const char16_t units[] = {u'a', u'b', u'c'};
  key_.setValue(String(u"Raw"), VQ_REG_TEXT, units, sizeof units);
  EXPECT_EQ(text(key_.getString(String(u"Raw"))), u"abc");
}

TEST_F(RegistryKeyTest, NumberBinaryAndTextListRoundTrip) {
  uint32_t number = 0xCAFEF00D;
  key_.setValue(String(u"Number"), VQ_REG_NUMBER, &number, sizeof number);
  uint32_t read = 0;
  // Goes in as the room available and comes back as the value's length, 4 bytes in both directions
  // here.
  uint32_t size = sizeof read;
  EXPECT_EQ(key_.getValue(String(u"Number"), VQ_REG_NUMBER, &read, &size), 0);
  EXPECT_EQ(read, number);
  EXPECT_EQ(size, 4u);

  // Zeros at the start and in the middle show that the length comes from the registry, not from a
  // search for a terminator.
  const uint8_t binary[] = {0, 1, 0, 0xFF, 7};
  key_.setValue(String(u"Binary"), VQ_REG_BINARY, binary, sizeof binary);
  Reference<RWByteBuffer> bytes(new RWByteBuffer());
  EXPECT_EQ(key_.getValue(String(u"Binary"), VQ_REG_BINARY, bytes.get()), 0);
  ASSERT_EQ(bytes->getLength(), 5);
  EXPECT_EQ(std::memcmp(bytes->getData(), binary, 5), 0);

  // The literal adds a zero of its own to the two written out, so sizeof covers 9 units, or 18
  // bytes.
  const char16_t list[] = u"one\0two\0";  // two texts and the closing zero
  key_.setValue(String(u"List"), VQ_REG_TEXT_LIST, list, sizeof list);
  // A new buffer, so the length checked below cannot be left over from the binary read.
  bytes = new RWByteBuffer();
  EXPECT_EQ(key_.getValue(String(u"List"), VQ_REG_TEXT_LIST, bytes.get()), 0);
  ASSERT_EQ(bytes->getLength(), static_cast<int32_t>(sizeof list));
  EXPECT_EQ(std::memcmp(bytes->getData(), list, sizeof list), 0);
}

TEST_F(RegistryKeyTest, ValueLongerThanTheFirstReadIsReadAgainWhole) {
  // With its terminator this takes 3001 * 2 = 6002 bytes, well over the 1024 of the first read.
  // The marks at both ends show that neither end is lost.
  std::u16string longText(3000, u'x');
  longText[0] = u'<';
  longText.back() = u'>';
  key_.setString(String(u"Long"), String(longText.c_str()));
  EXPECT_EQ(text(key_.getString(String(u"Long"))), longText);

  // Into a buffer that held something before: the length becomes the value's.
  std::vector<uint8_t> blob(5000);
  // The pattern runs through all 256 byte values before it repeats, as 7 is odd; index 37 gives
  // 259, stored as 3. Bytes that are missing or shifted by a few places would show in the
  // comparison.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i * 7);
  key_.setValue(String(u"Blob"), VQ_REG_BINARY, blob.data(), static_cast<uint32_t>(blob.size()));
  Reference<RWByteBuffer> bytes(new RWByteBuffer());
  std::memcpy(bytes->getWriteLock(3), "old", 3);
  // Leaves a length of 3, so the 5000 checked below can only come from the read.
  bytes->releaseWriteLock(3);
  EXPECT_EQ(key_.getValue(String(u"Blob"), VQ_REG_BINARY, bytes.get()), 0);
  ASSERT_EQ(bytes->getLength(), 5000);
  EXPECT_EQ(std::memcmp(bytes->getData(), blob.data(), blob.size()), 0);
}

TEST_F(RegistryKeyTest, RawReadIntoASmallBufferAnswersTheSizeNeeded) {
  key_.setString(String(u"Name"), String(u"abcdef"));
  // Room for 6 bytes, while "abcdef" with its terminator needs 7 * 2 = 14.
  char16_t small[3] = {};
  uint32_t size = sizeof small;
  EXPECT_EQ(key_.getValue(String(u"Name"), VQ_REG_TEXT, small, &size), kBufferTooSmall);
  EXPECT_EQ(size, 14u);
  // The size pointer is required even when no data is asked for.
  EXPECT_EQ(key_.getValue(String(u"Name"), VQ_REG_TEXT, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(RegistryKeyTest, MissingValuesAndKeys) {
  key_.setString(String(u"Present"), String(u"x"));
  uint32_t data = 0;
  uint32_t size = sizeof data;
  EXPECT_EQ(key_.getValue(String(u"Absent"), VQ_REG_NUMBER, &data, &size), kNotFound);
  EXPECT_EQ(thrown([&] { key_.getString(String(u"Absent")); }), kNotFound);
  // Making a key object does not touch the registry, so "Nowhere" does not exist there, although
  // its parent does.
  RegistryKey missing = key_.getSubKey(String(u"Nowhere"));
  EXPECT_EQ(missing.getValue(String(u"Present"), VQ_REG_TEXT, &data, &size), kNotFound);
  EXPECT_EQ(thrown([&] { missing.getString(String(u"Present")); }), kNotFound);
  EXPECT_EQ(thrown([&] { missing.deleteKey(); }), kNotFound);
  EXPECT_EQ(thrown([&] { missing.deleteValue(String(u"Present")); }), kNotFound);
  EXPECT_EQ(thrown([&] { key_.deleteValue(String(u"Absent")); }), kNotFound);

  // A failed read leaves the buffer's length as it was.
  Reference<RWByteBuffer> bytes(new RWByteBuffer());
  // Taking and releasing the lock sets the length to 4 without writing; the content does not
  // matter here.
  bytes->getWriteLock(4);
  bytes->releaseWriteLock(4);
  EXPECT_EQ(missing.getValue(String(u"Present"), VQ_REG_TEXT, bytes.get()), kNotFound);
  EXPECT_EQ(bytes->getLength(), 4);
}

TEST_F(RegistryKeyTest, TypeMismatchThrowsAndKeepsTheBuffer) {
  uint32_t number = 5;
  key_.setValue(String(u"Number"), VQ_REG_NUMBER, &number, sizeof number);
  // getString reads through a buffer of its own, and the mismatch passes out through that write
  // bracket.
  EXPECT_EQ(description([&] { key_.getString(String(u"Number")); }), u"Registry type mismatch");
  uint32_t size = sizeof number;
  EXPECT_EQ(description([&] { key_.getValue(String(u"Number"), VQ_REG_BINARY, &number, &size); }),
            u"Registry type mismatch");

  Reference<RWByteBuffer> bytes(new RWByteBuffer());
  // The exception leaves while the bracket holds the write lock; its destructor releases the lock
  // with the former length, 0.
  EXPECT_EQ(description([&] { key_.getValue(String(u"Number"), VQ_REG_TEXT, bytes.get()); }),
            u"Registry type mismatch");
  EXPECT_EQ(bytes->getLength(), 0);
  // The write bracket was closed: the buffer can be written again.
  EXPECT_EQ(key_.getValue(String(u"Number"), VQ_REG_NUMBER, bytes.get()), 0);
  EXPECT_EQ(bytes->getLength(), 4);
}

TEST_F(RegistryKeyTest, DeletesValuesAndWholeKeys) {
  RegistryKey child = key_.getSubKey(String(u"Child\\Grandchild"));
  // Writing the value creates "Child" and "Grandchild" on the way, so no separate step is needed.
  child.setString(String(u"v"), String(u"1"));
  key_.setString(String(u"w"), String(u"2"));
  key_.deleteValue(String(u"w"));
  EXPECT_EQ(thrown([&] { key_.getString(String(u"w")); }), kNotFound);
  // Deleting a value of the parent leaves the keys below it alone.
  EXPECT_EQ(text(child.getString(String(u"v"))), u"1");

  key_.deleteKey();
  // The value was two levels below the deleted key, so this shows that the delete reaches the
  // whole tree.
  EXPECT_EQ(thrown([&] { child.getString(String(u"v")); }), kNotFound);
  EXPECT_EQ(thrown([&] { key_.getString(String(u"w")); }), kNotFound);
}

TEST_F(RegistryKeyTest, OverLongPathsAreRefused) {
  // 9 units for "Software\" and 300 more make 309, over the limit of 255.
  std::u16string longPath = u"Software\\" + std::u16string(300, u'k');
  RegistryKey tooLong(2, String(longPath.c_str()));
  uint32_t data = 0;
  uint32_t size = sizeof data;
  EXPECT_EQ(tooLong.getValue(String(u"v"), VQ_REG_NUMBER, &data, &size), E_INVALIDARG);
  Reference<RWByteBuffer> bytes(new RWByteBuffer());
  // The value was never written, yet the answer is E_INVALIDARG and not kNotFound: the path's
  // length is refused first.
  EXPECT_EQ(tooLong.getValue(String(u"v"), VQ_REG_TEXT, bytes.get()), E_INVALIDARG);
  EXPECT_EQ(thrown([&] { tooLong.getString(String(u"v")); }), E_INVALIDARG);
  EXPECT_EQ(thrown([&] { tooLong.setString(String(u"v"), String(u"x")); }), E_INVALIDARG);
  EXPECT_EQ(thrown([&] { tooLong.deleteValue(String(u"v")); }), E_INVALIDARG);
  EXPECT_EQ(thrown([&] { tooLong.deleteKey(); }), E_INVALIDARG);

  // A subkey that crosses the limit is refused the same way.
  RegistryKey deep = key_.getSubKey(String(std::u16string(250, u'd').c_str()));
  EXPECT_EQ(thrown([&] { deep.setString(String(u"v"), String(u"x")); }), E_INVALIDARG);
}

TEST_F(RegistryKeyTest, BadArgumentsAnswerCodesOrThrow) {
  Reference<ROByteBuffer> readOnly(new ROByteBuffer());
  key_.setString(String(u"v"), String(u"x"));
  // With three arguments the null selects the buffer overload, which answers before it builds a
  // bracket.
  EXPECT_EQ(key_.getValue(String(u"v"), VQ_REG_TEXT, nullptr), E_POINTER);
  // The read-only buffer refuses the write lock, and its code comes back unchanged before the
  // registry is asked.
  EXPECT_EQ(key_.getValue(String(u"v"), VQ_REG_TEXT, readOnly.get()), E_NOTIMPL);
  // A null pointer with a size of 4 promises bytes that do not exist.
  EXPECT_EQ(thrown([&] { key_.setValue(String(u"v"), VQ_REG_BINARY, nullptr, 4); }), E_INVALIDARG);
  // The root itself is never deleted.
  EXPECT_EQ(thrown([&] { RegistryKey(2, String()).deleteKey(); }), E_INVALIDARG);

  // Codes that name no root.
  for (int32_t root : {-1, 7}) {
    RegistryKey nowhere(root, String(u"Software"));
    // Only the sign is tested, as the exact code is not part of what is checked. A call that did
    // not throw would give 0 and fail.
    EXPECT_LT(thrown([&] { nowhere.setString(String(u"v"), String(u"x")); }), 0) << root;
    EXPECT_LT(thrown([&] { nowhere.getString(String(u"v")); }), 0) << root;
  }
}

}  // namespace
}  // namespace vq::util
