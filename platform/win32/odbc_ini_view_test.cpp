// The registry's ODBC keys over unixODBC's files, through the Reg* functions and vqreg
// processes, each test in a root of its own.
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/odbc/odbc_api.h"
#include "platform/win32/memory_registry_store.h"
#include "platform/win32/odbc_ini_view.h"
#include "platform/win32/registry.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"

namespace {

using ::testing::HasSubstr;
using vqwin::testing::read_file;

// Fixture for the view tests. The helpers wrap the Reg* calls, and the handles that create() opens
// or a test pushes are kept in opened_. TearDown closes them before the members are destroyed, so
// root_ is still in place while handles are open.
class OdbcIniViewTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (HKEY k : opened_) RegCloseKey(k);
  }

  std::string system_file() const { return root_.odbc_folder() + "/odbc.ini"; }

  // Opens the key if it is there and makes it if not; `disposition` tells which. The check is an
  // EXPECT because a gtest ASSERT cannot be used in a function that returns a value, so after a
  // failure the caller goes on with whatever handle came back.
  HKEY create(HKEY base, const char16_t* path, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(base, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, disposition), ERROR_SUCCESS)
        << "creating a key";
    opened_.push_back(key);
    return key;
  }

  // The registry counts data in bytes and the terminator belongs to it, so "DEMO" is passed as (4
  // + 1) * 2 = 10 bytes.
  static LSTATUS set(HKEY key, const char16_t* name, const std::u16string& text) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * 2));
  }

  static std::u16string get(HKEY key, const char16_t* name, LSTATUS* status = nullptr) {
    WCHAR text[1100] = {};
    DWORD size = sizeof text, type = 0;
    LSTATUS r = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    if (status) *status = r;
    return r == ERROR_SUCCESS && type == REG_SZ ? std::u16string(text) : u"<" + std::u16string(u"none") + u">";
  }

  // Collects names by index until the first call that does not succeed, so an error ends the list
  // just as its true end does.
  static std::vector<std::u16string> subkeys(HKEY key) {
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
      WCHAR name[256];
      // Set anew on each pass: the call takes the buffer's size here and replaces it with the
      // length of the name, without a terminator.
      DWORD cch = 256;
      if (RegEnumKeyExW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      names.emplace_back(name, cch);
    }
    return names;
  }

  // A vqreg process over this root; its exit status.
  int vqreg(const std::vector<std::string>& args, std::string* out = nullptr) {
    std::string out_file = root_.path() + "/vqreg-out", err_file = root_.path() + "/vqreg-err";
    vqwin::testing::HostChild child(vqwin::testing::program_folder() + "/vqreg", args, out_file, err_file);
    EXPECT_TRUE(child.started()) << "cannot start vqreg";
    // Wait before reading: the output file is complete only once the process has ended.
    int status = child.wait();
    if (out) *out = read_file(out_file);
    return status;
  }

  vqwin::testing::TempRoot root_;
  std::vector<HKEY> opened_;
};

// unixODBC's own reading of a key, in a child (its reader caches per process).
std::string unixodbc_reads(const std::string& file, const char* section, const char* key, const std::string& out) {
  // The child is a process of its own, so its buffer cannot be seen here; the answer travels
  // through the file `out`. The default "<missing>" keeps an absent key apart from one with an
  // empty value.
  vqwin::testing::HostChild child([&] {
    char buffer[1200] = {};
    SQLGetPrivateProfileString(section, key, "<missing>", buffer, sizeof buffer, file.c_str());
    vqwin::testing::write_file(out, buffer);
    return 0;
  });
  EXPECT_EQ(child.wait(), 0) << "waited for the child reading " << section << "/" << key;
  return read_file(out);
}

// A registry key with the file and section that must hold its values.
struct Place {
  const char* label;
  HKEY hive;
  const char16_t* key;
  const char* file;  // in the root's odbc folder
  const char* section;
};

// Each row writes through the registry, then checks the file's raw text, unixODBC's answer and the
// registry's own. The user row spells its path "Odbc\odbc.ini", so the match of these key names
// cannot depend on case.
TEST_F(OdbcIniViewTest, AValueLandsInTheFileOfItsKeyAsUnixOdbcReadsIt) {
  const Place places[] = {
      {"system", HKEY_LOCAL_MACHINE, u"SOFTWARE\\ODBC\\ODBC.INI\\DS1", "odbc.ini", "DS1"},
      {"user", HKEY_CURRENT_USER, u"Software\\Odbc\\odbc.ini\\DS1", "user.ini", "DS1"},
      {"drivers", HKEY_LOCAL_MACHINE, u"SOFTWARE\\ODBC\\ODBCINST.INI\\X", "odbcinst.ini", "X"},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.label);
    HKEY key = create(p.hive, p.key);
    EXPECT_EQ(set(key, u"DBQ", u"DEMO"), ERROR_SUCCESS);
    std::string file = root_.odbc_folder() + "/" + p.file;
    std::string text = read_file(file);
    EXPECT_THAT(text, HasSubstr("[" + std::string(p.section) + "]\n"));
    EXPECT_THAT(text, HasSubstr("DBQ=DEMO\n"));
    EXPECT_EQ(unixodbc_reads(file, p.section, "DBQ", root_.path() + "/answer"), "DEMO");
    DWORD type = 0, size = 0;
    // With no data buffer the call reports only type and size. The name is asked for as "dbq"
    // though it was written as "DBQ", and the size is again 10 bytes, terminator included.
    EXPECT_EQ(RegQueryValueExW(key, u"dbq", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 10u);
  }
}

