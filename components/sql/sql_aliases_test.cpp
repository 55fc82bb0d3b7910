/*
 * Checks reading, adding, modifying and dropping data-source aliases on the local machine, mostly
 * through TVlSqlSession. A fixture test seeds a source with AddSource or announces a name with
 * Will, calls the session, then compares the lines from Read, single values from FileValue or
 * whole files from Slurp. The ODBC files outlive each test, so a name has to be in names_ for
 * TearDown to remove it. The expected error texts depend on the names Session1, Form1 and S1 given
 * in SetUp. The helpers ServerWithoutPort, ParamAsBoolean and DsnAttributes are tested directly,
 * without the fixture.
 */
#include "components/sql/sql_aliases.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "components/core/db_errors.h"
#include "components/sql/sql_errors.h"
#include "components/sql/sql_session.h"
#include "components/sql/testing/mock_odbc.h"
#include "components/sql/testing/package_environment.h"
#include "platform/odbc/testing/odbc_test_files.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/forms/application.h"
#include "platform/vcl/forms/form.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/format_settings.h"
#include "platform/win32/odbc_ini_file.h"
#include "platform/win32/string_resources.h"

namespace vlsql {
namespace {

using testing::MockOdbcEnvironment;
using vqodbc::testing::Entries;

// Reads in binary mode so that a before-and-after comparison notices a change in a single byte. A
// file that cannot be opened gives an empty text.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::u16string> Lines(vcl::TStrings* list) {
  std::vector<std::u16string> lines;
  for (int32_t i = 0; i < list->GetCount(); ++i) lines.push_back(list->Get(i));
  return lines;
}

// Returns the list it was given, so the parameters can be written inside the call that uses them.
// Earlier lines are dropped, since a test passes the same list several times.
vcl::TStringList* Params(vcl::TStringList* list, std::initializer_list<const char16_t*> lines) {
  list->Clear();
  for (const char16_t* line : lines) list->Add(line);
  return list;
}

// The value of `key` in section `name` of a file; "<none>" when missing.
std::string FileValue(const std::string& path, const std::string& name, const std::string& key) {
  std::shared_ptr<const vqwin::OdbcIniData> data;
  if (vqwin::read_odbc_ini(path, data) != 0) return "<unreadable>";
  const std::string* value = data->value(name, key);
  return value == nullptr ? "<none>" : *value;
}

// False for an absent section and also for a file that cannot be read.
bool HasSection(const std::string& path, const std::string& name) {
  std::shared_ptr<const vqwin::OdbcIniData> data;
  return vqwin::read_odbc_ini(path, data) == 0 && data->find(name) != nullptr;
}

// A change with neither key nor value drops the section. TearDown calls this for both files
// although a name may be in just one, so removing an absent section has to answer 0 too. The
// assertion leaves only this function; the caller goes on.
void RemoveSection(const std::string& path, const std::string& name) {
  const std::vector<vqwin::OdbcIniChange> changes = {{name, std::nullopt, std::nullopt}};
  ASSERT_EQ(vqwin::write_odbc_ini(path, changes), 0);
}

// Form1 with the session Session1 ("S1"), all configuration modes, on the machine of
// the mock environment; the data sources a test names are removed after it.
class SqlAliasesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vqwin::register_program_strings("");
    form_ = vcl::New<vcl::TForm>(vcl::Application());
    form_->SetName(u"Form1");
    session_ = vcl::New<TVlSqlSession>(form_);
    session_->SetName(u"Session1");
    session_->SetSessionName("S1");
    session_->SetConfigMode({vl::cfmVirtual, vl::cfmPersistent, vl::cfmSession});
    params_ = vcl::NewScoped<vcl::TStringList>();
    list_ = vcl::NewScoped<vcl::TStringList>();
  }
  // The form goes first and takes the session with it, before the files change. The translator
  // section and the decimal separator are shared by all tests, so they are put back here even
  // though few tests touch them.
  void TearDown() override {
    vcl::Free(form_);
    for (const std::string& name : names_) {
      RemoveSection(Files().system_file(), name);
      RemoveSection(Files().user_file(), name);
    }
    RemoveSection(Files().drivers_file(), "Velqor Software OEM to ANSI");
    vcl::FormatSettings().DecimalSeparator = u'.';
    vqwin::register_program_strings("");
  }

  static const vqodbc::testing::OdbcTestFiles& Files() { return MockOdbcEnvironment::Files(); }

  // With `system` false the source goes to the user file. Seeding one name repeatedly just lists
  // it repeatedly in names_, which costs TearDown a removal that finds nothing.
  void AddSource(const std::string& name, const Entries& entries, bool system = true) {
    names_.push_back(name);
    Files().add_data_source(name, entries, system);
  }
  // A name the test's files may come to hold.
  std::string Will(const std::string& name) {
    names_.push_back(name);
    return name;
  }

  // Returns a copy, so an earlier result stays valid when list_ is filled again.
  std::vector<std::u16string> Read(const char* name) {
    session_->GetAliasParams(name, list_.get());
    return Lines(list_.get());
  }

  vcl::TForm* form_ = nullptr;
  TVlSqlSession* session_ = nullptr;
  vcl::Scoped<vcl::TStringList> params_;
  vcl::Scoped<vcl::TStringList> list_;
  std::vector<std::string> names_;
};

