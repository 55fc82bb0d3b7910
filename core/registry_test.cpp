// The core's registry calls over the stand-in registry: root codes, value types,
// expansion, buffer sizes, writes that create keys and deletes of whole trees.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/registry_roots.h"
#include "core/vq_registry.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"
#include "platform/win32/windows.h"

namespace {

using vq::core::kInvalidRegistryKey;
using vq::core::map_registry_root;
using vq::core::registry_root;

// Brings the core up once before the first test and down after the last, since the registry calls
// go through core_state() before they look at the path.
class CoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(VQCoreLibInit(), 0); }
  void TearDown() override { EXPECT_EQ(VQCoreLibUninit(), 0); }
};
::testing::Environment* const core_environment = ::testing::AddGlobalTestEnvironment(new CoreEnvironment);

// The form a native ERROR_FILE_NOT_FOUND takes once throw_status has converted it; a missing key
// and a missing value both end here.
constexpr VQRESULT kNotFound = static_cast<VQRESULT>(0x80070002);
constexpr VQRESULT kBufferTooSmall = static_cast<VQRESULT>(0x80004009);

// Size in bytes of a text as the registry stores it, terminator included: u"text" has 4 units, so
// (4 + 1) * 2 = 10.
uint32_t bytes_of(const std::u16string& text) { return static_cast<uint32_t>((text.size() + 1) * 2); }

// Fixture whose helpers go straight to the Reg calls, so a mistake in the core's type or root
// mapping cannot cancel itself out between a write and the read that checks it.
class RegistryTest : public ::testing::Test {
 protected:
  // Writes through the stand-in directly, so the core's reads are checked on their own.
  static void put(HKEY root, const char16_t* path, const char16_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    // A failed ASSERT returns from put only; the test that called it is marked failed but runs on.
    ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), 0);
    RegCloseKey(key);
  }
  static void put_text(HKEY root, const char16_t* path, const char16_t* name, const std::u16string& text,
                       DWORD type = REG_SZ) {
    put(root, path, name, type, text.c_str(), bytes_of(text));
  }
  // Every failure to open counts as absent, not just a missing key.
  static bool key_exists(HKEY root, const char16_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != 0) return false;
    RegCloseKey(key);
    return true;
  }
  // The stored type and bytes, read through the stand-in.
  static bool stored(HKEY root, const char16_t* path, const char16_t* name, DWORD& type, std::vector<BYTE>& data) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != 0) return false;
    // Asks for the size with no buffer first, then reads into a buffer of exactly that size. An
    // empty value gives size 0 and leaves data empty, while a missing key or value gives false.
    DWORD size = 0;
    LSTATUS s = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
    if (s == 0) {
      data.assign(size, 0);
      s = RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
    }
    RegCloseKey(key);
    return s == 0;
  }
  // Takes a size in bytes, as the core reports it, and drops one terminator if there is one: 10
  // bytes holding u"user" make 5 units, of which 4 are kept.
  static std::u16string text_of(const char16_t* data, uint32_t size) {
    std::u16string text(data, size / 2);
    if (!text.empty() && text.back() == 0) text.pop_back();
    return text;
  }

  // gtest builds a new fixture object for each test, so each test has its own.
  vqwin::testing::TempRoot root_;
};