// A refused write must leave the file byte for byte as it was, so the whole text is compared after
// each string case. The value set first gives the file something to lose.
TEST_F(OdbcIniViewTest, WritesTheFormatCannotHoldAreRefusedAndWriteNothing) {
  HKEY key = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ODBC\\ODBC.INI\\DS1");
  ASSERT_EQ(set(key, u"Driver", u"x"), ERROR_SUCCESS);
  const std::string before = read_file(system_file());
  DWORD number = 7;
  // The view holds text only: a REG_DWORD is refused, not turned into digits.
  EXPECT_EQ(RegSetValueExW(key, u"N", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4), ERROR_INVALID_PARAMETER);
  struct Case {
    const char* label;
    const char16_t* name;
    std::u16string value;
  };
  // Each row would break or change a line of the file. A line feed would end the value and start a
  // second Driver line, "=" in a name would move the point where the value begins, and a name
  // starting with ";" would read as a comment. A lone 0xD800 has no UTF-8 form. The 990 units of
  // the long row make 991 bytes with the one-byte name.
  const Case cases[] = {
      {"line feed", u"V", u"x\nDriver=/tmp/evil.so"},
      {"carriage return", u"V", u"x\ry"},
      {"991 bytes", u"V", std::u16string(990, u'v')},
      {"equals in the name", u"a=b", u"v"},
      {"comment name", u";c", u"v"},
      {"default value", u"", u"v"},
      {"unpaired surrogate", u"V", std::u16string(1, char16_t(0xD800))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(set(key, c.name, c.value), ERROR_INVALID_PARAMETER) << c.label;
    EXPECT_EQ(read_file(system_file()), before) << c.label;
  }
  HKEY out = nullptr;
  // A "]" in the key's name would close the section header early, so the section cannot be made
  // either.
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ODBC\\ODBC.INI\\a]b", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &out, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(read_file(system_file()), before);
  // The longest line that fits: 1 byte of name and 989 of value make 990, one less than the
  // refused row above.
  EXPECT_EQ(set(key, u"V", std::u16string(989, u'v')), ERROR_SUCCESS) << "990 bytes with the name";
  EXPECT_EQ(get(key, u"V").size(), 989u);
}

// What is read back is what the file can express, which is not always what was passed in.
TEST_F(OdbcIniViewTest, TextsReadBackAsAReaderOfTheFileSeesThem) {
  HKEY key = create(HKEY_CURRENT_USER, u"Software\\Odbc\\odbc.ini\\Trace");
  // The 22 bytes are 11 units: "debug", a null, "junk" and the closing null. The text ends at the
  // first null, so "junk" is never seen again.
  ASSERT_EQ(RegSetValueExW(key, u"TraceLevel", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"debug\0junk"), 22),
            ERROR_SUCCESS);
  EXPECT_EQ(get(key, u"TraceLevel"), u"debug");
  ASSERT_EQ(set(key, u"Pad", u"  pad  "), ERROR_SUCCESS);
  // Blanks around a value are lost, while those inside it stay, as the next value shows.
  EXPECT_EQ(get(key, u"Pad"), u"pad");
  ASSERT_EQ(set(key, u"Text", u"\u00e9t\u00e9 ;#"), ERROR_SUCCESS);
  // In a value ";" and "#" are plain characters and do not start a comment. Non-ASCII letters
  // survive the trip through the file.
  EXPECT_EQ(get(key, u"TEXT"), u"\u00e9t\u00e9 ;#");
  EXPECT_EQ(RegDeleteValueW(key, u"Pad"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key, u"Pad"), ERROR_FILE_NOT_FOUND);
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[64];
    DWORD cch = 64;
    if (RegEnumValueW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, cch);
  }
  // Names come back in the order they were written and with their first spelling, "Text", although
  // the value was read as "TEXT". The deleted "Pad" leaves no gap in the indexes, or the loop
  // would have stopped before "Text".
  EXPECT_EQ(names, (std::vector<std::u16string>{u"TraceLevel", u"Text"}));
}

