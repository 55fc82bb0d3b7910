/*
 * Checks the ini reader and writer against unixODBC itself where it can: paths against what
 * `odbcinst -j` prints, lookups against SQLGetPrivateProfileString run in a child process. Both
 * readers' answers are put in one notation, "=<value>" or "missing", so that plain strings can be
 * compared. Other tests spell out the expected answers, make changes that the parse cache must
 * notice, and pin down which writes are refused. The tests that touch files work under a TempRoot.
 */
#include "platform/win32/odbc_ini_file.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/odbc/odbc_api.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/temp_root.h"

namespace vqwin {
namespace {

using testing::TempRoot;

// A file that cannot be opened reads as an empty string, so a missing answer file shows up as a
// mismatch in the caller.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is flushed and closed at the end of the statement, so the next reader, in
// this process or another, finds the whole text.
void spit(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Runs a shell command and answers its standard output.
std::string run_output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  pclose(p);
  return out;
}

// Answers what follows the first ": " after `label`, up to the line's end, which skips the dots
// odbcinst pads its labels with: "DRIVERS............: /etc/odbcinst.ini" gives the path.
std::string line_after(const std::string& text, const std::string& label) {
  size_t at = text.find(label);
  if (at == std::string::npos) return "<none>";
  at = text.find(": ", at) + 2;
  return text.substr(at, text.find('\n', at) - at);
}

// unixODBC's own reading of a key, in a child process so its per-process cache plays no
// part: "=<value>" or "missing".
std::string unixodbc_reads(const std::string& file, const std::string& section, const std::string& key,
                           const std::string& out_file) {
  vqwin::testing::HostChild child([&] {
    char buffer[1200] = {};
    // The default "\x01" stands for a missing key. An empty value comes back as an empty string,
    // so the two stay apart.
    int r = SQLGetPrivateProfileString(section.c_str(), key.c_str(), "\x01", buffer, sizeof buffer, file.c_str());
    // A negative answer: unixODBC could not read the file, so it has no such key.
    std::string answer = r < 0 || buffer[0] == '\x01' ? "missing" : "=" + std::string(buffer);
    spit(out_file, answer);
    return 0;
  });
  EXPECT_EQ(child.wait(), 0) << "waited for the child reading " << section << "/" << key;
  return slurp(out_file);
}

// Uses the notation of unixodbc_reads, so an empty value ("=") differs from an absent key. `data`
// must outlive `v`, which points into the parse.
std::string ours_reads(const std::string& file, const std::string& section, const std::string& key) {
  std::shared_ptr<const OdbcIniData> data;
  EXPECT_EQ(read_odbc_ini(file, data), 0);
  const std::string* v = data->value(section, key);
  return v ? "=" + *v : "missing";
}

TEST(OdbcIniPathsTest, AgreeWithOdbcinstForEveryCombination) {
  TempRoot root;
  const std::array<const char*, 3> names = {"ODBCSYSINI", "ODBCINSTINI", "ODBCINI"};
  const std::array<std::string, 3> values = {root.odbc_folder() + "/sys", "drivers.ini", root.odbc_folder() + "/u.ini"};
  // Each bit of `mask` sets one variable: 5 (binary 101) sets ODBCSYSINI and ODBCINI and unsets
  // ODBCINSTINI. The unsetting matters, since a value from the round before would otherwise stay.
  for (int mask = 0; mask < 8; ++mask) {
    for (int i = 0; i < 3; ++i) {
      if (mask & (1 << i)) {
        setenv(names[i], values[i].c_str(), 1);
      } else {
        unsetenv(names[i]);
      }
    }
    SCOPED_TRACE("combination " + std::to_string(mask));
    OdbcIniPaths paths = OdbcIniPaths::current();
    std::string printed = run_output("odbcinst -j");
    EXPECT_EQ(paths.system, line_after(printed, "SYSTEM DATA SOURCES"));
    EXPECT_EQ(paths.user, line_after(printed, "USER DATA SOURCES"));
    if ((mask & 3) != 3) {
      EXPECT_EQ(paths.drivers, line_after(printed, "DRIVERS"));
    } else {
      // With both set, odbcinst -j prints only the folder; the library itself reads
      // <ODBCSYSINI>/<ODBCINSTINI>, which a driver listed there shows.
      mkdir(values[0].c_str(), 0755);
      EXPECT_EQ(paths.drivers, values[0] + "/" + values[1]);
      spit(paths.drivers, "[ProbeDriver]\nDriver=/nowhere.so\n");
      std::string out = root.path() + "/drivers.out";
      // This branch runs for masks 3 and 7. Asking in a child keeps anything unixODBC caches in
      // one round out of the other.
      vqwin::testing::HostChild child([&] {
        char list[2048] = {};
        WORD used = 0;
        SQLGetInstalledDrivers(list, sizeof list, &used);
        // The list holds NUL-ended names one after another; passed on as a C string it yields the
        // first, here the one driver in the file.
        spit(out, list);
        return 0;
      });
      EXPECT_EQ(child.wait(), 0) << "waited for the child listing drivers";
      EXPECT_EQ(slurp(out), "ProbeDriver");
    }
  }
}

// A row holds a file's text and the (section, key) lookups to try, but no expected answers:
// unixODBC's own reading supplies them.
struct AgreementCase {
  const char* label;
  const char* text;
  std::vector<std::pair<const char*, const char*>> asks;
};

const std::vector<AgreementCase>& agreement_cases() {
  static const std::vector<AgreementCase> cases = {
      {"Comments", "[A]\n#Hash=1\n;Semi=2\nK=v # kept ; too\n", {{"A", "#Hash"}, {"A", ";Semi"}, {"A", "K"}}},
      {"NoEquals", "[A]\nNoEq\nX=1\n", {{"A", "NoEq"}, {"A", "X"}}},
      {"EqualsInValue", "[A]\nEq=a=b\n", {{"A", "Eq"}}},
      {"TabsAroundEquals", "[A]\nTab\t=\tt\n", {{"A", "Tab"}}},
      {"DuplicateKey", "[A]\nDup=first\nDup=second\n", {{"A", "Dup"}}},
      {"IndentedAndTrailing", "[A]\n   Indented=i\nTrail=x   \n", {{"A", "Indented"}, {"A", "Trail"}}},
      {"IndentedSection", "[A]\nX=1\n  [B]\nK=b\n", {{"B", "K"}, {"A", "X"}}},
      {"FirstSectionIndented", "  [B]\nK=b\n", {{"B", "K"}}},
      {"CommentsBeforeFirstSection", "\n   \n  # note\n[B]\nK=b\n", {{"B", "K"}}},
      {"IndentedComments", "[B]\n  ;x=1\n\t#y=2\nK=b\n", {{"B", ";x"}, {"B", "#y"}, {"B", "K"}}},
      {"BlanksInSectionName", "[ B ]\nK=b\n[D\nE=e\n", {{"B", "K"}, {" B ", "K"}, {"D", "E"}}},
      {"CarriageReturns", "[B]\r\nK=b\r\nL = l \r\n", {{"B", "K"}, {"B", "L"}}},
      {"SectionTrailing", "[C] trailing\nZ=z\n", {{"C", "Z"}, {"C] trailing", "Z"}}},
      {"SecondSection", "[A]\nFirst=f\n[B]\nX=1\n[A]\nLater=l\n", {{"A", "First"}, {"A", "Later"}, {"B", "X"}}},
      {"EmptyValue", "[A]\nKey=\n", {{"A", "Key"}, {"A", "Other"}}},
      {"Utf8", "[Ünï]\nTëxt=日本語\n", {{"Ünï", "Tëxt"}}},
      {"CaseOfNames", "[MiXed]\nKeY=v\n", {{"mixed", "key"}, {"MIXED", "KEY"}}},
      {"MissingSection", "[A]\nK=v\n", {{"Z", "K"}}},
      {"KeysBeforeAnySection", "Loose=1\n[A]\nK=v\n", {{"A", "Loose"}, {"A", "K"}}},
      {"NoFinalNewline", "[A]\nK=last", {{"A", "K"}}},
  };
  return cases;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AgreementCase; without it a failure would print the struct's raw bytes.
void PrintTo(const AgreementCase& c, std::ostream* os) { *os << c.label; }

class OdbcIniAgreementTest : public ::testing::TestWithParam<AgreementCase> {};

// Both readers get the same file and question, so a new parsing rule is covered by adding a row to
// agreement_cases().
TEST_P(OdbcIniAgreementTest, OursAnswersAsUnixOdbc) {
  TempRoot root;
  const AgreementCase& c = GetParam();
  std::string file = root.odbc_folder() + "/case.ini";
  spit(file, c.text);
  for (const auto& [section, key] : c.asks) {
    SCOPED_TRACE(std::string(section) + "/" + key);
    EXPECT_EQ(ours_reads(file, section, key), unixodbc_reads(file, section, key, root.path() + "/answer"));
  }
}

// The label becomes part of the test's name, so it must be unique and hold no blanks or
// punctuation, which GoogleTest refuses.
INSTANTIATE_TEST_SUITE_P(Files, OdbcIniAgreementTest, ::testing::ValuesIn(agreement_cases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(OdbcIniReadTest, NamedAnswersOfTheFormat) {
  OdbcIniData d = parse_odbc_ini("[A]\nNoEq\nDup=first\nDup=second\n[C] trailing\nZ=z\n[A]\nLater=l\n");
  ASSERT_NE(d.value("A", "NoEq"), nullptr);
  EXPECT_EQ(*d.value("A", "NoEq"), "");
  EXPECT_EQ(*d.value("a", "dup"), "first");
  // "Later" stands in the second [A], which a lookup does not reach, though the listing below
  // still counts that section.
  EXPECT_EQ(d.value("A", "Later"), nullptr);
  ASSERT_NE(d.value("C", "Z"), nullptr);
  EXPECT_EQ(d.sections.size(), 3u);      // the listing keeps the second [A]
  EXPECT_EQ(d.sections[0].entries.size(), 3u);  // and both Dup entries
}

TEST(OdbcIniReadTest, ANameFindsTheFirstSectionOfItInAnyCase) {
  // File order differs from name order, and "_" sorts between the cases of letters.
  OdbcIniData d = parse_odbc_ini("[zeta]\nN=1\n[_x]\nN=2\n[Alpha]\nN=3\n[ZETA]\nN=4\n[a]\nN=5\n[_X]\nN=6\n");
  // Folded and sorted, the names are A, ALPHA, ZETA, _X, as "_" (95) comes after "Z" (90). "Alph"
  // lands on ALPHA and the empty name on A, and the equality test then refuses both.
  const std::pair<const char*, const char*> asks[] = {
      {"ZETA", "1"}, {"Zeta", "1"}, {"_x", "2"}, {"_X", "2"}, {"alpha", "3"}, {"A", "5"}, {"Alph", "-"}, {"", "-"}};
  for (const auto& [name, n] : asks) {
    const std::string* v = d.value(name, "N");
    EXPECT_EQ(v ? *v : "-", n) << name;
  }
}

TEST(OdbcIniReadTest, MissingFileHasNoSectionsAndAChangeIsSeenAtOnce) {
  TempRoot root;
  std::string file = root.odbc_folder() + "/odbc.ini";
  std::shared_ptr<const OdbcIniData> data;
  ASSERT_EQ(read_odbc_ini(file, data), 0);
  EXPECT_TRUE(data->sections.empty());
  // Same size, written within one clock tick: the writer's time step still tells.
  for (const char* v : {"0", "1", "2", "3"}) {
    // Each value is one byte long, so from the second round on the size gives no hint of the
    // change, and the cached parse of the round before must still be passed over.
    std::vector<OdbcIniChange> change = {{"Orders", std::string("OpenMode"), std::string(v)}};
    ASSERT_EQ(write_odbc_ini(file, change), 0);
    ASSERT_EQ(read_odbc_ini(file, data), 0);
    ASSERT_NE(data->value("Orders", "OpenMode"), nullptr);
    EXPECT_EQ(*data->value("Orders", "OpenMode"), v);
  }
}

TEST(OdbcIniReadTest, SeesEachChangeOfAnotherProcess) {
  TempRoot root;
  std::string file = root.odbc_folder() + "/odbc.ini";
  std::shared_ptr<const OdbcIniData> data;
  for (const char* v : {"0", "-1", "1", "-4"}) {
    // The writer is another process, so nothing in this one's memory marks the cached parse as
    // old; the file's identity has to show it.
    vqwin::testing::HostChild child([&] {
      std::vector<OdbcIniChange> change = {{"Orders", std::string("OpenMode"), std::string(v)}};
      return write_odbc_ini(file, change);
    });
    ASSERT_EQ(child.wait(), 0) << "waited for the child writing " << v;
    ASSERT_EQ(read_odbc_ini(file, data), 0);
    ASSERT_NE(data->value("Orders", "OpenMode"), nullptr);
    EXPECT_EQ(*data->value("Orders", "OpenMode"), v);
  }
}

TEST(OdbcIniWriteTest, WritesLandAsUnixOdbcReadsThem) {
  TempRoot root;
  std::string file = root.odbc_folder() + "/odbc.ini";
  std::vector<OdbcIniChange> add = {{"DS1", std::string("DBQ"), std::string("DEMO")},
                                    {"DS1", std::string("Pad"), std::string("  pad  ")},
                                    {"DS1", std::string("Empty"), std::string("")},
                                    {"DS2", std::string("K"), std::string("v")}};
  ASSERT_EQ(write_odbc_ini(file, add), 0);
  std::string text = slurp(file);
  EXPECT_THAT(text, ::testing::HasSubstr("[DS1]\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("DBQ=DEMO\n"));
  EXPECT_EQ(unixodbc_reads(file, "DS1", "DBQ", root.path() + "/answer"), "=DEMO");
  // The parser trims blanks around a value, so the padding does not come back.
  EXPECT_EQ(ours_reads(file, "DS1", "Pad"), "=pad");
  EXPECT_EQ(ours_reads(file, "DS1", "Empty"), "=");

  // The first change has a key but no value and deletes that key; the second has neither and
  // deletes all of DS2. DBQ must survive the loss of its neighbour.
  std::vector<OdbcIniChange> remove = {{"DS1", std::string("Pad"), std::nullopt}, {"DS2", std::nullopt, std::nullopt}};
  ASSERT_EQ(write_odbc_ini(file, remove), 0);
  EXPECT_EQ(ours_reads(file, "DS1", "Pad"), "missing");
  EXPECT_EQ(ours_reads(file, "DS1", "DBQ"), "=DEMO");
  EXPECT_EQ(ours_reads(file, "DS2", "K"), "missing");
}

TEST(OdbcIniWriteTest, RefusesWhatTheFormatCannotHoldAndWritesNothing) {
  TempRoot root;
  std::string file = root.odbc_folder() + "/odbc.ini";
  spit(file, "[Keep]\nA=1\n");
  std::string before = slurp(file);
  struct Refused {
    const char* label;
    OdbcIniChange change;
  };
  const std::vector<Refused> cases = {
      {"line feed in value", {"DS", std::string("K"), std::string("x\nDriver=/tmp/evil.so")}},
      {"carriage return in value", {"DS", std::string("K"), std::string("x\ry")}},
      {"equals in key", {"DS", std::string("a=b"), std::string("v")}},
      {"key starts with semicolon", {"DS", std::string(";c"), std::string("v")}},
      {"bracket in section", {"a]b", std::string("K"), std::string("v")}},
      {"empty key", {"DS", std::string(""), std::string("v")}},
      {"blank at end of section", {"DS ", std::string("K"), std::string("v")}},
      {"section starts with hash", {"#DS", std::string("K"), std::string("v")}},
      {"991 bytes", {"DS", std::string("K"), std::string(990, 'x')}},
  };
  for (const auto& c : cases) {
    // A valid change leads each batch. If changes were checked one at a time, B=2 would already be
    // in the file when the bad one is met, so unchanged contents show that the whole batch is
    // checked before the first write.
    std::vector<OdbcIniChange> change = {{"Keep", std::string("B"), std::string("2")}, c.change};
    EXPECT_EQ(write_odbc_ini(file, change), EINVAL) << c.label;
    EXPECT_EQ(slurp(file), before) << c.label;
  }
  // The limit counts key and value together: 1 + 989 = 990 still fits, while 1 + 990 = 991 is
  // refused above.
  std::vector<OdbcIniChange> longest = {{"DS", std::string("K"), std::string(989, 'x')}};
  EXPECT_EQ(write_odbc_ini(file, longest), 0);
  EXPECT_EQ(ours_reads(file, "DS", "K"), "=" + std::string(989, 'x'));
}

TEST(OdbcIniWriteTest, MissingFolderIsNotFound) {
  TempRoot root;
  std::vector<OdbcIniChange> change = {{"DS", std::string("K"), std::string("v")}};
  // Opening makes a missing file but not its folders, so the lock keeps ENOENT and write returns
  // it without calling unixODBC. A read of the same path would answer 0 with no sections.
  EXPECT_EQ(write_odbc_ini(root.odbc_folder() + "/no/such/odbc.ini", change), ENOENT);
}

}  // namespace
}  // namespace vqwin
