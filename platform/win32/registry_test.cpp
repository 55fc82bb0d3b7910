// The Reg* functions, tested as Wine tests them: the last error is set to 0xdeadbeef
// before each call and must be left alone, whatever the call answers.
#include "platform/win32/registry.h"

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/win32/handle_table.h"
#include "platform/win32/testing/temp_root.h"

namespace {

using namespace std::string_literals;
using Bytes = std::vector<BYTE>;

// Set before a call so that a write to the last error, even of 0, shows up as a changed value.
constexpr DWORD kMarker = 0xdeadbeef;

// Calls, and checks that the last error was not touched.
#define EXPECT_REG(expected, call)                          \
  do {                                                      \
    SetLastError(kMarker);                                  \
    LSTATUS expect_reg_r = (call);                          \
    EXPECT_EQ(expect_reg_r, static_cast<LSTATUS>(expected)); \
    EXPECT_EQ(GetLastError(), kMarker) << #call;            \
  } while (0)

// Two bytes per UTF-16 unit in host order, with no terminator added. Callers that want one append
// u'\0' themselves, so "hello" plus the terminator gives 12 bytes.
Bytes bytes_of(const std::u16string& text) {
  Bytes b(text.size() * 2);
  std::memcpy(b.data(), text.data(), b.size());
  return b;
}

// Zero bytes survive only if the argument knows its length, hence the ""s literals at the callers.
// A plain "any" is measured up to its first zero byte.
Bytes raw(std::string_view s) { return Bytes(s.begin(), s.end()); }

// GoogleTest builds a new fixture for each test and calls TearDown before the members are
// destroyed, so the recorded handles are closed while root_ still exists.
class RegistryTest : public ::testing::Test {
 protected:
  // Results are ignored, since a failed create or open leaves a null handle in the list. A test
  // that closes a recorded handle itself must also take it out of opened_, or it is closed a
  // second time here.
  void TearDown() override {
    for (HKEY k : opened_) RegCloseKey(k);
  }

  // Opens the key if it exists already. The check inside is not fatal: after a failure the test
  // goes on with a null key.
  HKEY create(HKEY base, const char16_t* path, REGSAM sam = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_REG(ERROR_SUCCESS, RegCreateKeyExW(base, path, 0, nullptr, 0, sam, nullptr, &key, nullptr));
    opened_.push_back(key);
    return key;
  }

  // Unlike create, this fails the test when the key is missing. A null path asks for a second
  // handle to base itself.
  HKEY open(HKEY base, const char16_t* path, REGSAM sam = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_REG(ERROR_SUCCESS, RegOpenKeyExW(base, path, 0, sam, &key));
    opened_.push_back(key);
    return key;
  }

  // The size is in bytes and covers just what the caller put in data, with or without a
  // terminator. An empty vector may pass a null pointer along with size 0.
  void set(HKEY key, const char16_t* name, DWORD type, const Bytes& data) {
    EXPECT_REG(ERROR_SUCCESS,
               RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())));
  }

  // Stores the four bytes of v as they lie in memory. Tests that compare them with
  // raw("\x07\0\0\0"s) therefore expect a little-endian machine.
  void set_dword(HKEY key, const char16_t* name, DWORD v) {
    EXPECT_REG(ERROR_SUCCESS, RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4));
  }

  // Asks twice: the null buffer in the first call yields the size, and the second call fills a
  // buffer of that size. The final resize keeps the length the second call reported. Needs a
  // handle with the right to query.
  Bytes get(HKEY key, const char16_t* name, DWORD* type = nullptr) {
    DWORD size = 0;
    EXPECT_REG(ERROR_SUCCESS, RegQueryValueExW(key, name, nullptr, type, nullptr, &size));
    Bytes data(size);
    EXPECT_REG(ERROR_SUCCESS, RegQueryValueExW(key, name, nullptr, type, data.data(), &size));
    data.resize(size);
    return data;
  }

  vqwin::testing::TempRoot root_;
  // Handles in the order create and open returned them, so pop_back drops the latest one.
  std::vector<HKEY> opened_;
};

TEST_F(RegistryTest, PredefinedKeysAreSignExtended) {
  // The 32-bit code has its top bit set, so widening it as a signed number fills the upper half
  // with ones: 0x80000000 becomes 0xFFFFFFFF80000000. This takes 64-bit pointers.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(HKEY_CLASSES_ROOT), 0xFFFFFFFF80000000u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(HKEY_CURRENT_USER), 0xFFFFFFFF80000001u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(HKEY_LOCAL_MACHINE), 0xFFFFFFFF80000002u);
  // Closing a predefined key succeeds and has no effect: the steps below go on using
  // HKEY_LOCAL_MACHINE.
  EXPECT_REG(ERROR_SUCCESS, RegCloseKey(HKEY_LOCAL_MACHINE));
  // The zero-extended code reaches the same hive.
  set_dword(create(HKEY_LOCAL_MACHINE, u"Z"), u"v", 3);
  HKEY zero_extended = reinterpret_cast<HKEY>(uintptr_t{0x80000002});
  EXPECT_EQ(get(open(zero_extended, u"z"), u"V"), raw("\x03\0\0\0"s));
}

