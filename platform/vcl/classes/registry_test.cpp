/*
 * Tests TRegistry against keys prepared with the plain Win32 calls, so that setup and cross-checks
 * do not depend on the class under test. SetUp writes a data-source key holding one text and a
 * second key holding a number; the tests then open, read and close through TRegistry. The keys lie
 * under HKEY_LOCAL_MACHINE while a new TRegistry starts at HKEY_CURRENT_USER, so each test that
 * opens a key sets the root first.
 */
#include "platform/vcl/classes/registry.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"

namespace vcl {
namespace {

// Has no leading backslash, which is the form CurrentPath answers, so the two compare directly.
constexpr const char16_t* kDataSource = u"SOFTWARE\\ODBC\\ODBC.INI\\DS1";
// Values a data-source file cannot hold (other types, long texts) live in the store.
constexpr const char16_t* kStoreKey = u"SOFTWARE\\Velqor Software\\RegistryTest\\DS1";

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Put(kDataSource, u"TranslationDLL", u"C:\\Velqor\\xlat.dll");
    HKEY key = Create(kStoreKey);
    const DWORD number = 7;
    ASSERT_EQ(RegSetValueExW(key, u"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // The caller closes the handle. EXPECT is used because gtest's ASSERT macros need a function
  // returning void.
  static HKEY Create(const char16_t* path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    return key;
  }
  static void Put(const char16_t* path, const char16_t* name, const String& text) {
    HKEY key = Create(path);
    // The byte count includes the terminating null: 70000 units are written as 140002 bytes.
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // Asks the system directly, without going through TRegistry::KeyExists.
  static bool Exists(const char16_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  // gtest builds a new fixture for each test, so root_ is made afresh before SetUp writes any key.
  vqwin::testing::TempRoot root_;
};

TEST_F(RegistryTest, ADataSourceKeyOpensFromTheRootAndReadsItsText) {
  Scoped<TRegistry> reg(New<TRegistry>());
  EXPECT_EQ(reg->RootKey(), HKEY_CURRENT_USER);
  EXPECT_EQ(reg->Access(), KEY_ALL_ACCESS);
  reg->SetRootKey(HKEY_LOCAL_MACHINE);
  // The leading backslash starts the name at the root and does not show up in CurrentPath below.
  ASSERT_TRUE(reg->OpenKey(u"\\SOFTWARE\\ODBC\\ODBC.INI\\DS1", false));
  EXPECT_NE(reg->CurrentKey(), nullptr);
  EXPECT_EQ(reg->CurrentPath(), kDataSource);
  EXPECT_EQ(reg->ReadString(u"TranslationDLL"), u"C:\\Velqor\\xlat.dll");
  EXPECT_TRUE(reg->ValueExists(u"TranslationDLL"));
  EXPECT_FALSE(reg->ValueExists(u"Missing"));
  // A missing value in an open key reads as empty; without an open key the same call raises.
  EXPECT_EQ(reg->ReadString(u"Missing"), u"");
  reg->CloseKey();
  // The second call finds a null handle and does nothing.
  reg->CloseKey();
  EXPECT_EQ(reg->CurrentKey(), nullptr);
  // The value still exists, but with no key open the answer is false.
  EXPECT_FALSE(reg->ValueExists(u"TranslationDLL"));
}

TEST_F(RegistryTest, NamesWithoutABackslashStartAtTheOpenKey) {
  Scoped<TRegistry> reg(New<TRegistry>());
  reg->SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg->OpenKeyReadOnly(u"SOFTWARE\\ODBC"));
  EXPECT_TRUE(reg->KeyExists(u"ODBC.INI\\DS1"));
  // Looked up below SOFTWARE\ODBC, which has no such subkey; the leading backslash in the next
  // check goes back to the root.
  EXPECT_FALSE(reg->KeyExists(u"SOFTWARE"));
  EXPECT_TRUE(reg->KeyExists(u"\\SOFTWARE"));
  // Relative, with a trailing backslash: the path is joined from "SOFTWARE\ODBC" and
  // "ODBC.INI\DS1".
  ASSERT_TRUE(reg->OpenKey(u"ODBC.INI\\DS1\\", false));
  EXPECT_EQ(reg->CurrentPath(), kDataSource);
  EXPECT_EQ(reg->ReadString(u"TranslationDLL"), u"C:\\Velqor\\xlat.dll");
}

TEST_F(RegistryTest, AMissingKeyAnswersFalseCreatesNothingAndKeepsTheOpenKey) {
  Scoped<TRegistry> reg(New<TRegistry>());
  reg->SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg->OpenKey(u"\\SOFTWARE\\ODBC\\ODBC.INI\\DS1", false));
  EXPECT_FALSE(reg->OpenKey(u"\\SOFTWARE\\ODBC\\ODBC.INI\\DS2", false));
  EXPECT_FALSE(reg->OpenKeyReadOnly(u"\\SOFTWARE\\ODBC\\ODBC.INI\\DS2"));
  EXPECT_FALSE(reg->KeyExists(u"\\SOFTWARE\\ODBC\\ODBC.INI\\DS2"));
  // Confirms that the failed opens above did not create the key.
  EXPECT_FALSE(Exists(u"SOFTWARE\\ODBC\\ODBC.INI\\DS2"));
  // Only when asked to.
  ASSERT_TRUE(reg->OpenKey(u"\\SOFTWARE\\ODBC\\ODBC.INI\\DS3", true));
  EXPECT_TRUE(Exists(u"SOFTWARE\\ODBC\\ODBC.INI\\DS3"));
  // DS3 became the current key, so DS1 has to be opened again before its value can be read.
  ASSERT_TRUE(reg->OpenKey(u"\\SOFTWARE\\ODBC\\ODBC.INI\\DS1", false));
  EXPECT_EQ(reg->ReadString(u"TranslationDLL"), u"C:\\Velqor\\xlat.dll");
  // Another root closes the key.
  reg->SetRootKey(HKEY_CURRENT_USER);
  EXPECT_EQ(reg->CurrentKey(), nullptr);
  // The name now starts at HKEY_CURRENT_USER, where SetUp created nothing.
  EXPECT_FALSE(reg->KeyExists(u"\\SOFTWARE\\ODBC\\ODBC.INI\\DS1"));
}

TEST_F(RegistryTest, AValueOfAnotherKindRaisesAndALongOneReadsWhole) {
  const String long_text(70000, u'x');
  Put(kStoreKey, u"Long", long_text);
  Scoped<TRegistry> reg(New<TRegistry>());
  reg->SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg->OpenKeyReadOnly(kStoreKey));
  EXPECT_TRUE(reg->ValueExists(u"Number"));
  // Caught by hand so that the message can be compared; the ADD_FAILURE reports a call that
  // returns normally.
  try {
    reg->ReadString(u"Number");
    ADD_FAILURE() << "no raise";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), u"Invalid data type for 'Number'");
  }
  // Equality also shows that the stored terminator is not part of the answer.
  EXPECT_EQ(reg->ReadString(u"Long"), long_text);
}