// Uses the pure function with both WOW64 states, because the process running the test can show
// only one of them through registry_root.
TEST(RegistryRootsTest, MapsEveryCode) {
  // Codes 0, 1, 3 and 4 change their view with the flag; code 2 and the three codes from
  // 0x80000000 do not. The last five rows sit outside both ranges, such as 5 just above 4 and
  // 0x80000003 just above 0x80000002.
  struct Row {
    uint32_t code;
    bool wow64;
    HKEY key;
    REGSAM view;
  } rows[] = {
      {0, false, HKEY_CLASSES_ROOT, 0},
      {1, false, HKEY_LOCAL_MACHINE, 0},
      {2, false, HKEY_CURRENT_USER, 0},
      {3, false, HKEY_CLASSES_ROOT, 0},
      {4, false, HKEY_LOCAL_MACHINE, 0},
      {0, true, HKEY_CLASSES_ROOT, KEY_WOW64_32KEY},
      {1, true, HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY},
      {2, true, HKEY_CURRENT_USER, 0},
      {3, true, HKEY_CLASSES_ROOT, KEY_WOW64_64KEY},
      {4, true, HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY},
      {0x80000000u, true, HKEY_CLASSES_ROOT, 0},
      {0x80000001u, true, HKEY_CURRENT_USER, 0},
      {0x80000002u, true, HKEY_LOCAL_MACHINE, 0},
      {5, false, kInvalidRegistryKey, 0},
      {5, true, kInvalidRegistryKey, 0},
      {0x7FFFFFFFu, false, kInvalidRegistryKey, 0},
      {0x80000003u, true, kInvalidRegistryKey, 0},
      {0xFFFFFFFFu, false, kInvalidRegistryKey, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "code " << std::hex << row.code << " wow64 " << row.wow64);
    vq::core::RegistryRoot root = map_registry_root(row.code, row.wow64);
    EXPECT_EQ(root.key, row.key);
    EXPECT_EQ(root.view, row.view);
  }
  // This is a 64-bit process: no view flag for any code.
  for (uint32_t code : {0u, 1u, 2u, 3u, 4u}) EXPECT_EQ(registry_root(code).view, 0u) << code;
}

// The same path and value name exist in all three hives with different texts, so a code mapped to
// the wrong hive shows up as the wrong text rather than as a failure.
TEST_F(RegistryTest, EachRootCodeReadsItsHive) {
  put_text(HKEY_CLASSES_ROOT, u"Velqor\\Where", u"Hive", u"classes");
  put_text(HKEY_LOCAL_MACHINE, u"Velqor\\Where", u"Hive", u"machine");
  put_text(HKEY_CURRENT_USER, u"Velqor\\Where", u"Hive", u"user");
  struct Row {
    uint32_t code;
    const char16_t* hive;  // null: the call fails
  } rows[] = {
      {0, u"classes"},        {1, u"machine"},           {2, u"user"},
      {3, u"classes"},        {4, u"machine"},           {0x80000000u, u"classes"},
      {0x80000001u, u"user"}, {0x80000002u, u"machine"}, {5, nullptr},
      {6, nullptr},           {0x80000003u, nullptr},    {0xFFFFFFFFu, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "code " << std::hex << row.code);
    char16_t data[32] = {};
    uint32_t size = sizeof(data);
    // 99 is a marker that no row expects back: if it is still there after a failed call, the call
    // did not write the type.
    uint32_t type = 99;
    VQRESULT r = VQRegistryGetValue(row.code, u"Velqor\\Where", u"Hive", &type, data, &size);
    if (row.hive) {
      ASSERT_EQ(r, 0);
      EXPECT_EQ(text_of(data, size), row.hive);
      EXPECT_EQ(type, VQ_REG_TEXT);
    } else {
      // An unknown code still passes the path check; the error comes from opening a key below
      // kInvalidRegistryKey, converted by throw_status.
      EXPECT_EQ(r, E_HANDLE);
      EXPECT_EQ(type, 99u);
    }
  }
}

TEST_F(RegistryTest, ReportsCoreTypes) {
  const uint32_t number = 0x01020304;
  const uint64_t wide = 0x0102030405060708ull;
  const BYTE bytes[] = {1, 2, 3};
  // The literal adds its own terminator, so the array holds a, 0, b, c, 0, 0: 6 units, and sizeof
  // gives 12 bytes.
  const char16_t list[] = u"a\0bc\0";  // two texts and the closing terminator
  const std::u16string text = u"text";
  struct Row {
    const char16_t* name;
    DWORD os_type;
    const void* data;
    DWORD size;
    // REG_QWORD has no core type of its own, so core_type passes its number, 11, through
    // unchanged.
    uint32_t core_type;
  } rows[] = {
      {u"sz", REG_SZ, text.c_str(), bytes_of(text), VQ_REG_TEXT},
      {u"dword", REG_DWORD, &number, 4, VQ_REG_NUMBER},
      {u"binary", REG_BINARY, bytes, 3, VQ_REG_BINARY},
      {u"none", REG_NONE, bytes, 3, VQ_REG_BINARY},
      {u"multi", REG_MULTI_SZ, list, sizeof(list), VQ_REG_TEXT_LIST},
      {u"qword", REG_QWORD, &wide, 8, 11},
  };
  for (const Row& row : rows) put(HKEY_CURRENT_USER, u"Velqor\\Types", row.name, row.os_type, row.data, row.size);
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "value " << vqwin::to_utf8(row.name).value());
    BYTE data[64] = {};
    uint32_t size = sizeof(data);
    uint32_t type = 99;
    ASSERT_EQ(VQRegistryGetValue(VQ_REG_CURRENT_USER, u"Velqor\\Types", row.name, &type, data, &size), 0);
    EXPECT_EQ(type, row.core_type);
    // ASSERT rather than EXPECT, so that the comparison below runs only when both sides have
    // row.size bytes.
    ASSERT_EQ(size, row.size);
    EXPECT_EQ(std::memcmp(data, row.data, row.size), 0);
  }
}