TEST_F(RegistryTest, CreateTellsNewFromExisting) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  // Called directly rather than through create, because the test needs the disposition and closes
  // the handles itself. One call makes all the missing levels of the path.
  EXPECT_REG(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Vendor\\App", 0, nullptr, 0,
                                            KEY_ALL_ACCESS, nullptr, &key, &disposition));
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  EXPECT_REG(ERROR_SUCCESS, RegCloseKey(key));
  // The same path in another case and with one trailing backslash must reach the key made above.
  EXPECT_REG(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\vendor\\app\\", 0, nullptr, 0,
                                            KEY_ALL_ACCESS, nullptr, &key, &disposition));
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_REG(ERROR_SUCCESS, RegCloseKey(key));
  // The variable still holds the handle closed on the line before, so a second close must be
  // refused.
  EXPECT_REG(ERROR_INVALID_HANDLE, RegCloseKey(key));
}

TEST_F(RegistryTest, ValuesAreFoundWithoutRegardToCase) {
  set_dword(create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\T"), u"N", 7);
  DWORD type = 0;
  // Both the key path and the value name differ in case from what was stored, and KEY_READ is
  // enough for the query.
  EXPECT_EQ(get(open(HKEY_LOCAL_MACHINE, u"software\\t", KEY_READ), u"n", &type), raw("\x07\0\0\0"s));
  EXPECT_EQ(type, REG_DWORD);
}

TEST_F(RegistryTest, TheDefaultValueIsTheEmptyName) {
  HKEY key = create(HKEY_CLASSES_ROOT, u"App.Doc\\CLSID");
  // A new key has no default value until one is set. From here on null and "" are used in turn, to
  // show that both name the same value: set by null, read and deleted by "", then missed by null.
  EXPECT_REG(ERROR_FILE_NOT_FOUND, RegQueryValueExW(key, nullptr, nullptr, nullptr, nullptr, nullptr));
  set(key, nullptr, REG_SZ, bytes_of(u"{id}"s + u'\0'));
  EXPECT_EQ(get(key, u""), bytes_of(u"{id}"s + u'\0'));
  EXPECT_REG(ERROR_SUCCESS, RegDeleteValueW(key, u""));
  EXPECT_REG(ERROR_FILE_NOT_FOUND, RegDeleteValueW(key, nullptr));
}

TEST_F(RegistryTest, TooSmallBufferAnswersMoreDataWithTheSizeNeeded) {
  HKEY key = create(HKEY_LOCAL_MACHINE, u"K");
  set(key, u"s", REG_SZ, bytes_of(u"hello"s + u'\0'));
  BYTE buf[12];
  // The filler makes sure that the comparison at the end sees twelve bytes really written by the
  // last call.
  std::memset(buf, 'x', sizeof buf);
  DWORD size = 4, type = 0;
  // The value takes 12 bytes, five letters and a terminator at two bytes each, and 4 are offered.
  // Even on this failure the size needed and the type are reported.
  EXPECT_REG(ERROR_MORE_DATA, RegQueryValueExW(key, u"s", nullptr, &type, buf, &size));
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(type, REG_SZ);
  size = 0;
  // Size 0 with a real buffer counts as too small. It is the null buffer, not the zero size, that
  // turns the call into a size query.
  EXPECT_REG(ERROR_MORE_DATA, RegQueryValueExW(key, u"s", nullptr, nullptr, buf, &size));
  EXPECT_EQ(size, 12u);
  // No buffer: the size alone. Both null: only whether the value exists.
  size = 1;
  EXPECT_REG(ERROR_SUCCESS, RegQueryValueExW(key, u"s", nullptr, nullptr, nullptr, &size));
  EXPECT_EQ(size, 12u);
  EXPECT_REG(ERROR_SUCCESS, RegQueryValueExW(key, u"s", nullptr, nullptr, nullptr, nullptr));
  // An exact fit is enough.
  size = 12;
  EXPECT_REG(ERROR_SUCCESS, RegQueryValueExW(key, u"s", nullptr, nullptr, buf, &size));
  EXPECT_EQ(Bytes(buf, buf + 12), bytes_of(u"hello"s + u'\0'));
}

struct TextCase {
  // Becomes the end of the test's name, so it must be unique in the list and hold only letters and
  // digits.
  const char* what;
  DWORD type;
  // Bytes handed to RegSetValueExW, then the bytes a query must return. Both are std::string so
  // that embedded zeros count towards the length.
  std::string given;
  std::string stored;
};

// RegistryTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface and not TestWithParam, which would bring in a second Test base.
class TerminatorTest : public RegistryTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TerminatorTest, TextsAreStoredWithTheirTerminators) {
  const TextCase& c = GetParam();
  HKEY key = create(HKEY_LOCAL_MACHINE, u"K");
  set(key, u"v", c.type, raw(c.given));
  DWORD type = 0;
  EXPECT_EQ(get(key, u"v", &type), raw(c.stored));
  EXPECT_EQ(type, c.type);
}