using L = std::vector<std::u16string>;

// The stored numbers map to names as -1 Accelerated, 0 Normal, 1 ReadOnly and -4 Exclusive. A
// number outside these, such as 5, only leaves the line out, while a text that is no number
// raises.
TEST_F(SqlAliasesTest, EngineSourceReadsWithItsOpenMode) {
  AddSource("DEMO", {{"Driver", "Velqor ODBC Engine Interface"}, {"DBQ", "DEMODATA"}, {"Description", "Demo"},
                     {"OpenMode", "-1"}});
  EXPECT_EQ(Read("DEMO"), (L{u"IS_SYSTEM_DSN=True", u"IS_ENGINE_DSN=True", u"DB=DEMODATA", u"DESCRIPTION=Demo",
                             u"OPEN_MODE=Accelerated"}));
  const struct {
    const char* stored;
    const char16_t* line;  // nullptr: no OPEN_MODE line
  } cases[] = {{"0", u"OPEN_MODE=Normal"}, {"1", u"OPEN_MODE=ReadOnly"}, {"-4", u"OPEN_MODE=Exclusive"}, {"5", nullptr}};
  for (const auto& c : cases) {
    AddSource("DEMO", {{"DBQ", "DEMODATA"}, {"OpenMode", c.stored}});
    const L lines = Read("DEMO");
    if (c.line == nullptr) {
      // The four that remain are the two IS_ lines, DB and DESCRIPTION.
      EXPECT_EQ(lines.size(), 4u) << c.stored;
    } else {
      EXPECT_EQ(lines.back(), c.line) << c.stored;
    }
  }
  AddSource("DEMO", {{"DBQ", "DEMODATA"}, {"OpenMode", "x"}});
  EXPECT_THROW(Read("DEMO"), vcl::EConvertError);
  // A value longer than the first read's buffer is still read whole.
  const std::string long_text(900, 'd');
  AddSource("DEMO", {{"DBQ", "DEMODATA"}, {"Description", long_text}});
  // The 900 characters must come back complete; index 3 is the DESCRIPTION line of the order
  // checked above.
  EXPECT_EQ(Read("DEMO")[3], u"DESCRIPTION=" + vcl::FromAnsi(long_text));
}