// Covers the branch of get_value for REG_EXPAND_SZ, where the size reported and the size that must
// fit are those of the expanded text, and the type reads as plain text.
TEST_F(RegistryTest, ExpandsEnvironmentReferences) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"VQCORE_TEST_DIR", u"C:\\Program Files\\Velqor\\Data"));
  ASSERT_TRUE(SetEnvironmentVariableW(u"VQCORE_TEST_SHORT", u"x"));
  put_text(HKEY_CURRENT_USER, u"Velqor\\Expand", u"Long", u"%VQCORE_TEST_DIR%\\logs", REG_EXPAND_SZ);
  put_text(HKEY_CURRENT_USER, u"Velqor\\Expand", u"Short", u"%VQCORE_TEST_SHORT%", REG_EXPAND_SZ);
  put_text(HKEY_CURRENT_USER, u"Velqor\\Expand", u"Unset", u"%VQCORE_TEST_UNSET%\\a", REG_EXPAND_SZ);
  const std::u16string expanded = u"C:\\Program Files\\Velqor\\Data\\logs";

  // The stored text fits, its expansion does not: the expansion's size comes back.
  char16_t data[64] = {};
  // 50 bytes lies between the two sizes: the stored text is 22 units, 46 bytes with its
  // terminator, and the expansion is 33 units, 68 bytes.
  uint32_t size = 50;
  ASSERT_LT(bytes_of(u"%VQCORE_TEST_DIR%\\logs"), size);
  EXPECT_EQ(VQRegistryGetValue(VQ_REG_CURRENT_USER, u"Velqor\\Expand", u"Long", nullptr, data, &size), kBufferTooSmall);
  EXPECT_EQ(size, bytes_of(expanded));
  uint32_t type = 99;
  // Reads with the size the failed call wrote back, 68, which data can hold with its 128 bytes.
  ASSERT_EQ(VQRegistryGetValue(VQ_REG_CURRENT_USER, u"Velqor\\Expand", u"Long", &type, data, &size), 0);
  EXPECT_EQ(size, bytes_of(expanded));
  EXPECT_EQ(std::u16string(data), expanded);
  EXPECT_EQ(type, VQ_REG_TEXT);

  // Only the expansion has to fit, not the stored text.
  size = 4;
  // The stored text needs 40 bytes, so the first native read does not fit in 4. get_value then
  // reads the raw text into its own buffer, and the expansion u"x" takes exactly 4 bytes.
  ASSERT_EQ(VQRegistryGetValue(VQ_REG_CURRENT_USER, u"Velqor\\Expand", u"Short", &type, data, &size), 0);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(std::u16string(data), u"x");

  // Without a buffer: the size the expansion needs.
  size = 0;
  // A null buffer is a size query: it succeeds even with size 0, because get_value tests for the
  // null buffer before it tests whether the text fits.
  ASSERT_EQ(VQRegistryGetValue(VQ_REG_CURRENT_USER, u"Velqor\\Expand", u"Long", &type, nullptr, &size), 0);
  EXPECT_EQ(size, bytes_of(expanded));

  size = sizeof(data);
  // A reference to a variable that is not set stays in the text as written, percent signs
  // included.
  ASSERT_EQ(VQRegistryGetValue(VQ_REG_CURRENT_USER, u"Velqor\\Expand", u"Unset", &type, data, &size), 0);
  EXPECT_EQ(std::u16string(data), u"%VQCORE_TEST_UNSET%\\a");
}

