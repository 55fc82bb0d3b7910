/*
 * Puts client file names through ClientPath::locate and checks the status, the host path and the
 * Windows spellings it hands back. The fixture builds a temporary drive C with data\a.dat and
 * x.dat, and the expected results depend on exactly which files and folders exist there. Names
 * from the tables go through keyBuffer(), which pads them with zeros; the last test builds its own
 * buffers to check where a name ends.
 */
#include "platform/vcde/server/client_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"

namespace vcde::server {
namespace {

using Use = ClientPath::Use;

// A key buffer as clients fill it: the name, a zero, and room after it (at least the
// 255 bytes of the record manager's buffer).
std::vector<uint8_t> keyBuffer(const std::string& name) {
  std::vector<uint8_t> key(name.begin(), name.end());
  // The + 1 keeps a terminating zero behind names longer than 254 bytes: the 5,003-byte name in
  // the status table gets 5,004 bytes, while an 8-byte name is padded to 255.
  key.resize(std::max<size_t>(255, name.size() + 1), 0);
  return key;
}

class ClientPathTest : public ::testing::Test {
 protected:
  // The Q: cases expect status 11, so a mapping inherited from the environment must go first. A
  // failed mkdir is fatal here, and GoogleTest then skips the test body.
  void SetUp() override {
    ::unsetenv("KORDB_DRIVE_Q");
    ASSERT_EQ(::mkdir((root_.drive_c() + "/data").c_str(), 0700), 0);
    vqwin::testing::write_file(root_.drive_c() + "/data/a.dat", "a");
    vqwin::testing::write_file(root_.drive_c() + "/x.dat", "x");
  }
  store::Status locate(const std::string& name, Use use, ClientPath* path = nullptr) {
    ClientPath ignored;
    return ClientPath::locate(keyBuffer(name), use, path ? path : &ignored);
  }

