/*
 * Runs the URI resolver against a fake I/O platform and checks its four results together: status,
 * output name, frame marks and table name. One table of cases covers the order of the parts and
 * the server-session rule, another each flag alone, and the last test the early returns.
 */
#include "clcache/files/file_list/afl_uri.h"

#include <gtest/gtest.h>

#include <string>

#include "classlib/testing/library_environment.h"
#include "clcache/files/file_list/testing/file_list_fixture.h"
#include "clcache/files/io/fake_io_platform.h"
#include "clcache/files/io/io_layer.h"

namespace {

const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// Keeps the low byte of each unit, enough for the ASCII table names used here.
std::string utf8(const char16_t* text) {
  std::string out;
  for (; *text != 0; ++text) out += char(*text);
  return out;
}

struct UriFixture : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(io.IoStart(4, 0), 0);
    engine.list.io = &io;
  }
  clcache::io::FakeIoPlatform platform;
  clcache::io::IoLayer io{platform};
  // Destroyed before io and platform, as members go in reverse order, so the list's io pointer
  // does not outlive its target.
  FileListEngine engine;
  TestRequest request{TestIdentity(1, "AA").data()};
};

TEST_F(UriFixture, TakesTheFirstPartPresentInTheOrderFileTableDbfile) {
  const uint32_t all = kAflUriFile | kAflUriTable | kAflUriDbFile;
  struct Case {
    const char* name;
    bool serverSession;
    uint16_t status;
    const char* out;
    uint32_t mark;
    const char* table;
  } cases[] = {
      {"tvrn://user:pw@srv:3351/db?table=T1&FILE=c%3A%5Cd%5Cx.dat", false, 0, "C:\\D\\X.DAT", 0x80, ""},
      {"tvrn://s/db?table=T1", true, 0, "tvrn://s/db?table=T1", 0x40, "T1"},
      {"tvrn://s/db?table=T1", false, 175, "", 0x40 | 0x1000, "T1"},
      {"tvrn://s/db?dbfile=D1", true, 0, "tvrn://s/db?dbfile=D1", 0x100, ""},
      {"tvrn://s/db?dbfile=D1", false, 175, "", 0x100 | 0x1000, ""},
      {"tvrn://s/db", false, 175, "", 0x1000, ""},
      {"C:\\data\\x.dat", false, 175, "", 0x1000, ""},
  };
  for (const Case& c : cases) {
    // The resolver only adds marks, so those of the previous case must go first.
    VcdeClearFrame(request.frame);
    request.frame.serverOpenFlag = c.serverSession ? 1 : 0;
    char out[clcache::io::kIoPathBytes];
    // The filler shows up in the comparison if the resolver leaves the output untouched.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(AflResolveUriName(engine.list, request.frame, c.name, out, all), c.status) << c.name;
    EXPECT_EQ(std::string(out), c.out) << c.name;
    const uint32_t marks = request.frame.openFlags;
    EXPECT_EQ(marks & ~kAflOpenedByUri, c.mark) << c.name;
    EXPECT_EQ(utf8(request.frame.tableName), c.table) << c.name;
  }
}

// The URI has a table and a dbfile but no file part, so the file flag alone finds nothing and
// leaves just the empty-name mark 0x1000.
TEST_F(UriFixture, EachFlagTakesOnlyItsPart) {
  struct Case {
    uint32_t flags;
    uint32_t mark;
  } cases[] = {{kAflUriTable, 0x40}, {kAflUriDbFile, 0x100}, {kAflUriFile, 0x1000}};
  for (const Case& c : cases) {
    VcdeClearFrame(request.frame);
    request.frame.serverOpenFlag = 1;
    char out[clcache::io::kIoPathBytes] = "";
    AflResolveUriName(engine.list, request.frame, "tvrn://s/db?table=T&dbfile=D", out, c.flags);
    EXPECT_EQ(request.frame.openFlags & ~kAflOpenedByUri, c.mark) << c.flags;
  }
}

// With no flags the call returns before it touches the output or the frame, hence "kept".
TEST_F(UriFixture, NoFlagsParseNothingAndABadUriAnswers175) {
  char out[clcache::io::kIoPathBytes] = "kept";
  EXPECT_EQ(AflResolveUriName(engine.list, request.frame, "tvrn://s/db?file=x", out, 0), 0);
  EXPECT_EQ(request.frame.openFlags, 0u);
  EXPECT_STREQ(out, "kept");
  EXPECT_EQ(AflResolveUriName(engine.list, request.frame, "tvrn://[bad", out, kAflUriFile), 175);
}

}  // namespace
