// The setup library as the SQL package reaches it: the installer wrapper, unixODBC's
// SQLConfigDataSource, then ConfigDSN from the driver section's Setup=.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/odbc/installer.h"
#include "platform/odbc/odbc_api.h"
#include "platform/odbc/testing/odbc_test_files.h"
#include "platform/win32/odbc_ini_file.h"
#include "platform/win32/testing/temp_root.h"

namespace vqodbc {
namespace {

using namespace std::string_literals;

using testing::kClientDriver;
using testing::kEngineDriver;
using testing::OdbcTestFiles;

// Reads in binary, so the before and after comparisons below see the exact bytes. A file that
// cannot be opened reads as "", the same as an empty one.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// "key=value" lines of a section, in file order; empty when it is missing.
std::vector<std::string> section_lines(const std::string& file, const std::string& name) {
  // Goes through the product's own parser, so the expected lists below hold entries as ConfigDSN
  // would read them back, not the raw text.
  vqwin::OdbcIniData data = vqwin::parse_odbc_ini(slurp(file));
  std::vector<std::string> lines;
  if (const auto* s = data.find(name)) {
    for (const auto& e : s->entries) lines.push_back(e.key + "=" + e.value);
  }
  return lines;
}

// Tells a missing section from one that is there without entries; section_lines gives an empty
// list for both.
bool has_section(const std::string& file, const std::string& name) {
  return vqwin::parse_odbc_ini(slurp(file)).find(name) != nullptr;
}

// Code of the first record in the installer's error queue, or 0 when the queue is empty.
DWORD installer_code() {
  DWORD code = 0;
  char text[SQL_MAX_MESSAGE_LENGTH] = {};
  WORD length = 0;
  if (SQLInstallerError(1, &code, text, sizeof text, &length) == SQL_NO_DATA) return 0;
  return code;
}

// With no record queued the zero-filled buffer stays as it is, so the answer is "".
std::string installer_text() {
  DWORD code = 0;
  char text[SQL_MAX_MESSAGE_LENGTH] = {};
  WORD length = 0;
  SQLInstallerError(1, &code, text, sizeof text, &length);
  return text;
}

// Attribute lists are NUL-separated and end with an empty entry.
BOOL configure(WORD request, const char* driver, const std::string& attributes) {
  // The first added NUL ends the last entry, the second is the empty entry that ends the list:
  // "DSN=N" becomes "DSN=N\0\0". Lists with several entries need the s suffix at the call, since a
  // plain literal would be cut at its first NUL.
  std::string list = attributes + std::string(2, '\0');
  return ConfigDataSource(nullptr, request, driver, list.c_str());
}

class ConfigDsnTest : public ::testing::Test {
 protected:
  // Must stay ahead of files: members are constructed in this order, and the OdbcTestFiles
  // constructor already writes the drivers file.
  vqwin::testing::TempRoot root;
  OdbcTestFiles files;
};

TEST_F(ConfigDsnTest, AddSystemWritesDriverEachAttributeAndItsCopy) {
  ASSERT_TRUE(configure(ODBC_ADD_SYS_DSN, kEngineDriver, "DSN=N\0DBQ=D\0OpenMode=-4"s))
      << installer_text();
  // The engine driver's section holds DBQKeyword=Database, so DBQ=D is written a second time as
  // Database=D, right after its source. There is no OpenModeKeyword, so OpenMode gets one line.
  EXPECT_EQ(section_lines(files.system_file(), "N"),
            (std::vector<std::string>{"Driver=Velqor ODBC Engine Interface", "DBQ=D", "Database=D", "OpenMode=-4"}));
  EXPECT_FALSE(has_section(files.user_file(), "N"));

  // An add over an existing data source replaces it whole.
  ASSERT_TRUE(configure(ODBC_ADD_SYS_DSN, kEngineDriver, "DSN=N\0OpenMode=0"s));
  // DBQ and Database are gone because an add starts with a change that has no key, which drops the
  // old section before the new lines go in.
  EXPECT_EQ(section_lines(files.system_file(), "N"),
            (std::vector<std::string>{"Driver=Velqor ODBC Engine Interface", "OpenMode=0"}));

  ASSERT_TRUE(configure(ODBC_REMOVE_SYS_DSN, kEngineDriver, "DSN=N"));
  EXPECT_FALSE(has_section(files.system_file(), "N"));
}

// A plain add takes its file from the installer's config mode; any mode other than ODBC_SYSTEM_DSN
// means the user file.
TEST_F(ConfigDsnTest, AddUserWritesTheUserFile) {
  ASSERT_TRUE(configure(ODBC_ADD_DSN, kEngineDriver, "DSN=U\0DBQ=D"s)) << installer_text();
  EXPECT_TRUE(has_section(files.user_file(), "U"));
  EXPECT_FALSE(has_section(files.system_file(), "U"));
}

TEST_F(ConfigDsnTest, ConfigureKeepsOtherKeysAndNeedsTheDataSource) {
  ASSERT_TRUE(configure(ODBC_ADD_SYS_DSN, kEngineDriver, "DSN=N\0DBQ=D\0OpenMode=-4"s));
  ASSERT_TRUE(configure(ODBC_CONFIG_SYS_DSN, kEngineDriver, "DSN=N\0OpenMode=1"s));
  // Driver is written again with the same value and OpenMode is changed in its place; DBQ and
  // Database were not in the request and stay.
  EXPECT_EQ(section_lines(files.system_file(), "N"),
            (std::vector<std::string>{"Driver=Velqor ODBC Engine Interface", "DBQ=D", "Database=D", "OpenMode=1"}));

  std::string before = slurp(files.system_file());
  // M does not exist. ConfigDSN looks it up while holding the file's lock and refuses before it
  // writes.
  EXPECT_FALSE(configure(ODBC_CONFIG_SYS_DSN, kEngineDriver, "DSN=M\0OpenMode=1"s));
  EXPECT_EQ(installer_code(), static_cast<DWORD>(ODBC_ERROR_INVALID_DSN));
  EXPECT_FALSE(configure(ODBC_CONFIG_SYS_DSN, kEngineDriver, "DSN=M\0OpenMode=1"s));
  EXPECT_EQ(installer_text(), "Invalid DSN name");
  EXPECT_FALSE(configure(ODBC_REMOVE_SYS_DSN, kEngineDriver, "DSN=M"));
  EXPECT_EQ(installer_code(), static_cast<DWORD>(ODBC_ERROR_INVALID_DSN));
  // Byte for byte the same after three refused calls: M was not created and N was not rewritten.
  EXPECT_EQ(slurp(files.system_file()), before);
}

TEST_F(ConfigDsnTest, EmptyValueIsStoredPresentAndEmpty) {
  ASSERT_TRUE(configure(ODBC_ADD_SYS_DSN, kEngineDriver, "DSN=N\0TranslationDLL="s));
  // Searches the raw text with a line feed on both sides, so the whole line has to be the key and
  // an equals sign with nothing after it.
  EXPECT_NE(slurp(files.system_file()).find("\nTranslationDLL=\n"), std::string::npos);
}

// The client driver's section maps ServerDSN to Database and TCPPort to Port, so two attributes
// become four lines after Driver.
TEST_F(ConfigDsnTest, ClientDriverCopiesServerKeywordsToTheDriversOwn) {
  ASSERT_TRUE(configure(ODBC_ADD_SYS_DSN, kClientDriver, "DSN=C\0ServerDSN=X\0TCPPort=1583"s));
  EXPECT_EQ(section_lines(files.system_file(), "C"),
            (std::vector<std::string>{"Driver=Velqor ODBC Client Interface", "ServerDSN=X", "Database=X",
                                      "TCPPort=1583", "Port=1583"}));
}

// One attribute list that must be turned down and the installer code it must give. The list is a
// std::string because its entries are split by NULs.
struct Refusal {
  const char* label;
  std::string attributes;
  DWORD code;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Refusal.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.label; }

class ConfigDsnRefusalTest : public ConfigDsnTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ConfigDsnRefusalTest, RefusedWithItsCodeAndNothingWritten) {
  // Puts a data source in the system file first, so the comparison afterwards has content that a
  // stray write could damage.
  ASSERT_TRUE(configure(ODBC_ADD_SYS_DSN, kEngineDriver, "DSN=Keep\0DBQ=K"s));
  std::string system_before = slurp(files.system_file()), user_before = slurp(files.user_file());
  EXPECT_FALSE(configure(ODBC_ADD_SYS_DSN, kEngineDriver, GetParam().attributes));
  EXPECT_EQ(installer_code(), GetParam().code);
  EXPECT_EQ(slurp(files.system_file()), system_before);
  EXPECT_EQ(slurp(files.user_file()), user_before);
}

// Faults in an entry give the keyword-value code, faults in the name give the DSN code, because
// DSN is exempt from the entry check and tested later. The lower-case "setup" shows that keys are
// compared without case. The 33-character name is one over ODBC's limit of 32. Labels become test
// names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Attributes, ConfigDsnRefusalTest,
    ::testing::Values(Refusal{"EntryWithoutEquals", "DSN=N\0X"s, ODBC_ERROR_INVALID_KEYWORD_VALUE},
                      Refusal{"DriverAttribute", "DSN=N\0Driver=/tmp/evil.so"s,
                              ODBC_ERROR_INVALID_KEYWORD_VALUE},
                      Refusal{"SetupAttribute", "DSN=N\0setup=/tmp/evil.so"s,
                              ODBC_ERROR_INVALID_KEYWORD_VALUE},
                      Refusal{"LineFeedInValue", "DSN=N\0DBQ=x\nDriver=/tmp/evil.so"s,
                              ODBC_ERROR_INVALID_KEYWORD_VALUE},
                      Refusal{"EmptyKey", "DSN=N\0=v"s, ODBC_ERROR_INVALID_KEYWORD_VALUE},
                      Refusal{"SemicolonInDsn", "DSN=a;b\0DBQ=D"s, ODBC_ERROR_INVALID_DSN},
                      Refusal{"DsnOf33", "DSN=" + std::string(33, 'n'), ODBC_ERROR_INVALID_DSN},
                      Refusal{"BracketInDsn", "DSN=a]b\0DBQ=D"s, ODBC_ERROR_INVALID_DSN},
                      Refusal{"NoDsn", "DBQ=D", ODBC_ERROR_INVALID_DSN}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace vqodbc