TEST_F(SqlAliasesTest, ClientSourceReadsItsServerLessTheMatchingPort) {
  // The source goes to the user file, hence IS_SYSTEM_DSN=False. Keys the section lacks still
  // produce their lines with an empty value, as TRANSPORT_HINT, ARRAY_BUFFER_SIZE and DESCRIPTION
  // show.
  AddSource("CLI", {{"ServerName", "host.1583"}, {"TCPPort", "1583"}, {"ServerDSN", "X"}, {"ArrayFetchOn", "0"}},
            false);
  EXPECT_EQ(Read("CLI"), (L{u"IS_SYSTEM_DSN=False", u"IS_ENGINE_DSN=False", u"TCP_PORT=1583", u"SERVER_NAME=host",
                            u"SERVER_DSN=X", u"TRANSPORT_HINT=", u"ARRAY_FETCH_ON=False", u"ARRAY_BUFFER_SIZE=",
                            u"DESCRIPTION="}));
  for (const char* server : {"db01", "127.0.0.1", "host.1584"}) {
    AddSource("CLI", {{"ServerName", server}, {"TCPPort", "1583"}}, false);
    EXPECT_EQ(Read("CLI")[3], u"SERVER_NAME=" + vcl::FromAnsi(server));
  }
  // Of the values tried, "0" above reads as False, while "1" and even the word "no" read as True.
  for (const char* fetch : {"1", "no"}) {
    AddSource("CLI", {{"ServerName", "h"}, {"ArrayFetchOn", fetch}, {"TranslationDLL", ""}}, false);
    const L lines = Read("CLI");
    // A TranslationDLL key that is present, though empty, adds a bare TRANSLATION_DLL line at
    // index 1. Every later line moves down by one, so ARRAY_FETCH_ON is at 7 instead of 6.
    EXPECT_EQ(lines[1], u"TRANSLATION_DLL");
    EXPECT_EQ(lines[7], u"ARRAY_FETCH_ON=True") << fetch;
  }
  // The separator comes from the global format settings, so with a comma "host,1583" is the form
  // that gets cut. TearDown sets the point again.
  vcl::FormatSettings().DecimalSeparator = u',';
  AddSource("CLI", {{"ServerName", "host,1583"}, {"TCPPort", "1583"}}, false);
  EXPECT_EQ(Read("CLI")[3], u"SERVER_NAME=host");
}

// Both parts of the suffix are needed: db01 with port 01 ends in the port but has no separator,
// and so does host1583. An empty port cuts nothing, and ".1583" may shrink to an empty text.
TEST(ServerWithoutPortTest, CutsOnlyTheSeparatorAndThePort) {
  const struct {
    const char16_t* server;
    const char16_t* port;
    const char16_t* expected;
  } cases[] = {{u"host.1583", u"1583", u"host"}, {u"host.1583", u"", u"host.1583"}, {u"db01", u"01", u"db01"},
               {u".1583", u"1583", u""},         {u"1583", u"1583", u"1583"},      {u"host1583", u"1583", u"host1583"}};
  for (const auto& c : cases) EXPECT_EQ(ServerWithoutPort(c.server, c.port), c.expected) << vcl::ToAnsi(c.server);
}

// Any number other than 0 counts as true, so C=7 does. D=maybe gives the default when lenient and
// raises when strict; the missing key E gives the default as an empty text would.
TEST(ParamAsBooleanTest, LenientReadingFallsBackStrictRaises) {
  vcl::Scoped<vcl::TStringList> list = vcl::NewScoped<vcl::TStringList>();
  list->Add(u"A=true");
  list->Add(u"B=0");
  list->Add(u"C=7");
  list->Add(u"D=maybe");
  EXPECT_TRUE(ParamAsBoolean(list.get(), u"A", false, false));
  EXPECT_FALSE(ParamAsBoolean(list.get(), u"B", true, false));
  EXPECT_TRUE(ParamAsBoolean(list.get(), u"C", false, false));
  EXPECT_TRUE(ParamAsBoolean(list.get(), u"D", true, true));
  EXPECT_TRUE(ParamAsBoolean(list.get(), u"E", true, true));
  EXPECT_THROW(ParamAsBoolean(list.get(), u"D", true, false), vcl::EConvertError);
}