// Lengths before and after show the rules. SzWithout grows from 4 bytes to 6. SzOddByte has 3, is
// filled up to 4 and then gets a terminator, making 6. SzOddZero also has 3, but filling it up to
// 4 already leaves a zero unit at the end, so it stays at 4. A list ends in two zero units:
// MultiNoEnd goes from 6 to 10 and MultiOneEnd from 8 to 10. An empty text or list is stored as
// one zero unit, 2 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminatorTest,
    ::testing::Values(TextCase{"SzWithout", REG_SZ, "a\0b\0"s, "a\0b\0\0\0"s},
                      TextCase{"SzWith", REG_SZ, "a\0b\0\0\0"s, "a\0b\0\0\0"s},
                      TextCase{"SzEmpty", REG_SZ, ""s, "\0\0"s},
                      TextCase{"SzOddByte", REG_SZ, "a\0b"s, "a\0b\0\0\0"s},
                      TextCase{"SzOddZero", REG_SZ, "a\0\0"s, "a\0\0\0"s},
                      TextCase{"ExpandWithout", REG_EXPAND_SZ, "%\0"s, "%\0\0\0"s},
                      TextCase{"MultiNoEnd", REG_MULTI_SZ, "a\0\0\0b\0"s, "a\0\0\0b\0\0\0\0\0"s},
                      TextCase{"MultiOneEnd", REG_MULTI_SZ, "a\0\0\0b\0\0\0"s, "a\0\0\0b\0\0\0\0\0"s},
                      TextCase{"MultiComplete", REG_MULTI_SZ, "a\0\0\0\0\0"s, "a\0\0\0\0\0"s},
                      TextCase{"MultiEmpty", REG_MULTI_SZ, ""s, "\0\0"s},
                      TextCase{"MultiEmptyList", REG_MULTI_SZ, "\0\0"s, "\0\0"s},
                      TextCase{"BinaryAsGiven", REG_BINARY, "a\0b\0"s, "a\0b\0"s}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(RegistryTest, EveryTypeIsKeptAsGiven) {
  HKEY key = create(HKEY_LOCAL_MACHINE, u"K");
  // Neither an odd length nor an unknown type such as 0x1234 is refused. No text types are listed,
  // since those may gain a terminator.
  const std::pair<DWORD, std::string> cases[] = {{REG_NONE, "\x01\x02"s},
                                                 {REG_BINARY, ""s},
                                                 {REG_DWORD, "\x01\x02\x03\x04"s},
                                                 {REG_DWORD, "\x01\x02"s},  // sizes are not checked
                                                 {REG_QWORD, "12345678"s},
                                                 {0x1234, "any"s}};
  // All rounds write the same value name, so each write must replace both the type and the data of
  // the one before. The last pair stays behind for the check after the loop.
  for (const auto& [type, data] : cases) {
    set(key, u"v", type, raw(data));
    DWORD stored = 0;
    EXPECT_EQ(get(key, u"v", &stored), raw(data));
    EXPECT_EQ(stored, type);
  }
  // REG_DWORD_BIG_ENDIAN is refused; the value stays as it was.
  DWORD v = 1;
  EXPECT_REG(ERROR_INVALID_PARAMETER,
             RegSetValueExW(key, u"v", 0, REG_DWORD_BIG_ENDIAN, reinterpret_cast<BYTE*>(&v), 4));
  DWORD type = 0;
  // Still the last pair of the loop, type 0x1234 with the data "any".
  EXPECT_EQ(get(key, u"v", &type), raw("any"));
  EXPECT_EQ(type, 0x1234u);
}

TEST_F(RegistryTest, MissingKeysAndValuesAreNotFound) {
  // Starts as something other than null, so that the null found below proves the failed open
  // cleared it.
  HKEY key = reinterpret_cast<HKEY>(uintptr_t{4});
  EXPECT_REG(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"No\\Such", 0, KEY_READ, &key));
  EXPECT_EQ(key, nullptr);
  HKEY k = create(HKEY_LOCAL_MACHINE, u"K");
  EXPECT_REG(ERROR_FILE_NOT_FOUND, RegQueryValueExW(k, u"none", nullptr, nullptr, nullptr, nullptr));
  EXPECT_REG(ERROR_FILE_NOT_FOUND, RegDeleteValueW(k, u"none"));
  EXPECT_REG(ERROR_FILE_NOT_FOUND, RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"No"));
  EXPECT_REG(ERROR_FILE_NOT_FOUND, RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"No"));
}