TEST_F(RegistryTest, BufferTooSmallAnswersTheSizeNeeded) {
  const std::u16string text = u"Velqor KORDB";
  put_text(HKEY_LOCAL_MACHINE, u"Velqor\\Size", u"Text", text);
  std::vector<BYTE> big(2000);
  // The cast wraps at 256, which gives the bytes a repeating pattern 0 to 255 instead of one
  // constant value, so shifted data would differ.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<BYTE>(i);
  put(HKEY_LOCAL_MACHINE, u"Velqor\\Size", u"Big", REG_BINARY, big.data(), 2000);

  // 8 units are 16 bytes, while the 12 characters of the text need 26 with the terminator.
  char16_t data[8] = {};
  uint32_t size = sizeof(data);
  uint32_t type = 99;
  EXPECT_EQ(VQRegistryGetValue(VQ_REG_LOCAL_MACHINE, u"Velqor\\Size", u"Text", &type, data, &size), kBufferTooSmall);
  EXPECT_EQ(size, bytes_of(text));

  // Read as the class library reads: 1024 bytes first, then once more with the size.
  std::vector<BYTE> buffer(1024);
  size = 1024;
  // The first read offers 1024 bytes for a value of 2000; the core reports the full size, not the
  // part that is missing, so one resize is enough.
  ASSERT_EQ(VQRegistryGetValue(VQ_REG_LOCAL_MACHINE, u"Velqor\\Size", u"Big", &type, buffer.data(), &size),
            kBufferTooSmall);
  ASSERT_EQ(size, 2000u);
  buffer.resize(size);
  ASSERT_EQ(VQRegistryGetValue(VQ_REG_LOCAL_MACHINE, u"Velqor\\Size", u"Big", &type, buffer.data(), &size), 0);
  EXPECT_EQ(buffer, big);
  EXPECT_EQ(type, VQ_REG_BINARY);

  // No buffer: only the size.
  size = 0;
  // With no buffer the native call itself succeeds and fills in the size, so the answer is 0 and
  // not the buffer error. The type pointer may be null too.
  EXPECT_EQ(VQRegistryGetValue(VQ_REG_LOCAL_MACHINE, u"Velqor\\Size", u"Text", nullptr, nullptr, &size), 0);
  EXPECT_EQ(size, bytes_of(text));
}

TEST_F(RegistryTest, ReadFailures) {
  // An empty value name addresses the key's default value.
  put_text(HKEY_CURRENT_USER, u"Velqor\\Read", u"", u"default");
  char16_t data[32];
  uint32_t size = sizeof(data);
  EXPECT_EQ(VQRegistryGetValue(VQ_REG_CURRENT_USER, u"Velqor\\Missing", u"", nullptr, data, &size), kNotFound);
  size = sizeof(data);
  EXPECT_EQ(VQRegistryGetValue(VQ_REG_CURRENT_USER, u"Velqor\\Read", u"Missing", nullptr, data, &size), kNotFound);
  // get_value writes the size only on success or when the buffer is too small, so a value that is
  // not found leaves the caller's capacity as it was.
  EXPECT_EQ(size, sizeof(data));
  // The null size is refused before any key is opened, since the read needs it as the buffer's
  // capacity.
  EXPECT_EQ(VQRegistryGetValue(VQ_REG_CURRENT_USER, u"Velqor\\Read", u"", nullptr, data, nullptr), E_INVALIDARG);
  EXPECT_EQ(VQRegistryGetValue(VQ_REG_CURRENT_USER, nullptr, u"", nullptr, data, &size), E_INVALIDARG);

  // The default value under a null and an empty name.
  for (const char16_t* name : {static_cast<const char16_t*>(nullptr), u""}) {
    // Each successful read replaces size with the value's byte count, so the capacity is restored
    // before every pass.
    size = sizeof(data);
    ASSERT_EQ(VQRegistryGetValue(VQ_REG_CURRENT_USER, u"Velqor\\Read", name, nullptr, data, &size), 0);
    EXPECT_EQ(text_of(data, size), u"default");
  }
}