// The message is built from the component that raised it, so the same lookup ends differently for
// the named session on the form and for the global VlSqlSession.
TEST_F(SqlAliasesTest, UnknownAliasNamesTheComponent) {
  try {
    Read("NOSUCH");
    FAIL() << "nothing raised";
  } catch (const vl::EVlDatabaseError& error) {
    EXPECT_EQ(error.Message(), u"Cannot locate the alias. Component is Session1, owned by Form1");
  }
  try {
    VlSqlSession->GetAliasParams("NOSUCH", list_.get());
    FAIL() << "nothing raised";
  } catch (const vl::EVlDatabaseError& error) {
    EXPECT_EQ(error.Message(), u"Cannot locate the alias. Cannot name the component");
  }
}

// The lengths are spelled out because a literal alone would end at its first NUL. "DSN=NEWDSN"
// with its NUL is 11, "DBQ=D1" 7 and "OpenMode=-4" 12, which makes 30, and the closing NUL makes
// 31.
TEST(DsnAttributesTest, BuildsNulSeparatedEntriesAndRefusesANulInside) {
  DsnAttributes attributes(nullptr, u"NEWDSN");
  attributes.Append("DBQ", u"D1");
  attributes.Append("OpenMode", u"-4");
  EXPECT_EQ(attributes.Finish(), std::string("DSN=NEWDSN\0DBQ=D1\0OpenMode=-4\0\0", 31));
  EXPECT_EQ(DsnAttributes(nullptr, u"X").Finish(), std::string("DSN=X\0\0", 7));
  try {
    // The length 13 counts a, the NUL and the 11 characters of "Driver=evil"; without it the text
    // would end after the first letter and nothing would be refused.
    attributes.Append("Description", std::u16string(u"a\0Driver=evil", 13));
    FAIL() << "nothing raised";
  } catch (const EVlOwnSqlInstallerEngineError& error) {
    ASSERT_GT(error.ErrorCount(), 0);
    EXPECT_EQ(error.Errors(0)->NativeError(), -204);
  }
  // The constructor puts its name through the same check, since the name becomes the value of the
  // DSN entry.
  EXPECT_THROW(DsnAttributes(nullptr, std::u16string(u"a\0b", 3)), EVlOwnSqlInstallerEngineError);
}

// One DB parameter fills both DBQ and Database, and the driver is supplied without being named.
// The open mode is accepted in any case: "exclusive" is stored as -4 and read back as Exclusive.
TEST_F(SqlAliasesTest, AddWritesASystemSourceAndRefusesASecond) {
  const std::string name = Will("NEWDSN");
  session_->AddAlias("NEWDSN", Params(params_.get(), {u"DB=D1", u"OPEN_MODE=exclusive"}));
  const std::string system = Files().system_file();
  EXPECT_EQ(FileValue(system, name, "Driver"), "Velqor ODBC Engine Interface");
  EXPECT_EQ(FileValue(system, name, "DBQ"), "D1");
  EXPECT_EQ(FileValue(system, name, "Database"), "D1");
  EXPECT_EQ(FileValue(system, name, "OpenMode"), "-4");
  EXPECT_EQ(Read("NEWDSN").back(), u"OPEN_MODE=Exclusive");
  // The second add fails on the name alone, although its parameters would be valid.
  try {
    session_->AddAlias("NEWDSN", Params(params_.get(), {u"DB=D1"}));
    FAIL() << "nothing raised";
  } catch (const EVlOwnSqlInstallerEngineError& error) {
    EXPECT_EQ(error.Message(), u"DSN already exists. Session name is S1. Component is Session1, owned by Form1");
    EXPECT_EQ(error.Errors(0)->NativeError(), -200);
  }
}