TEST_F(RegistryTest, DeletingAKeyWithSubkeysNeedsTheTreeCall) {
  HKEY parent = create(HKEY_LOCAL_MACHINE, u"P");
  create(parent, u"C\\D");
  // P still has the subkey C, and neither form of the call deletes a key that has subkeys.
  EXPECT_REG(ERROR_ACCESS_DENIED, RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"P"));
  EXPECT_REG(ERROR_ACCESS_DENIED, RegDeleteKeyExW(HKEY_LOCAL_MACHINE, u"P", KEY_WOW64_64KEY, 0));
  // The path is relative to the handle, and only its last part, D, is deleted. The 32-bit view
  // flag reaches the same key that was created without it.
  EXPECT_REG(ERROR_SUCCESS, RegDeleteKeyExW(parent, u"c\\d", KEY_WOW64_32KEY, 0));
  // Works now because C lost its only subkey on the line before.
  EXPECT_REG(ERROR_SUCCESS, RegDeleteKeyW(parent, u"C"));
  create(parent, u"E\\F");
  // With a name given, the call removes the named key too, not just what lies below it, even
  // though parent still has it open.
  EXPECT_REG(ERROR_SUCCESS, RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"p"));
  HKEY gone;
  EXPECT_REG(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"P", 0, KEY_READ, &gone));
}

TEST_F(RegistryTest, EmptyNamesDeleteTheKeyItself) {
  HKEY key = create(HKEY_LOCAL_MACHINE, u"Self");
  set_dword(key, u"v", 1);
  create(key, u"Sub");
  // A null subkey empties the key and keeps it.
  EXPECT_REG(ERROR_SUCCESS, RegDeleteTreeW(key, nullptr));
  // Start at 9, so zeros afterwards must have come from the call.
  DWORD subkeys = 9, values = 9;
  EXPECT_REG(ERROR_SUCCESS, RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                             nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(subkeys + values, 0u);
  // An empty name means the key behind the handle. A null name is a different matter:
  // RegDeleteKeyW refuses it as an invalid parameter.
  EXPECT_REG(ERROR_SUCCESS, RegDeleteKeyW(key, u""));
  HKEY gone;
  EXPECT_REG(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Self", 0, KEY_READ, &gone));
  // The root of a hive can't be deleted this way, by either call.
  EXPECT_REG(ERROR_ACCESS_DENIED, RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""));
  EXPECT_REG(ERROR_ACCESS_DENIED, RegDeleteTreeW(HKEY_LOCAL_MACHINE, u""));
}

TEST_F(RegistryTest, AKeyDeletedWhileOpenAnswersKeyDeleted) {
  // The handle is tied to the key itself and not to its path. The later calls through it must
  // therefore fail even though a key with the same path exists again.
  HKEY key = create(HKEY_LOCAL_MACHINE, u"Doomed");
  set_dword(key, u"v", 1);
  EXPECT_REG(ERROR_SUCCESS, RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Doomed"));
  create(HKEY_LOCAL_MACHINE, u"Doomed");  // a new key in its place is another key
  DWORD size = 4, v = 0;
  WCHAR name[32];
  DWORD cch = 32;
  HKEY sub;
  EXPECT_REG(ERROR_KEY_DELETED, RegQueryValueExW(key, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size));
  EXPECT_REG(ERROR_KEY_DELETED, RegSetValueExW(key, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4));
  EXPECT_REG(ERROR_KEY_DELETED, RegEnumKeyExW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr));
  EXPECT_REG(ERROR_KEY_DELETED, RegEnumValueW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr));
  EXPECT_REG(ERROR_KEY_DELETED, RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr));
  EXPECT_REG(ERROR_KEY_DELETED, RegCreateKeyExW(key, u"x", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr));
  // A null subkey would otherwise give a second handle to the same key, but a deleted key can't be
  // opened again through its old handle.
  EXPECT_REG(ERROR_KEY_DELETED, RegOpenKeyExW(key, nullptr, 0, KEY_READ, &sub));
  EXPECT_REG(ERROR_KEY_DELETED, RegDeleteKeyW(key, u""));
}