TEST_F(RegistryTest, ADataSourceKeyIsASectionOfTheSystemFile) {
  // The value SetUp wrote through the registry calls is expected as a line of the [DS1] section.
  std::string file = vqwin::testing::read_file(root_.odbc_folder() + "/odbc.ini");
  EXPECT_NE(file.find("[DS1]\nTranslationDLL=C:\\Velqor\\xlat.dll\n"), std::string::npos) << file;
  // Changes the file behind the registry's back; a key opened afterwards has to give the new text,
  // not the one from SetUp.
  vqwin::testing::write_file(root_.odbc_folder() + "/odbc.ini", "[DS1]\nTranslationDLL=D:\\other.dll\n");
  Scoped<TRegistry> reg(New<TRegistry>());
  reg->SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg->OpenKeyReadOnly(kDataSource));
  EXPECT_EQ(reg->ReadString(u"TranslationDLL"), u"D:\\other.dll");
}

TEST_F(RegistryTest, ReadingWithoutAnOpenKeyRaises) {
  Scoped<TRegistry> reg(New<TRegistry>());
  // The null current key becomes ERROR_INVALID_HANDLE inside ReadString, which raises.
  EXPECT_THROW(reg->ReadString(u"TranslationDLL"), ERegistryException);
}

}  // namespace
}  // namespace vcl