// The files are compared byte for byte, so a refusal has to come before the first write; a section
// written and then removed could already leave a difference.
TEST_F(SqlAliasesTest, RefusedAddsWriteNothing) {
  const std::string system = Files().system_file(), user = Files().user_file();
  const std::string system_before = Slurp(system), user_before = Slurp(user);
  const struct {
    const char* name;
    std::u16string line;
    int32_t code;
  } cases[] = {{"BADMODE", u"OPEN_MODE=Fast", -202}, {"NULDESC", std::u16string(u"DESCRIPTION=a\0b", 15), -204}};
  for (const auto& c : cases) {
    Will(c.name);
    // The list is filled by hand because Params takes NUL-terminated texts and would cut
    // "DESCRIPTION=a\0b" after the a. The length 15 is 12 for "DESCRIPTION=" and 3 for the rest.
    params_->Clear();
    params_->Add(u"DB=D1");
    params_->Add(c.line);
    try {
      session_->AddAlias(c.name, params_.get());
      FAIL() << c.name;
    } catch (const EVlOwnSqlInstallerEngineError& error) {
      EXPECT_EQ(error.Errors(0)->NativeError(), c.code) << c.name;
    }
  }
  EXPECT_EQ(Slurp(system), system_before);
  EXPECT_EQ(Slurp(user), user_before);
  // This name passes the package's own checks and is turned down by the installer with code 9. The
  // two handlers tell the two kinds of refusal apart, so the package's own class is caught first.
  Will("a;b");
  try {
    session_->AddAlias("a;b", Params(params_.get(), {u"DB=D1"}));
    FAIL() << "nothing raised";
  } catch (const EVlOwnSqlInstallerEngineError&) {
    FAIL() << "the installer's own refusal was expected";
  } catch (const EVlSqlInstallerEngineError& error) {
    ASSERT_GT(error.ErrorCount(), 0);
    EXPECT_EQ(error.Errors(0)->NativeError(), 9);
  }
}

// The existence check of an add looks at the system file only. Afterwards the same name has two
// independent sections, S in the system file and U in the user file.
TEST_F(SqlAliasesTest, UserSourceOfTheSameNameDoesNotBlockASystemAdd) {
  AddSource("TWIN", {{"DBQ", "U"}}, false);
  session_->AddAlias("TWIN", Params(params_.get(), {u"DB=S"}));
  EXPECT_EQ(FileValue(Files().system_file(), "TWIN", "DBQ"), "S");
  EXPECT_EQ(FileValue(Files().user_file(), "TWIN", "DBQ"), "U");
}

// TRANSLATION_DLL=1 is a switch, not a path: the path is taken from the Translator entry of the
// translator's section in the drivers file. Without that section the add still succeeds and writes
// no TranslationDLL key.
TEST_F(SqlAliasesTest, TranslatorFollowsItsDriverSection) {
  const std::string system = Files().system_file();
  Will("XL1");
  session_->AddAlias("XL1", Params(params_.get(), {u"DB=D", u"TRANSLATION_DLL=1", u"TRANSLATION_OPTION=3"}));
  EXPECT_EQ(FileValue(system, "XL1", "TranslationDLL"), "<none>");
  const std::vector<vqwin::OdbcIniChange> translator = {
      {"Velqor Software OEM to ANSI", "Translator", "/opt/xl/xlat.so"}};
  ASSERT_EQ(vqwin::write_odbc_ini(Files().drivers_file(), translator), 0);
  Will("XL2");
  session_->AddAlias("XL2", Params(params_.get(), {u"DB=D", u"TRANSLATION_DLL=1", u"TRANSLATION_OPTION=3"}));
  EXPECT_EQ(FileValue(system, "XL2", "TranslationDLL"), "/opt/xl/xlat.so");
  EXPECT_EQ(FileValue(system, "XL2", "TranslationOption"), "3");
  session_->ModifyAlias("XL2", Params(params_.get(), {u"DESCRIPTION=off"}));
  EXPECT_EQ(FileValue(system, "XL2", "TranslationDLL"), "");
  EXPECT_EQ(FileValue(system, "XL2", "TranslationOption"), "");
  EXPECT_EQ(FileValue(system, "XL2", "Description"), "off");
}

