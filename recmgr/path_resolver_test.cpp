// The path resolver on a fresh root: local, relative, UNC, substituted and NetWare-style
// locations as one table; network drives through the network layer's double (retries
// counted through the injected pause); the NetWare client's doubles; the split and the
// colon test as tables.
#include "recmgr/path_resolver.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "classlib/vqcl_init.h"
#include "clcache/support/text_encoding.h"
#include "platform/win32/path_map.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"
#include "recmgr/network_layer.h"

namespace {

// Starts the library and then the text encoding once for the whole run, since the resolver
// converts each text through that layer; the end undoes the two in reverse order.
class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(VQCLLibInit(), S_OK);
    TextEncodingInit(nullptr);
  }
  void TearDown() override {
    TextEncodingReset();
    VQCLLibUninit();
  }
};
// Runs at static initialisation, so the environment is registered before the tests start; the test
// framework takes ownership of the object and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

// A file-level count, because the pause hook is a plain function with no object to count in; SetUp
// clears it for each test.
int pauses = 0;
// Counts instead of sleeping, so the case with 20 retries does not spend 20 * 50 ms, a full
// second, waiting.
void countPause(uint32_t milliseconds) {
  EXPECT_EQ(milliseconds, 50u);
  ++pauses;
}

// The loadable doubles lie beside the test program, whereas their scripts and call logs lie in the
// "doubles" folder of the temporary root. The host path is turned into its Windows form because
// the loader under test expects one.
std::string doublePath(const std::string& file) {
  return vqwin::to_utf8_replacing(vqwin::windows_path(vqwin::testing::program_folder() + "/doubles/" + file));
}

// Holds copies of the texts, since the result's pointers lead into an area that is gone once
// resolve() returns.
struct Resolved {
  int32_t answer;
  std::string server;  // "-" for none
  std::string volume;
  std::string path;
  int32_t kind;
};

// The kind is printed in hexadecimal to be readable against the constants: 0x30000000 shows as
// 30000000.
std::ostream& operator<<(std::ostream& out, const Resolved& r) {
  return out << r.answer << " [" << r.server << "] [" << r.volume << "] [" << r.path << "] " << std::hex << r.kind;
}
bool operator==(const Resolved& a, const Resolved& b) {
  return a.answer == b.answer && a.server == b.server && a.volume == b.volume && a.path == b.path && a.kind == b.kind;
}

// Places 16 guard bytes behind the area and checks them after the call, so a write even one byte
// too far shows up, also with an area of size 0. A null server or volume becomes "-", which keeps
// it apart from an empty part; a null path becomes "(none)".
Resolved resolve(const std::string& location, int32_t mode = 0, int32_t areaSize = 397) {
  std::string area(size_t(areaSize) + 16, '\x7f');
  RecmgrResolvedLocation result;
  result.area = area.data();
  result.areaSize = areaSize;
  int32_t answer = RecmgrResolvePath(location.c_str(), &result, mode);
  EXPECT_EQ(area.substr(size_t(areaSize)), std::string(16, '\x7f')) << "written past the area: " << location;
  return {answer, result.server ? result.server : "-", result.volume ? result.volume : "-",
          result.path ? result.path : "(none)", result.kind};
}

class PathResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[1025];
    ASSERT_EQ(RecmgrHostName(name, sizeof name), 0);
    host_ = name;
    std::filesystem::create_directories(root_.drive_c() + "/sub");
    std::filesystem::create_directories(root_.path() + "/doubles");
    std::filesystem::create_directories(root_.path() + "/remote");
    // S: stands for a folder of C:, so "S:\db" has to come out as "sub\db" on C$. M: is listed as
    // remote and is the drive that needs the network layer.
    setenv("KORDB_DRIVE_S", (root_.drive_c() + "/sub").c_str(), 1);
    setenv("KORDB_DRIVE_M", (root_.path() + "/remote").c_str(), 1);
    setenv("KORDB_REMOTE_DRIVES", "M", 1);
    saved_ = std::filesystem::current_path();
    // Relative locations resolve against the current directory; standing in the root of C: turns
    // "db1" into C$ and "db1".
    std::filesystem::current_path(root_.drive_c());
    RecmgrSetPauseForTesting(countPause);
    // Names that do not load keep a NetWare client of the machine out of the tests; those that
    // want one put in the doubles' names.
    RecmgrNetWareForgetForTesting("no-such-client.dll", "no-such-client.dll");
    pauses = 0;
  }
  void TearDown() override {
    RecmgrResolverEnd();
    RecmgrNetWareForgetForTesting(nullptr, nullptr);
    RecmgrSetPauseForTesting(nullptr);
    // Leaves the temporary root before the fixture's members, root_ among them, are destroyed.
    std::filesystem::current_path(saved_);
    unsetenv("KORDB_DRIVE_S");
    unsetenv("KORDB_DRIVE_M");
    unsetenv("KORDB_REMOTE_DRIVES");
  }
  // A script line holds an entry's name, the status it answers and any further results; successive
  // calls use up successive lines. The stream is a temporary, so the file is closed before a
  // double can read it.
  void script(const std::string& name, const std::string& text) {
    std::ofstream(root_.path() + "/doubles/" + name + ".ini") << text;
  }
  // Counts the log lines equal to the entry's name; a log that was never written gives 0.
  int calls(const std::string& name, const std::string& entry) {
    std::ifstream in(root_.path() + "/doubles/" + name + ".calls");
    int count = 0;
    for (std::string line; std::getline(in, line);) count += line == entry;
    return count;
  }
  // A fresh load of the network layer's double, which reads its script on first use.
  void startWithNetworkDouble(const std::string& text) {
    RecmgrResolverEnd();
    script("mpr", text);
    ASSERT_EQ(RecmgrResolverStart(doublePath("libmpr.so").c_str()), 0);
    // Proves that the double was loaded. Without this check the cases expecting -6 would also pass
    // with no layer at all.
    ASSERT_NE(RecmgrNetworkUniversalName(), nullptr);
  }

  vqwin::testing::TempRoot root_;
  std::string host_;
  std::filesystem::path saved_;
};