TEST_F(RegistryTest, EnumerationListsSubkeysInOrderThenNoMoreItems) {
  HKEY key = create(HKEY_LOCAL_MACHINE, u"E");
  // Created out of order, so the sorted result below can't come from the order of creation.
  for (const char16_t* n : {u"beta", u"Alpha", u"gamma"}) create(key, n);
  std::vector<std::u16string> names;
  WCHAR name[256];
  for (DWORD i = 0;; ++i) {
    // Both input and output: the call replaces the capacity with the length of the name, so it has
    // to be set again for each index.
    DWORD cch = 256;
    FILETIME ft{};
    // EXPECT_REG is spelled out here because the loop must look at the result to know when to
    // stop.
    SetLastError(kMarker);
    LSTATUS r = RegEnumKeyExW(key, i, name, &cch, nullptr, nullptr, nullptr, &ft);
    EXPECT_EQ(GetLastError(), kMarker);
    if (r == ERROR_NO_MORE_ITEMS) break;
    // Fatal on purpose: a lasting error other than ERROR_NO_MORE_ITEMS would otherwise keep the
    // loop running.
    ASSERT_EQ(r, ERROR_SUCCESS);
    // A FILETIME counts steps of 100 ns from 1601, and its low half overflows after about 429
    // seconds, so a real time has a nonzero high half.
    EXPECT_NE(ft.dwHighDateTime, 0u);
    names.emplace_back(name, cch);
  }
  EXPECT_THAT(names, ::testing::ElementsAre(u"Alpha", u"beta", u"gamma"));
  // The buffer must hold the name and its terminator.
  DWORD cch = 5;
  EXPECT_REG(ERROR_MORE_DATA, RegEnumKeyExW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr));
  // "Alpha" needs 5 characters and a terminator, so 6 is the smallest buffer that works. The
  // length reported back is 5, without the terminator.
  cch = 6;
  EXPECT_REG(ERROR_SUCCESS, RegEnumKeyExW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(cch, 5u);
  EXPECT_EQ(std::u16string(name), u"Alpha");
}