  // GoogleTest builds a new fixture object for each test, so no test sees another's files.
  vqwin::testing::TempRoot root_;
};

// Canonical paths take an upper-case drive letter and the case of the names on disk, whatever the
// client typed. In the escaped location, %3C and %3E stand for the angle brackets, %3A for the
// colon and %5C for the backslash.
TEST_F(ClientPathTest, PathsAndLocationsReachTheFileTheyName) {
  struct Case {
    const char* name;
    const char* host;  // below drive C
    const char16_t* canonical;
  } cases[] = {
      {"C:\\data\\a.dat", "/data/a.dat", u"C:\\data\\a.dat"},
      {"c:/DATA/A.DAT", "/data/a.dat", u"C:\\data\\a.dat"},
      {"C:\\data\\..\\data\\.\\a.dat", "/data/a.dat", u"C:\\data\\a.dat"},
      {"tvrn:///<SYSTEM>?file=C:\\x.dat&prompt=no", "/x.dat", u"C:\\x.dat"},
      {"TVRN://localhost/%3CSYSTEM%3E?FILE=C%3A%5Cx.dat", "/x.dat", u"C:\\x.dat"},
      {"tvrn:///DEMODATA?file=C:\\data\\a.dat", "/data/a.dat", u"C:\\data\\a.dat"},
  };
  for (const Case& c : cases) {
    ClientPath path;
    ASSERT_EQ(locate(c.name, Use::kExistingFile, &path), 0) << c.name;
    EXPECT_EQ(path.host, root_.drive_c() + c.host) << c.name;
    EXPECT_EQ(path.canonical, c.canonical) << c.name;
  }
  ClientPath path;
  ASSERT_EQ(locate("tvrn://localhost/%3CSYSTEM%3E?file=c:\\X.DAT&pwd=secret", Use::kExistingFile, &path), 0);
  EXPECT_EQ(path.asOpened, u"c:\\X.DAT") << "the file as the client spelt it, never the location's text";
}

// The status depends on the use as well as the name: in the absent folder C:\missing, an existing
// file answers 12, a new file 35 and a name-only lookup 0. A file used as a folder, as in
// a.dat\b.dat, counts as a missing folder.
TEST_F(ClientPathTest, StatusesTellInvalidNamesMissingFoldersAndMissingFilesApart) {
  struct Case {
    std::string name;
    Use use;
    store::Status status;
  } cases[] = {
      // Not a usable name: 11.
      {"", Use::kExistingFile, 11},
      {"data\\a.dat", Use::kExistingFile, 11},
      {".\\a.dat", Use::kNewFile, 11},
      {"\\data\\a.dat", Use::kExistingFile, 11},
      {"C:data\\a.dat", Use::kExistingFile, 11},
      {"Q:\\data\\a.dat", Use::kExistingFile, 11},
      {"Q:\\data\\a.dat", Use::kNewFile, 11},
      {"C:\\data\\a<b.dat", Use::kNewFile, 11},
      {"C:\\data\\\xFF.dat", Use::kExistingFile, 11},
      {"C:\\" + std::string(5000, 'n'), Use::kNewFile, 11},
      {"tvrn:///<SYSTEM>?file=x.dat", Use::kExistingFile, 11},
      {"tvrn:///<SYSTEM>?file=Q:\\x.dat", Use::kExistingFile, 11},
      // Nothing there: 12.
      {"C:\\data\\none.dat", Use::kExistingFile, 12},
      {"C:\\missing\\a.dat", Use::kExistingFile, 12},
      {"C:\\data\\a.dat\\b.dat", Use::kExistingFile, 12},
      {"\\\\server\\share\\a.dat", Use::kExistingFile, 12},
      {"\\\\server\\share\\a.dat", Use::kNewFile, 12},
      {"tvrn://otherhost/<SYSTEM>?file=C:\\x.dat", Use::kExistingFile, 12},
      {"tvrn:///DEMODATA?file=x.dat", Use::kNewFile, 12},
      {"tvrn:///<SYSTEM>?file=C:\\none.dat", Use::kExistingFile, 12},
      // A new file's folder is missing: 35.
      {"C:\\missing\\b.dat", Use::kNewFile, 35},
      {"C:\\data\\a.dat\\b.dat", Use::kNewFile, 35},
      {"tvrn:///<SYSTEM>?file=C:\\missing\\b.dat", Use::kNewFile, 35},
      // Fine.
      {"C:\\data\\b.dat", Use::kNewFile, 0},
      {"C:\\data\\a.dat", Use::kNewFile, 0},
      {"C:\\missing\\b.dat", Use::kNameOnly, 0},
  };
  for (const Case& c : cases) {
    ClientPath path;
    // A marker that no lookup produces, so the check below shows that a refused name leaves the
    // caller's path alone.
    path.host = "untouched";
    EXPECT_EQ(locate(c.name, c.use, &path), c.status) << c.name.substr(0, 60) << " use " << int(c.use);
    if (c.status != 0) {
      EXPECT_EQ(path.host, "untouched") << c.name.substr(0, 60);
    }
  }
}

TEST_F(ClientPathTest, ANameEndsAtItsZeroOrAtTheEndOfTheBuffer) {
  const std::string uri = "tvrn:///<SYSTEM>?file=C:\\x.dat";
  std::vector<uint8_t> exact(uri.begin(), uri.end());  // a location's length has no terminator
  ClientPath path;
  ASSERT_EQ(ClientPath::locate(exact, Use::kExistingFile, &path), 0);
  EXPECT_EQ(path.canonical, u"C:\\x.dat");
  std::vector<uint8_t> cut = keyBuffer("C:\\x.dat");
  // The name is 8 bytes long, so the buffer now reads name, zero, 'y', zeros. The 'y' stands for
  // leftover bytes behind the terminator, which must not become part of the name.
  cut.insert(cut.begin() + 8, {0, 'y'});
  ASSERT_EQ(ClientPath::locate(cut, Use::kExistingFile, &path), 0);
  EXPECT_EQ(path.canonical, u"C:\\x.dat");
}

}  // namespace
}  // namespace vcde::server