TEST_F(PathResolverTest, LocationsResolveAsTheirFormSays) {
  ASSERT_EQ(RecmgrResolverStart("no-such-layer.dll"), 0);
  const int32_t here = kRecmgrLocationThisComputer;
  // Replacing three characters by three keeps the length at 261, one more than kRecmgrMaxLocation.
  // The default area of 397 bytes still has room for it, so the location comes back whole as the
  // path.
  std::string longest(261, 'a');
  longest.replace(0, 3, "C:\\");
  struct Case {
    std::string location;
    int32_t mode;
    Resolved expected;
  };
  // Rows that differ in one point belong together: "db1" resolves in mode 0 but not in mode 2, the
  // own host name changes the kind from UNC to this computer, and a closing dot is dropped from
  // the path.
  const Case cases[] = {
      {"\\\\SRV1\\DATA\\DB", 0, {0, "SRV1", "DATA", "DB", kRecmgrLocationUnc}},
      {"//SRV1/DATA/DB", 0, {0, "SRV1", "DATA", "DB", kRecmgrLocationUnc}},
      {"\\\\" + host_ + "\\DATA\\DB", 0, {0, host_, "DATA", "DB", here}},
      {"C:\\db1", 0, {0, host_, "C$", "db1", here}},
      {"C:\\db1", 2, {0, host_, "C$", "db1", here}},
      {"db1", 0, {0, host_, "C$", "db1", here}},
      {"db1", 2, {-6, "-", "-", "db1", 0}},
      {longest, 0, {-6, "-", "-", longest, 0}},
      {"SRV1/VOL1:path", 0, {0, "SRV1", "VOL1", "path", kRecmgrLocationNetWare}},
      {"SRV1\\VOL1:\\db\\x", 0, {0, "SRV1", "VOL1", "db\\x", kRecmgrLocationNetWare}},
      {"\\\\SRV1\\DATA\\DB.", 0, {0, "SRV1", "DATA", "DB", kRecmgrLocationUnc}},
      {"C:\\db1.", 0, {0, host_, "C$", "db1", here}},
      {"S:\\db", 0, {0, host_, "C$", "sub\\db", here}},
      {"\\\\" + host_ + "\\C$\\db", 0, {0, host_, "C$", "db", here}},
      {"\\\\" + host_ + "\\S$\\db", 0, {0, host_, "C$", "sub\\db", here}},
      {"\\\\SRV1", 0, {-6, "-", "-", "\\\\SRV1", 0}},
      {"M:\\db", 0, {-6, "-", "-", "M:\\db", 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve(c.location, c.mode), c.expected) << c.location << " mode " << c.mode;
  // With no network layer, "M:\db" has to fail at once and not run through the retries.
  EXPECT_EQ(pauses, 0);
}

TEST_F(PathResolverTest, ResultAreasTooSmallKeepWhatFitsOrNothing) {
  ASSERT_EQ(RecmgrResolverStart("no-such-layer.dll"), 0);
  // Parts of "\\SRV1\DATA\DB" need 5 + 5 + 3 bytes.
  EXPECT_EQ(resolve("\\\\SRV1\\DATA\\DB", 0, 13), (Resolved{0, "SRV1", "DATA", "DB", kRecmgrLocationUnc}));
  // One byte short for the parts. The location itself needs 14 characters and its NUL, 15 bytes,
  // so it cannot be kept either and the path is empty.
  EXPECT_EQ(resolve("\\\\SRV1\\DATA\\DB", 0, 12), (Resolved{-6, "-", "-", "", 0}));
  // No room even for a NUL, so the path stays null.
  EXPECT_EQ(resolve("\\\\SRV1\\DATA\\DB", 0, 0), (Resolved{-6, "-", "-", "(none)", 0}));
}

// Statuses 234 and 1723 lead to a pause and another call; 67 ends the attempt without a pause.
TEST_F(PathResolverTest, RemoteDrivesGoThroughTheNetworkLayerWithRetries) {
  struct Case {
    std::string script;
    Resolved expected;
    int pauses;
  };
  const std::string name = "WNetGetUniversalNameA 0 \\\\SRV1\\DATA\\db\n";
  const std::string busy = "WNetGetUniversalNameA 1723\n";
  std::string alwaysBusy;
  // Thirty busy answers outlast the limit of 20 pauses, so it is the limit that ends the loop and
  // not the end of the script.
  for (int i = 0; i < 30; ++i) alwaysBusy += busy;
  const Case cases[] = {
      {name, {0, "SRV1", "DATA", "db", kRecmgrLocationUnc}, 0},
      {"WNetGetUniversalNameA 234 40\n" + name, {0, "SRV1", "DATA", "db", kRecmgrLocationUnc}, 1},
      {busy + busy + busy + name, {0, "SRV1", "DATA", "db", kRecmgrLocationUnc}, 3},
      {alwaysBusy, {-6, "-", "-", "M:\\db", 0}, 20},
      {"WNetGetUniversalNameA 67\n", {-6, "-", "-", "M:\\db", 0}, 0},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh load, because a double already in use would go on with the script it
    // has read.
    startWithNetworkDouble(c.script);
    pauses = 0;
    EXPECT_EQ(resolve("M:\\db"), c.expected) << c.script;
    EXPECT_EQ(pauses, c.pauses) << c.script;
  }
}

TEST_F(PathResolverTest, TheWindows95FamilyAsksForTheDrivesConnection) {
  // The connection names only the share, "\\SRV1\DATA"; the rest of the location, "db\x", has to
  // be joined to it by the resolver.
  startWithNetworkDouble("WNetGetConnectionA 234 64\nWNetGetConnectionA 0 \\\\SRV1\\DATA\n");
  RecmgrSetPlatformKindForTesting(kRecmgrPlatformWin95);
  EXPECT_EQ(resolve("M:\\db\\x"), (Resolved{0, "SRV1", "DATA", "db\\x", kRecmgrLocationUnc}));
  EXPECT_EQ(pauses, 1);
  // TearDown does not restore the platform kind, so it is set back here; the checks above are
  // EXPECTs, which let a failing test still reach this line.
  RecmgrSetPlatformKindForTesting(kRecmgrPlatformNt);
}

TEST_F(PathResolverTest, TheNetWareClientParsesIntoServerVolumeAndPath) {
  ASSERT_EQ(RecmgrResolverStart("no-such-layer.dll"), 0);
  script("CALWIN32", "NWCallsInit 0\nNWParsePath 0 SRV1 VOL1 \\DB\\X\n");
  // Forgets the client remembered so far, so that the next location loads the doubles.
  RecmgrNetWareForgetForTesting(doublePath("libCLNWIN32.so").c_str(), doublePath("libCALWIN32.so").c_str());
  // The location names no server; "SRV1" comes from the client's answer, whose path loses its
  // leading backslash.
  EXPECT_EQ(resolve("VOL1:\\DB\\X"), (Resolved{0, "SRV1", "VOL1", "DB\\X", kRecmgrLocationNetWare}));
  // The script is used up: the client's failure ends unresolved.
  EXPECT_EQ(resolve("VOL1:\\DB\\X"), (Resolved{-6, "-", "-", "VOL1:\\DB\\X", 0}));
  // Two locations were parsed, yet the client was started only once.
  EXPECT_EQ(calls("CALWIN32", "NWCallsInit"), 1);
}

TEST_F(PathResolverTest, AFailingNetWareStartIsTriedOncePerProcess) {
  ASSERT_EQ(RecmgrResolverStart("no-such-layer.dll"), 0);
  script("CALWIN32", "NWCallsInit 5\n");
  RecmgrNetWareForgetForTesting(doublePath("libCLNWIN32.so").c_str(), doublePath("libCALWIN32.so").c_str());
  // Drive paths have to resolve locally even though the client's start fails with 5.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(resolve("C:\\db1").kind, kRecmgrLocationThisComputer);
  EXPECT_EQ(calls("CALWIN32", "NWCallsInit"), 1);
  EXPECT_EQ(calls("CALWIN32", "NWParsePath"), 0);
  EXPECT_EQ(RecmgrNetWareClient(), nullptr);
}

// The smallest area is the sum of the parts with a NUL each: "S\D" takes 2 + 2 + 1 = 5 bytes, as
// the empty path needs its NUL too. Blanks around the server are dropped, and a run of separators
// before the path counts as one.
TEST_F(PathResolverTest, SplitNetworkPath) {
  ASSERT_EQ(RecmgrResolverStart("no-such-layer.dll"), 0);
  struct Case {
    std::string text;
    int32_t areaSize;
    int32_t answer;
    std::string server, volume, path;
  };
  const Case cases[] = {
      {"SRV1\\DATA\\DB\\X", 64, 0, "SRV1", "DATA", "DB\\X"},
      {" SRV1 /VOL1:\\p", 64, 0, "SRV1", "VOL1", "p"},
      {"SRV1/VOL1:p", 64, 0, "SRV1", "VOL1", "p"},
      {"SRV1\\DATA", 64, 0, "SRV1", "DATA", ""},
      {"SRV1\\DATA\\\\DB", 64, 0, "SRV1", "DATA", "DB"},
      {"\\DATA\\DB", 64, -1, "", "", ""},
      {"   \\DATA\\DB", 64, -1, "", "", ""},
      {"SRV1\\\\DB", 64, -1, "", "", ""},
      {"SRV1", 64, -1, "", "", ""},
      {"SRV1\\DATA\\DB", 12, -7, "", "", ""},
      {"SRV1\\DATA\\DB", 13, 0, "SRV1", "DATA", "DB"},
      {"S\\D", 5, 0, "S", "D", ""},
      {"S\\D", 4, -7, "", "", ""},
  };
  for (const Case& c : cases) {
    std::string area(size_t(c.areaSize) + 8, '\x7f');
    RecmgrResolvedLocation result;
    result.area = area.data();
    result.areaSize = c.areaSize;
    ASSERT_EQ(RecmgrSplitNetworkPath(c.text.c_str(), &result), c.answer) << c.text;
    EXPECT_EQ(area.substr(size_t(c.areaSize)), std::string(8, '\x7f')) << c.text;
    // A failed split promises no parts, so there is nothing more to compare.
    if (c.answer != 0) continue;
    EXPECT_STREQ(result.server, c.server.c_str()) << c.text;
    EXPECT_STREQ(result.volume, c.volume.c_str()) << c.text;
    EXPECT_STREQ(result.path, c.path.c_str()) << c.text;
  }
}

// Positions decide: in "C:\a:b" the drive's colon is skipped and the later one counts, "ab:" has
// its colon just past the second character, and "VOL1:x:y" fails for its second colon.
TEST(PathHasServerColonTest, Cases) {
  struct Case {
    const char* text;
    int32_t answer;
  };
  const Case cases[] = {{"SRV1/VOL1:path", 1}, {"VOL1:x", 1}, {"abc:", 1},   {"C:\\x", 0}, {"C:\\a:b", 1},
                        {"VOL1:x:y", 0},       {"ab", 0},     {":x", 0},     {"", 0},      {nullptr, 0},
                        {"a:b", 0},            {"ab:", 1}};
  for (const Case& c : cases) EXPECT_EQ(RecmgrPathHasServerColon(c.text), c.answer) << (c.text ? c.text : "null");
}

}  // namespace