// The view has a fixed shape: ODBC, then a file, then a section. A sibling of the files or a key
// below a section has nowhere to be stored.
TEST_F(OdbcIniViewTest, OnlyTheFilesAndTheirSectionsAreKeys) {
  create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ODBC\\ODBC.INI\\DS1");
  HKEY out = nullptr;
  for (const char16_t* path : {u"SOFTWARE\\ODBC\\Foo", u"SOFTWARE\\ODBC\\ODBC.INI\\DS1\\Sub"}) {
    // Creating such a key is denied, while opening it merely finds nothing.
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);
  }
  // The drivers file belongs to the machine hive alone; the user hive has no such key.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\ODBC\\ODBCINST.INI", 0, KEY_READ, &out),
            ERROR_FILE_NOT_FOUND);
  // The key of a file cannot be deleted, and neither can the tree above it. The section made at
  // the start must survive both refusals.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ODBC\\ODBC.INI"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ODBC"), ERROR_ACCESS_DENIED);
  EXPECT_THAT(read_file(system_file()), HasSubstr("[DS1]"));
}

TEST_F(OdbcIniViewTest, SoftwareAndOdbcAlwaysExistAndWalksStayOutOfTheFiles) {
  HKEY software = nullptr, odbc = nullptr, user_odbc = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &software), ERROR_SUCCESS);
  opened_.push_back(software);
  // SOFTWARE opens in a root where nothing has been stored, and it does not list ODBC even though
  // SOFTWARE\ODBC opens by name just below.
  EXPECT_EQ(subkeys(software), std::vector<std::u16string>{});
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ODBC", 0, KEY_READ, &odbc), ERROR_SUCCESS);
  opened_.push_back(odbc);
  EXPECT_EQ(subkeys(odbc), (std::vector<std::u16string>{u"ODBC.INI", u"ODBCINST.INI"}));
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\odbc", 0, KEY_READ, &user_odbc), ERROR_SUCCESS);
  opened_.push_back(user_odbc);
  EXPECT_EQ(subkeys(user_odbc), std::vector<std::u16string>{u"ODBC.INI"});

  // Stored keys beside the view.
  create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Alpha");
  create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Zeta");
  std::string before;
  ASSERT_EQ(vqreg({"export", "HKLM", ""}, &before), 0);
  // Written behind the view's back, with section "b" present twice and the sections out of order.
  vqwin::testing::write_file(system_file(), "[b]\nDriver=x\n[A]\nDriver=y\n[b]\nLater=l\n");
  create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ODBC\\ODBC.INI\\C");
  HKEY odbc_ini = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ODBC\\ODBC.INI");
  // The repeated section is one key, and the order ignores case: a plain comparison of characters
  // would put "C" before "b".
  EXPECT_EQ(subkeys(odbc_ini), (std::vector<std::u16string>{u"A", u"b", u"C"}));
  EXPECT_EQ(subkeys(software), (std::vector<std::u16string>{u"Alpha", u"Zeta"}));
  std::string after;
  ASSERT_EQ(vqreg({"export", "HKLM", ""}, &after), 0);
  // The files changed between the two exports, yet the hive's export is the same, because a walk
  // from above does not enter them. Naming the file's key, as below, does export its sections.
  EXPECT_EQ(after, before);
  std::string files;
  ASSERT_EQ(vqreg({"export", "HKLM", "SOFTWARE\\ODBC\\ODBC.INI"}, &files), 0);
  EXPECT_THAT(files, HasSubstr("[HKEY_LOCAL_MACHINE\\SOFTWARE\\ODBC\\ODBC.INI\\A]"));
  EXPECT_THAT(files, HasSubstr("\"Driver\"=\"y\""));
  EXPECT_THAT(files, HasSubstr("[HKEY_LOCAL_MACHINE\\SOFTWARE\\ODBC\\ODBC.INI\\C]"));
}

TEST_F(OdbcIniViewTest, AnImportNamingAnOdbcKeyFailsWhole) {
  create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ODBC\\ODBC.INI\\DS1");
  const std::string file_before = read_file(system_file());
  std::string store_before;
  ASSERT_EQ(vqreg({"export", "HKLM", ""}, &store_before), 0);
  std::string text = root_.path() + "/import.reg";
  // The ordinary key stands before the ODBC key. An import that applied keys one by one would
  // leave "Imported" behind, and the comparison of the two exports would show it.
  vqwin::testing::write_file(text,
                             "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velqor Software\\Imported]\n\"A\"=\"1\"\n\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ODBC\\ODBC.INI\\X]\n\"DBQ\"=\"D\"\n\n");
  EXPECT_EQ(vqreg({"import", text}), 1);
  std::string store_after;
  ASSERT_EQ(vqreg({"export", "HKLM", ""}, &store_after), 0);
  EXPECT_EQ(store_after, store_before);
  EXPECT_EQ(read_file(system_file()), file_before);
}

