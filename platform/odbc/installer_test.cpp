// The stand-in's windows.h first, as the product's sources include it, then ODBC.
#include "platform/win32/windows.h"
#include "platform/odbc/odbc_api.h"

#if defined(UNICODE) || defined(SQL_WCHART_CONVERT)
#error "ODBC must stay on its 8-bit entry points with 2-byte wide characters"
#endif

#include "platform/odbc/installer.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/odbc/testing/odbc_test_files.h"
#include "platform/win32/testing/temp_root.h"

namespace vqodbc {
namespace {

using testing::OdbcTestFiles;

// A file that cannot be opened reads as empty text, so a before and after comparison also works
// for a file that does not exist.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct InstallerError {
  DWORD code = 0;
  std::string text;
};

// Reads the first record of the installer's error queue. An empty queue gives code 0, so 0 stands
// for no error.
InstallerError first_installer_error() {
  InstallerError e;
  char text[SQL_MAX_MESSAGE_LENGTH] = {};
  WORD length = 0;
  if (SQLInstallerError(1, &e.code, text, sizeof text, &length) == SQL_NO_DATA) e.code = 0;
  e.text = text;
  return e;
}

// Members are built in this order and destroyed in reverse, so files exists only while root does.
class InstallerTest : public ::testing::Test {
 protected:
  vqwin::testing::TempRoot root;
  OdbcTestFiles files;
};

TEST_F(InstallerTest, UnknownDriverAnswersInvalidNameAndCallsNoSetupLibrary) {
  std::string system_before = slurp(files.system_file()), user_before = slurp(files.user_file());
  // The literal's own terminator follows the written \0, so the attribute list ends in two zeros:
  // DSN=N, DBQ=D, then the empty entry that closes it.
  EXPECT_FALSE(ConfigDataSource(nullptr, ODBC_ADD_SYS_DSN, "Nope", "DSN=N\0DBQ=D\0"));
  InstallerError e = first_installer_error();
  EXPECT_EQ(e.code, static_cast<DWORD>(ODBC_ERROR_INVALID_NAME));
  EXPECT_EQ(e.text, "Invalid driver or translator name");
  // Unchanged files show that the refused call registered no data source.
  EXPECT_EQ(slurp(files.system_file()), system_before);
  EXPECT_EQ(slurp(files.user_file()), user_before);
}

TEST_F(InstallerTest, DriverNameInAnotherCaseIsAccepted) {
  // The lower-case name passes the check of the driver list and is handed on as given, so
  // SQLConfigDataSource has to accept it too.
  EXPECT_TRUE(ConfigDataSource(nullptr, ODBC_ADD_SYS_DSN, "velqor odbc engine interface", "DSN=N\0DBQ=D\0"))
      << first_installer_error().text;
  EXPECT_NE(slurp(files.system_file()).find("[N]"), std::string::npos);
}

}  // namespace
}  // namespace vqodbc