TEST_F(RegistryTest, KeyPathsHoldAtMost255Characters) {
  // Both keys exist; only the path length decides.
  const std::u16string longest(255, u'k');
  // 250 + 1 + 5 = 256 characters, one above the limit, while each key name alone stays within the
  // 255 that a name may have. This lets the direct write below succeed.
  const std::u16string over = std::u16string(250, u'k') + u"\\" + std::u16string(5, u'k');
  put_text(HKEY_CURRENT_USER, longest.c_str(), u"v", u"ok");
  put_text(HKEY_CURRENT_USER, over.c_str(), u"v", u"ok");
  ASSERT_EQ(over.size(), 256u);

  char16_t data[8];
  uint32_t size = sizeof(data);
  // The path check fails only on a character found at index 255: here that index holds the
  // terminator, and in the longer path it holds the last k.
  EXPECT_EQ(VQRegistryGetValue(VQ_REG_CURRENT_USER, longest.c_str(), u"v", nullptr, data, &size), 0);
  size = sizeof(data);
  // All four calls share check_key_path, so each must refuse the path before it touches the
  // registry.
  EXPECT_EQ(VQRegistryGetValue(VQ_REG_CURRENT_USER, over.c_str(), u"v", nullptr, data, &size), E_INVALIDARG);
  EXPECT_EQ(VQRegistrySetValue(VQ_REG_CURRENT_USER, over.c_str(), u"w", VQ_REG_TEXT, u"x", 4), E_INVALIDARG);
  EXPECT_EQ(VQRegistryDeleteValue(VQ_REG_CURRENT_USER, over.c_str(), u"v"), E_INVALIDARG);
  EXPECT_EQ(VQRegistryDeleteKey(VQ_REG_CURRENT_USER, over.c_str()), E_INVALIDARG);
  // The refused deletes and the refused write must have had no effect: the key is still there, and
  // the value w was not made.
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, over.c_str()));
  DWORD type;
  std::vector<BYTE> bytes;
  EXPECT_FALSE(stored(HKEY_CURRENT_USER, over.c_str(), u"w", type, bytes));
}

TEST_F(RegistryTest, SuccessLeavesTheLastErrorAlone) {
  // A marker value that the calls below would have to overwrite to be noticed; it is compared
  // once, after all four have succeeded.
  SetLastError(0xdeadbeef);
  ASSERT_EQ(VQRegistrySetValue(VQ_REG_CURRENT_USER, u"Velqor\\Quiet", u"v", VQ_REG_TEXT, u"x", 4), 0);
  char16_t data[8];
  uint32_t size = sizeof(data);
  ASSERT_EQ(VQRegistryGetValue(VQ_REG_CURRENT_USER, u"Velqor\\Quiet", u"v", nullptr, data, &size), 0);
  ASSERT_EQ(VQRegistryDeleteValue(VQ_REG_CURRENT_USER, u"Velqor\\Quiet", u"v"), 0);
  // Deleting Velqor also removes Quiet below it, so this covers the enumeration that ends each
  // level with ERROR_NO_MORE_ITEMS, which is a returned status and must not show up as the last
  // error.
  ASSERT_EQ(VQRegistryDeleteKey(VQ_REG_CURRENT_USER, u"Velqor"), 0);
  EXPECT_EQ(GetLastError(), 0xdeadbeefu);
}