// FOO is not a parameter the session knows, so nothing is left to change and both files keep their
// exact bytes.
TEST_F(SqlAliasesTest, ModifyWithoutKnownKeysWritesNothing) {
  AddSource("DEMO", {{"Driver", "Velqor ODBC Engine Interface"}, {"DBQ", "DEMODATA"}, {"OpenMode", "-1"}});
  const std::string system_before = Slurp(Files().system_file()), user_before = Slurp(Files().user_file());
  session_->ModifyAlias("DEMO", Params(params_.get(), {u"FOO=1"}));
  EXPECT_EQ(Slurp(Files().system_file()), system_before);
  EXPECT_EQ(Slurp(Files().user_file()), user_before);
}

// Changing the kind copies the source instead of moving it: the user file gains a DEMO section
// with the DBQ of the system one.
TEST_F(SqlAliasesTest, ModifyToAUserSourceKeepsTheSystemOne) {
  AddSource("DEMO", {{"Driver", "Velqor ODBC Engine Interface"}, {"DBQ", "DEMODATA"}});
  session_->ModifyAlias("DEMO", Params(params_.get(), {u"IS_SYSTEM_DSN=False"}));
  EXPECT_EQ(FileValue(Files().system_file(), "DEMO", "DBQ"), "DEMODATA");
  EXPECT_EQ(FileValue(Files().user_file(), "DEMO", "DBQ"), "DEMODATA");
}

// With the session as set up here a drop looks for a system source, so one that exists only in the
// user file counts as not found (-201) and is left in place.
TEST_F(SqlAliasesTest, DropRemovesOnlyASourceOfTheUpdateKind) {
  AddSource("UONLY", {{"DBQ", "U"}}, false);
  try {
    session_->DeleteAlias(u"UONLY");
    FAIL() << "nothing raised";
  } catch (const EVlOwnSqlInstallerEngineError& error) {
    EXPECT_EQ(error.Errors(0)->NativeError(), -201);
    EXPECT_NE(error.Message().find(u"DSN not found"), std::u16string::npos);
  }
  EXPECT_TRUE(HasSection(Files().user_file(), "UONLY"));
  AddSource("X", {{"Driver", "Velqor ODBC Engine Interface"}, {"DBQ", "D"}});
  session_->DeleteAlias(u"X");
  EXPECT_FALSE(HasSection(Files().system_file(), "X"));
}

// With the engine driver's section gone, the drop has to succeed through the client driver. The
// drivers file is shared by the tests, so its saved bytes are written back before the result is
// checked; the temporary stream closes at the end of its statement.
TEST_F(SqlAliasesTest, DropFallsBackToTheClientDriver) {
  const std::string drivers = Files().drivers_file();
  const std::string saved = Slurp(drivers);
  RemoveSection(drivers, vqodbc::testing::kEngineDriver);
  AddSource("X", {{"Driver", "Velqor ODBC Client Interface"}, {"ServerName", "h"}});
  session_->DeleteAlias(u"X");
  std::ofstream(drivers, std::ios::binary | std::ios::trunc) << saved;
  EXPECT_FALSE(HasSection(Files().system_file(), "X"));
}

// An alias added in session mode lives in memory and reads back as its DB line alone, without the
// IS_ lines of a stored source. Turning the other modes on again must not change that.
TEST_F(SqlAliasesTest, SessionAliasesStayOutOfTheFiles) {
  session_->SetConfigMode({vl::cfmSession});
  session_->AddStandardAlias(u"MEM", u"MEMDATA");
  EXPECT_EQ(Read("MEM"), (L{u"DB=MEMDATA"}));
  EXPECT_FALSE(HasSection(Files().system_file(), "MEM"));
  session_->SetConfigMode({vl::cfmVirtual, vl::cfmPersistent, vl::cfmSession});
  EXPECT_EQ(Read("MEM"), (L{u"DB=MEMDATA"}));
}

}  // namespace
}  // namespace vlsql