TEST_F(OdbcIniViewTest, SectionsAreMadeAndDeletedAsKeys) {
  DWORD disposition = 0;
  create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ODBC\\ODBC.INI\\DS3", &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  EXPECT_THAT(read_file(system_file()), HasSubstr("[DS3]"));
  // Section names match without regard to case, so "ds3" opens DS3 and adds no second section.
  create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ODBC\\ODBC.INI\\ds3", &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

  HKEY ds1 = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ODBC\\ODBC.INI\\DS1");
  ASSERT_EQ(set(ds1, u"DBQ", u"D"), ERROR_SUCCESS);
  // The handle ds1 is still open here. From now on it answers ERROR_KEY_DELETED to reads and
  // writes, and a write through it does not bring the section back. A delete by path finds
  // nothing.
  ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ODBC\\ODBC.INI\\DS1"), ERROR_SUCCESS);
  EXPECT_EQ(read_file(system_file()).find("DS1"), std::string::npos);
  LSTATUS r = 0;
  get(ds1, u"DBQ", &r);
  EXPECT_EQ(r, ERROR_KEY_DELETED);
  EXPECT_EQ(set(ds1, u"DBQ", u"D"), ERROR_KEY_DELETED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ODBC\\ODBC.INI\\DS1"), ERROR_FILE_NOT_FOUND);

  // Emptied with the key kept: the values go, the section stays.
  HKEY ds3 = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ODBC\\ODBC.INI\\DS3");
  ASSERT_EQ(set(ds3, u"DBQ", u"D"), ERROR_SUCCESS);
  // With a null subkey the call empties the key it is given and does not delete it.
  ASSERT_EQ(RegDeleteTreeW(ds3, nullptr), ERROR_SUCCESS);
  LSTATUS gone = 0;
  get(ds3, u"DBQ", &gone);
  // Not ERROR_KEY_DELETED: the handle is still good and only the value is missing.
  EXPECT_EQ(gone, ERROR_FILE_NOT_FOUND);
  EXPECT_THAT(read_file(system_file()), HasSubstr("[DS3]"));
}

// One handle stays open while separate vqreg processes write four values in turn. Each must show
// in the very next read, so the view cannot answer from an older copy of the file.
TEST_F(OdbcIniViewTest, AChangeByAnotherProcessIsReadAtOnce) {
  HKEY key = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ODBC\\ODBC.INI\\Orders");
  for (const char* mode : {"0", "-1", "1", "-4"}) {
    ASSERT_EQ(vqreg({"set", "HKLM", "SOFTWARE\\ODBC\\ODBC.INI\\Orders", "OpenMode", "sz", mode}), 0) << mode;
    std::string text(mode);
    // The modes are plain ASCII, so widening them character by character gives the right UTF-16
    // text.
    EXPECT_EQ(get(key, u"OpenMode"), std::u16string(text.begin(), text.end()));
  }
}

// A stored ODBC key left from an older root stays out of SOFTWARE's list and count.
TEST(OdbcIniRegistryStoreTest, AStoredOdbcKeyIsHiddenBelowSoftware) {
  using vqwin::Hive;
  using vqwin::KeyRef;
  using vqwin::RegistryStore;
  vqwin::testing::TempRoot root;
  auto store = std::make_shared<vqwin::MemoryRegistryStore>();
  vqwin::OdbcIniRegistryStore view(store);
  const KeyRef machine = RegistryStore::root(Hive::kLocalMachine);
  KeyRef key;
  bool created = false;
  // Goes straight to the store, past the view, which is how a stored ODBC key can come to exist at
  // all in this test.
  for (std::u16string_view name : {u"Alpha", u"ODBC", u"Zeta"}) {
    std::u16string_view path[] = {u"SOFTWARE", name};
    ASSERT_EQ(store->create_key(machine, path, key, created), ERROR_SUCCESS);
  }
  std::u16string_view software_path[] = {u"software"};
  KeyRef software;
  ASSERT_EQ(view.open_key(machine, software_path, software), ERROR_SUCCESS);
  std::vector<std::u16string> names;
  std::u16string name;
  uint64_t last_write = 0;
  // The indexes must close over the hidden key: 0 is Alpha and 1 is Zeta. A failure at index 1
  // would end the loop with Zeta missing.
  for (DWORD i = 0; view.enum_key(software, i, name, last_write) == ERROR_SUCCESS; ++i) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"Zeta"}));
  vqwin::KeyInfo info;
  ASSERT_EQ(view.key_info(software, info), ERROR_SUCCESS);
  // The store holds three subkeys; the count must agree with the list.
  EXPECT_EQ(info.subkeys, 2u);
}

}  // namespace