TEST_F(RegistryTest, EnumValueReportsNameTypeDataAndSizes) {
  HKEY key = create(HKEY_LOCAL_MACHINE, u"E");
  set(key, u"Second", REG_BINARY, raw("12345"));
  set_dword(key, u"First", 9);
  WCHAR name[16];
  BYTE data[8];
  DWORD cch = 16, type = 0, size = sizeof data;
  // Index 0 is "Second", the value written first: values come in the order they were set, while
  // subkeys come sorted by name.
  EXPECT_REG(ERROR_SUCCESS, RegEnumValueW(key, 0, name, &cch, nullptr, &type, data, &size));
  EXPECT_EQ(std::u16string(name, cch), u"Second");
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(size, 5u);
  cch = 16;
  // The name fits but the data doesn't, 2 bytes for 5. The call fails and still reports the size
  // needed.
  size = 2;
  EXPECT_REG(ERROR_MORE_DATA, RegEnumValueW(key, 0, name, &cch, nullptr, &type, data, &size));
  EXPECT_EQ(size, 5u);
  cch = 6;  // "Second" needs 7 with the terminator
  EXPECT_REG(ERROR_MORE_DATA, RegEnumValueW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr));
  cch = 16;
  // The key has two values, at indexes 0 and 1, so index 2 is the first one past the end.
  EXPECT_REG(ERROR_NO_MORE_ITEMS, RegEnumValueW(key, 2, name, &cch, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(RegistryTest, QueryInfoKeyCountsAndLongestNames) {
  HKEY key = create(HKEY_LOCAL_MACHINE, u"I");
  create(key, u"abc");
  create(key, u"abcdefg");
  set(key, u"v", REG_BINARY, raw("1234567890"));
  set(key, u"longname", REG_SZ, bytes_of(u"x"s + u'\0'));
  DWORD subkeys, max_subkey, max_class, values, max_name, max_data;
  FILETIME ft{};
  // Name lengths count characters without a terminator: 7 for "abcdefg", 8 for "longname". Data is
  // counted in bytes, so the 10 of the binary value beat the 4 of "x" with its terminator. The
  // class length is 0 because create passes no class.
  EXPECT_REG(ERROR_SUCCESS, RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, &max_subkey, &max_class, &values,
                                             &max_name, &max_data, nullptr, &ft));
  EXPECT_EQ(subkeys, 2u);
  EXPECT_EQ(max_subkey, 7u);
  EXPECT_EQ(max_class, 0u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(max_name, 8u);
  EXPECT_EQ(max_data, 10u);
  EXPECT_NE(ft.dwHighDateTime, 0u);
}

TEST_F(RegistryTest, RightsOfTheHandleAreKept) {
  HKEY writable = create(HKEY_LOCAL_MACHINE, u"R\\Existing");
  set_dword(writable, u"v", 1);
  // The view flag adds no rights, and the key found is the one created without it.
  HKEY reader = open(HKEY_LOCAL_MACHINE, u"R", KEY_READ | KEY_WOW64_32KEY);
  DWORD v = 2;
  HKEY sub;
  EXPECT_REG(ERROR_ACCESS_DENIED, RegSetValueExW(reader, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4));
  // R has no value "v"; it is in R\Existing. Getting ERROR_ACCESS_DENIED and not
  // ERROR_FILE_NOT_FOUND shows that rights are checked before the value is looked up.
  EXPECT_REG(ERROR_ACCESS_DENIED, RegDeleteValueW(reader, u"v"));
  EXPECT_REG(ERROR_ACCESS_DENIED, RegCreateKeyExW(reader, u"New", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr));
  // Nothing has to be made here, so a handle without the right to create subkeys is enough.
  EXPECT_REG(ERROR_SUCCESS, RegCreateKeyExW(reader, u"Existing", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr));
  RegCloseKey(sub);
  // KEY_WRITE holds no right to read: querying and listing are refused, setting a value works.
  HKEY writer = open(HKEY_LOCAL_MACHINE, u"R\\Existing", KEY_WRITE);
  WCHAR name[8];
  DWORD cch = 8;
  EXPECT_REG(ERROR_ACCESS_DENIED, RegQueryValueExW(writer, u"v", nullptr, nullptr, nullptr, nullptr));
  EXPECT_REG(ERROR_ACCESS_DENIED, RegEnumKeyExW(writer, 0, name, &cch, nullptr, nullptr, nullptr, nullptr));
  EXPECT_REG(ERROR_SUCCESS, RegSetValueExW(writer, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4));
  // Generic rights map to the key's.
  HKEY generic = open(HKEY_LOCAL_MACHINE, u"R\\Existing", 0x80000000 /* GENERIC_READ */);
  // Reads the 2 that writer stored, not the 1 from the start of the test.
  EXPECT_EQ(get(generic, u"v"), raw("\x02\0\0\0"s));
}

TEST_F(RegistryTest, OpeningWithoutASubkeyGivesAnotherHandle) {
  HKEY key = create(HKEY_LOCAL_MACHINE, u"Same");
  HKEY again = open(key, nullptr);
  HKEY root = open(HKEY_LOCAL_MACHINE, u"");
  EXPECT_NE(again, key);
  // Written through one handle and read through the other, to show that both stand for the same
  // key.
  set_dword(again, u"v", 5);
  EXPECT_EQ(get(key, u"v"), raw("\x05\0\0\0"s));
  // An empty path on a predefined key gives an ordinary handle, which works as a base for further
  // opens.
  EXPECT_EQ(get(open(root, u"same"), u"v"), raw("\x05\0\0\0"s));
}

// Windows merges HKEY_CLASSES_ROOT from the Software\Classes keys of the machine and the user.
// Here a key made under the machine's Software\Classes shows up in neither of the other two
// places.
TEST_F(RegistryTest, HkcrIsItsOwnHive) {
  set_dword(create(HKEY_LOCAL_MACHINE, u"Software\\Classes\\Thing"), u"v", 1);
  HKEY key;
  EXPECT_REG(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Thing", 0, KEY_READ, &key));
  EXPECT_REG(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Classes\\Thing", 0, KEY_READ, &key));
}

TEST_F(RegistryTest, EachRootFolderHasItsOwnRegistry) {
  HKEY first = create(HKEY_LOCAL_MACHINE, u"Mine");
  set_dword(first, u"v", 1);
  // While this second root exists, predefined keys lead to its registry, which has no "Mine".
  vqwin::testing::TempRoot other;
  HKEY key;
  EXPECT_REG(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Mine", 0, KEY_READ, &key));
  // A key opened before stays in the store it came from.
  EXPECT_EQ(get(first, u"v"), raw("\x01\0\0\0"s));
}

TEST_F(RegistryTest, AStoreOthersCanWriteIsRefused) {
  vqwin::testing::TempRoot unsafe;
  // Must come before the first registry call under this root, so that the store is refused when
  // that call needs it.
  ASSERT_EQ(chmod(unsafe.path().c_str(), 0777), 0);
  HKEY key;
  ::testing::internal::CaptureStderr();
  EXPECT_REG(ERROR_ACCESS_DENIED,
             RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  std::string err = ::testing::internal::GetCapturedStderr();
  // The message has to name the folder and the reason, since the caller gets no more than
  // ERROR_ACCESS_DENIED.
  EXPECT_THAT(err, ::testing::HasSubstr("refusing the registry store"));
  EXPECT_THAT(err, ::testing::HasSubstr(unsafe.path()));
  EXPECT_THAT(err, ::testing::HasSubstr("can be written by group or others"));
  chmod(unsafe.path().c_str(), 0700);
}

TEST_F(RegistryTest, NamesUpToTheLimitsAreTaken) {
  // The limit is 255 characters for one part of a path, not for the whole: "L\" with name255 is
  // 257 characters long and is taken.
  std::u16string name255(255, u'k'), name256(256, u'k');
  HKEY key = create(HKEY_LOCAL_MACHINE, (u"L\\" + name255).c_str());
  HKEY out;
  EXPECT_REG(ERROR_INVALID_PARAMETER,
             RegCreateKeyExW(HKEY_LOCAL_MACHINE, (u"L\\" + name256).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &out, nullptr));
  EXPECT_REG(ERROR_INVALID_PARAMETER, RegOpenKeyExW(HKEY_LOCAL_MACHINE, name256.c_str(), 0, KEY_READ, &out));
  std::u16string value16383(16383, u'v'), value16384(16384, u'v');
  set_dword(key, value16383.c_str(), 1);
  DWORD v = 1;
  EXPECT_REG(ERROR_INVALID_PARAMETER,
             RegSetValueExW(key, value16384.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4));
  // The length is checked on reading too. An overlong name is an invalid parameter, not a value
  // that was not found.
  EXPECT_REG(ERROR_INVALID_PARAMETER, RegQueryValueExW(key, value16384.c_str(), nullptr, nullptr, nullptr, nullptr));
}

TEST_F(RegistryTest, MalformedPathsAreRefused) {
  HKEY out;
  for (const char16_t* path : {u"\\Software", u"a\\\\b", u"\\", u"a\\\\"}) {
    EXPECT_REG(ERROR_BAD_PATHNAME,
               RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr));
    EXPECT_REG(ERROR_BAD_PATHNAME, RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &out));
  }
  // "/" is an ordinary character of a key name.
  create(HKEY_LOCAL_MACHINE, u"a/b");
  // Had "/" split the name, a key "a" would exist now.
  EXPECT_REG(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"a", 0, KEY_READ, &out));
}

// Gives the handle table an entry that is a valid object but not a registry key.
class OtherObject : public vqwin::KernelObject {};

TEST_F(RegistryTest, InvalidHandlesAndNullPointers) {
  HKEY key = create(HKEY_LOCAL_MACHINE, u"B");
  HANDLE other = vqwin::HandleTable::instance().insert(std::make_shared<OtherObject>());
  // Must be the last key opened, since pop_back below removes the latest entry. Otherwise TearDown
  // would close this handle again.
  HKEY closed = create(HKEY_LOCAL_MACHINE, u"B2");
  RegCloseKey(closed);
  opened_.pop_back();
  // In order: null, a number that was not handed out, a closed key, an open object of another
  // kind, and a predefined code that isn't supported. No call in the loop succeeds in opening a
  // key, so the closed number isn't given out again meanwhile.
  for (HKEY bad : {static_cast<HKEY>(nullptr), reinterpret_cast<HKEY>(uintptr_t{0x1234}), closed,
                   reinterpret_cast<HKEY>(other), reinterpret_cast<HKEY>(uintptr_t{0x80000003}) /* HKEY_USERS */}) {
    HKEY out;
    DWORD size = 0, cch = 4;
    WCHAR name[4];
    EXPECT_REG(ERROR_INVALID_HANDLE, RegOpenKeyExW(bad, u"x", 0, KEY_READ, &out));
    EXPECT_REG(ERROR_INVALID_HANDLE, RegCreateKeyExW(bad, u"x", 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr));
    EXPECT_REG(ERROR_INVALID_HANDLE, RegQueryValueExW(bad, u"x", nullptr, nullptr, nullptr, &size));
    EXPECT_REG(ERROR_INVALID_HANDLE, RegSetValueExW(bad, u"x", 0, REG_NONE, nullptr, 0));
    EXPECT_REG(ERROR_INVALID_HANDLE, RegEnumKeyExW(bad, 0, name, &cch, nullptr, nullptr, nullptr, nullptr));
    EXPECT_REG(ERROR_INVALID_HANDLE, RegEnumValueW(bad, 0, name, &cch, nullptr, nullptr, nullptr, nullptr));
    EXPECT_REG(ERROR_INVALID_HANDLE, RegQueryInfoKeyW(bad, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                      nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_REG(ERROR_INVALID_HANDLE, RegDeleteKeyW(bad, u"x"));
    EXPECT_REG(ERROR_INVALID_HANDLE, RegDeleteValueW(bad, u"x"));
    EXPECT_REG(ERROR_INVALID_HANDLE, RegDeleteTreeW(bad, u"x"));
    EXPECT_REG(ERROR_INVALID_HANDLE, RegCloseKey(bad));
  }
  // RegCloseKey left the other kind of object open.
  EXPECT_EQ(CloseHandle(other), TRUE);

  // The reserved pointer itself must be null. Passing the address of a zero is refused as well.
  DWORD reserved = 0, size = 4, cch = 4, v = 0;
  WCHAR name[4];
  EXPECT_REG(ERROR_INVALID_PARAMETER, RegOpenKeyExW(key, u"x", 0, KEY_READ, nullptr));
  EXPECT_REG(ERROR_INVALID_PARAMETER, RegCreateKeyExW(key, u"x", 0, nullptr, 0, KEY_READ, nullptr, nullptr, nullptr));
  HKEY out;
  // Creating needs a subkey name, while RegOpenKeyExW accepts null and opens the key again.
  EXPECT_REG(ERROR_INVALID_PARAMETER, RegCreateKeyExW(key, nullptr, 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr));
  // There is no value "x" under the key, so this answer also shows that parameters are checked
  // before the lookup.
  EXPECT_REG(ERROR_INVALID_PARAMETER, RegQueryValueExW(key, u"x", &reserved, nullptr, nullptr, &size));
  EXPECT_REG(ERROR_INVALID_PARAMETER,
             RegQueryValueExW(key, u"x", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), nullptr));
  // Null data is refused only when the size says there should be some. With size 0 it is accepted
  // as an empty value.
  EXPECT_REG(998 /* ERROR_NOACCESS */, RegSetValueExW(key, u"x", 0, REG_BINARY, nullptr, 4));
  EXPECT_REG(ERROR_INVALID_PARAMETER, RegEnumKeyExW(key, 0, nullptr, &cch, nullptr, nullptr, nullptr, nullptr));
  EXPECT_REG(ERROR_INVALID_PARAMETER, RegEnumKeyExW(key, 0, name, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_REG(ERROR_INVALID_PARAMETER, RegEnumKeyExW(key, 0, name, &cch, &reserved, nullptr, nullptr, nullptr));
  EXPECT_REG(ERROR_INVALID_PARAMETER, RegEnumValueW(key, 0, nullptr, &cch, nullptr, nullptr, nullptr, nullptr));
  EXPECT_REG(ERROR_INVALID_PARAMETER,
             RegEnumValueW(key, 0, name, &cch, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), nullptr));
  EXPECT_REG(ERROR_INVALID_PARAMETER, RegQueryInfoKeyW(key, nullptr, nullptr, &reserved, nullptr, nullptr, nullptr,
                                                       nullptr, nullptr, nullptr, nullptr, nullptr));
  // A class buffer without a pointer to its length is refused, because its capacity is unknown.
  EXPECT_REG(ERROR_INVALID_PARAMETER, RegQueryInfoKeyW(key, name, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                       nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_REG(ERROR_INVALID_PARAMETER, RegDeleteKeyW(key, nullptr));
}

TEST_F(RegistryTest, ThreadsOpenReadAndDeleteAtOnce) {
  // Nothing changes this key after this line, so the readers must find 42 however often "Churn"
  // comes and goes.
  set_dword(create(HKEY_LOCAL_MACHINE, u"Hot"), u"v", 42);
  std::atomic<bool> stop{false};
  // The readers count surprises here instead of using EXPECT_REG, and the total is checked once
  // after they have ended.
  std::atomic<int> unexpected{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop) {
        HKEY key;
        LSTATUS r = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Churn", 0, KEY_READ, &key);
        // Normal between a delete and the next create.
        if (r == ERROR_FILE_NOT_FOUND) continue;
        if (r != ERROR_SUCCESS) {
          ++unexpected;
          continue;
        }
        DWORD v = 0, size = 4;
        r = RegQueryValueExW(key, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
        // All three answers can occur: the value is there, the key was deleted after it was
        // opened, or it was opened between its creation and the setting of "v".
        if (r != ERROR_SUCCESS && r != ERROR_KEY_DELETED && r != ERROR_FILE_NOT_FOUND) ++unexpected;
        // Closing must succeed even if the key has been deleted in the meantime.
        if (RegCloseKey(key) != ERROR_SUCCESS) ++unexpected;
        DWORD hot = 0;
        size = 4;
        HKEY hkey;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Hot", 0, KEY_READ, &hkey) != ERROR_SUCCESS) {
          ++unexpected;
          continue;
        }
        if (RegQueryValueExW(hkey, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&hot), &size) != 0 || hot != 42) {
          ++unexpected;
        }
        RegCloseKey(hkey);
      }
    });
  }
  // Each round makes the key, gives it a value and deletes it, so readers can meet it in each of
  // these states.
  for (int i = 0; i < 100; ++i) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Churn", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    DWORD v = static_cast<DWORD>(i);
    RegSetValueExW(key, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
    RegCloseKey(key);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Churn");
  }
  // The readers loop until they see this, so it has to be set before the joins.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(unexpected, 0);
}

}  // namespace