// Checks each write twice: the stored type and bytes through the native calls, then the type and
// size the core reports when it reads the value back.
TEST_F(RegistryTest, WritesMapCoreTypesAndCreateMissingKeys) {
  const uint32_t number = 7;
  const uint64_t wide = 0x1122334455667788ull;
  const BYTE bytes[] = {9, 8, 7, 6};
  // With the literal's own terminator this is 3 + 1 + 3 + 1 + 1 = 9 units, 18 bytes.
  const char16_t list[] = u"one\0two\0";
  const std::u16string text = u"C:\\Velqor";
  struct Row {
    const char16_t* name;
    uint32_t core_type;
    const void* data;
    uint32_t size;
    DWORD os_type;
    // It differs from the type written where the caller passed an operating system number:
    // REG_DWORD comes back as VQ_REG_NUMBER. The REG_EXPAND_SZ row comes back as text of the same
    // size only because its text holds no reference to expand.
    uint32_t read_type;  // as the core reports it back
  } rows[] = {
      {u"text", VQ_REG_TEXT, text.c_str(), bytes_of(text), REG_SZ, VQ_REG_TEXT},
      {u"number", VQ_REG_NUMBER, &number, 4, REG_DWORD, VQ_REG_NUMBER},
      {u"binary", VQ_REG_BINARY, bytes, 4, REG_BINARY, VQ_REG_BINARY},
      {u"list", VQ_REG_TEXT_LIST, list, sizeof(list), REG_MULTI_SZ, VQ_REG_TEXT_LIST},
      // Other numbers are the operating system's types, passed unchanged.
      {u"expand", REG_EXPAND_SZ, text.c_str(), bytes_of(text), REG_EXPAND_SZ, VQ_REG_TEXT},
      {u"dword", REG_DWORD, &number, 4, REG_DWORD, VQ_REG_NUMBER},
      {u"multi", REG_MULTI_SZ, list, sizeof(list), REG_MULTI_SZ, VQ_REG_TEXT_LIST},
      {u"qword", REG_QWORD, &wide, 8, REG_QWORD, 11},
  };
  const char16_t* path = u"Velqor\\Deep\\Below\\Here";
  // None of the four levels may exist yet, or the first write would not show that set_value
  // creates the whole path.
  ASSERT_FALSE(key_exists(HKEY_LOCAL_MACHINE, u"Velqor"));
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "value " << vqwin::to_utf8(row.name).value());
    ASSERT_EQ(VQRegistrySetValue(VQ_REG_LOCAL_MACHINE, path, row.name, row.core_type, row.data, row.size), 0);
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(stored(HKEY_LOCAL_MACHINE, path, row.name, type, data));
    EXPECT_EQ(type, row.os_type);
    ASSERT_EQ(data.size(), row.size);
    EXPECT_EQ(std::memcmp(data.data(), row.data, row.size), 0);

    BYTE back[64];
    uint32_t size = sizeof(back);
    uint32_t core_type = 99;
    ASSERT_EQ(VQRegistryGetValue(VQ_REG_LOCAL_MACHINE, path, row.name, &core_type, back, &size), 0);
    EXPECT_EQ(core_type, row.read_type);
    EXPECT_EQ(size, row.size);
  }
  // The default value, and an empty value from a null buffer.
  ASSERT_EQ(VQRegistrySetValue(VQ_REG_LOCAL_MACHINE, path, u"", VQ_REG_TEXT, text.c_str(), bytes_of(text)), 0);
  // A null buffer is refused only together with a size other than 0, so this stores a value with
  // no bytes.
  ASSERT_EQ(VQRegistrySetValue(VQ_REG_LOCAL_MACHINE, path, u"empty", VQ_REG_BINARY, nullptr, 0), 0);
  DWORD type = 0;
  std::vector<BYTE> data;
  ASSERT_TRUE(stored(HKEY_LOCAL_MACHINE, path, u"", type, data));
  EXPECT_EQ(type, REG_SZ);
  ASSERT_TRUE(stored(HKEY_LOCAL_MACHINE, path, u"empty", type, data));
  EXPECT_TRUE(data.empty());
}

TEST_F(RegistryTest, WriteFailures) {
  // Claims 4 bytes but gives no buffer, which set_value refuses before it creates the key.
  EXPECT_EQ(VQRegistrySetValue(VQ_REG_CURRENT_USER, u"Velqor\\W", u"v", VQ_REG_NUMBER, nullptr, 4), E_INVALIDARG);
  EXPECT_EQ(VQRegistrySetValue(VQ_REG_CURRENT_USER, nullptr, u"v", VQ_REG_TEXT, u"x", 4), E_INVALIDARG);
  // The arguments are valid here, so the call gets as far as creating the key, which fails below
  // the invalid root.
  EXPECT_EQ(VQRegistrySetValue(5, u"Velqor\\W", u"v", VQ_REG_TEXT, u"x", 4), E_HANDLE);
  // None of the three failures may leave the key behind, although a successful write would have
  // created it.
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, u"Velqor\\W"));
}

TEST_F(RegistryTest, DeleteKeyTakesEverythingBelow) {
  const uint32_t one = 1;
  put(HKEY_CURRENT_USER, u"Velqor\\Tree", u"top", REG_DWORD, &one, 4);
  // 40 siblings, each with subkeys, make delete_key return to the same parent again and again. It
  // reads index 0 every time, because a deleted child moves the next one into its place.
  for (int i = 0; i < 40; ++i) {
    std::u16string child = u"Velqor\\Tree\\child" + vqwin::to_utf16(std::to_string(i));
    put(HKEY_CURRENT_USER, (child + u"\\a").c_str(), u"v", REG_DWORD, &one, 4);
    // Here b has a subkey but no value, and c must go before b can.
    put(HKEY_CURRENT_USER, (child + u"\\b\\c").c_str(), u"", REG_DWORD, &one, 4);
  }
  // A chain far deeper than a key path may be long.
  std::u16string deep = u"Velqor\\Tree\\deep";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, deep.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
  // Each level adds 6 characters with its separator, so 150 of them make about 900, above the
  // limit of 255. The chain can therefore only be built, and deleted, one relative name at a time
  // from an open parent.
  for (int i = 0; i < 150; ++i) {
    HKEY next = nullptr;
    ASSERT_EQ(RegCreateKeyExW(key, u"level", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &next, nullptr), 0);
    // The new key has its own handle, so the parent's can be closed at once and only one stays
    // open through the loop.
    RegCloseKey(key);
    key = next;
  }
  RegCloseKey(key);
  // Neighbours that share the name's beginning stay.
  put(HKEY_CURRENT_USER, u"Velqor\\Tree2", u"v", REG_DWORD, &one, 4);
  // A delete that matched by text prefix instead of by key would take Tree2 and Treetop along with
  // Tree.
  put(HKEY_CURRENT_USER, u"Velqor\\Treetop", u"v", REG_DWORD, &one, 4);

  ASSERT_EQ(VQRegistryDeleteKey(VQ_REG_CURRENT_USER, u"Velqor\\Tree"), 0);
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, u"Velqor\\Tree"));
  // The parent of the deleted key is not part of the tree and must remain.
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, u"Velqor"));
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, u"Velqor\\Tree2"));
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, u"Velqor\\Treetop"));

  // The tree is gone, so opening its top key fails; deleting a missing key is an error and not a
  // silent success.
  EXPECT_EQ(VQRegistryDeleteKey(VQ_REG_CURRENT_USER, u"Velqor\\Tree"), kNotFound);
  EXPECT_EQ(VQRegistryDeleteKey(5, u"Velqor"), E_HANDLE);
  EXPECT_EQ(VQRegistryDeleteKey(VQ_REG_CURRENT_USER, nullptr), E_INVALIDARG);
  // The root itself is no key to delete with everything below it.
  EXPECT_EQ(VQRegistryDeleteKey(VQ_REG_CURRENT_USER, u""), E_INVALIDARG);
  // Shows that the refused call for the root removed nothing below it.
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, u"Velqor\\Tree2"));
}

TEST_F(RegistryTest, DeleteValue) {
  const uint32_t one = 1;
  // Three values under one key, so that removing two of them also shows that the third and the key
  // itself stay.
  put(HKEY_CLASSES_ROOT, u"Velqor\\Values", u"gone", REG_DWORD, &one, 4);
  put(HKEY_CLASSES_ROOT, u"Velqor\\Values", u"kept", REG_DWORD, &one, 4);
  put(HKEY_CLASSES_ROOT, u"Velqor\\Values", u"", REG_DWORD, &one, 4);

  ASSERT_EQ(VQRegistryDeleteValue(VQ_REG_CLASSES_ROOT, u"Velqor\\Values", u"gone"), 0);
  // An empty name deletes the default value alone, not the key or its other values.
  ASSERT_EQ(VQRegistryDeleteValue(VQ_REG_CLASSES_ROOT, u"Velqor\\Values", u""), 0);
  DWORD type;
  std::vector<BYTE> data;
  EXPECT_FALSE(stored(HKEY_CLASSES_ROOT, u"Velqor\\Values", u"gone", type, data));
  EXPECT_FALSE(stored(HKEY_CLASSES_ROOT, u"Velqor\\Values", u"", type, data));
  EXPECT_TRUE(stored(HKEY_CLASSES_ROOT, u"Velqor\\Values", u"kept", type, data));

  // A missing value and, in the next call, a missing key give the same code: delete_value opens
  // the key without creating it, so either native failure is ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(VQRegistryDeleteValue(VQ_REG_CLASSES_ROOT, u"Velqor\\Values", u"gone"), kNotFound);
  EXPECT_EQ(VQRegistryDeleteValue(VQ_REG_CLASSES_ROOT, u"Velqor\\Nothing", u"kept"), kNotFound);
  EXPECT_EQ(VQRegistryDeleteValue(VQ_REG_CLASSES_ROOT, nullptr, u"kept"), E_INVALIDARG);
}

}  // namespace
