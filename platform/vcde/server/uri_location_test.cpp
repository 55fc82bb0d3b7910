#include "platform/vcde/server/uri_location.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/environment.h"
#include "platform/win32/utf.h"

namespace vcde::server {
namespace {

struct Read {
  store::Status status;
  UriLocation location;
};

Read read(const std::string& text) {
  Read r{0, {}};
  r.status = UriLocation::read(text, &r.location);
  return r;
}

TEST(UriLocationTest, LocationsOnThisComputerGiveTheirFile) {
  struct Case {
    const char* text;
    const char* database;
    const char* file;
  } cases[] = {
      {"tvrn:///<SYSTEM>?file=C:\\x.dat&prompt=no", "<SYSTEM>", "C:\\x.dat"},
      {"TVRN://localhost/%3CSYSTEM%3E?FILE=C%3A%5Cx.dat", "<SYSTEM>", "C:\\x.dat"},
      {"tvrn:/<system>?File=C:/d/x.dat", "<system>", "C:/d/x.dat"},
      {"tvrn:///?prompt=yes&user=u&pwd=p&epwd=e&other=1&fIlE=C:\\d\\%C3%A4.dat", "", "C:\\d\\\xC3\xA4.dat"},
      {"tvrn://LocalHost/DEMODATA?file=D:\\db\\x.dat", "DEMODATA", "D:\\db\\x.dat"},
      {"tvrn:///<SYSTEM>?file=\\\\server\\share\\x.dat", "<SYSTEM>", "\\\\server\\share\\x.dat"},
  };
  for (const Case& c : cases) {
    Read r = read(c.text);
    ASSERT_EQ(r.status, 0) << c.text;
    EXPECT_EQ(r.location.database, c.database) << c.text;
    EXPECT_EQ(r.location.file, c.file) << c.text;
  }
}

TEST(UriLocationTest, TheUserAndPasswordAreSkippedAndNotKept) {
  Read r = read("tvrn://admin:s%65cret@localhost/<SYSTEM>?pwd=hidden&epwd=x&file=C:\\x.dat");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.location.host, "localhost");
  for (const std::string& kept : {r.location.host, r.location.database, r.location.file}) {
    EXPECT_EQ(kept.find("secret"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("s%65cret"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("hidden"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("admin"), std::string::npos) << kept;
  }
}

TEST(UriLocationTest, ThisComputerByItsNameInAnyCase) {
  char16_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(GetComputerNameW(name, &size));
  std::string host = vqwin::lower_ascii(*vqwin::to_utf8(std::u16string_view(name, size)));
  EXPECT_EQ(read("tvrn://" + host + "/<SYSTEM>?file=C:\\x.dat").status, 0) << host;
  EXPECT_EQ(read("tvrn://u@" + host + "/<SYSTEM>?file=C:\\x.dat").status, 0) << host;
}

TEST(UriLocationTest, RefusalsTellInvalidNamesFromFilesElsewhere) {
  struct Case {
    const char* text;
    store::Status status;
  } cases[] = {
      // Not of the form.
      {"tvrn:", 11},
      {"tvrn:<SYSTEM>?file=C:\\x.dat", 11},
      {"tvrn://localhost?file=C:\\x.dat", 11},
      {"http:///<SYSTEM>?file=C:\\x.dat", 11},
      {"tvrn:///<SYSTEM>?file=C:%5", 11},
      {"tvrn:///<SYSTEM>?file=C:%5G", 11},
      {"tvrn:///<SYSTEM>?file=C:\\x%00.dat", 11},
      {"tvrn:///<SYSTEM>?file=C:\\%FF.dat", 11},
      {"tvrn:///%3<SYSTEM>?file=C:\\x.dat", 11},
      {"tvrn:///<SYSTEM>?file=C:\\a.dat&file=C:\\b.dat", 11},
      // The system database and the empty one need an absolute file.
      {"tvrn:///<SYSTEM>?file=x.dat&prompt=no", 11},
      {"tvrn:///<SYSTEM>?file=.\\x.dat", 11},
      {"tvrn:///?file=\\x.dat", 11},
      {"tvrn:///?file=C:x.dat", 11},
      {"tvrn:///<SYSTEM>", 11},
      {"tvrn:///<SYSTEM>?file=", 11},
      // Another computer; a named database's relative file without a look-up.
      {"tvrn://otherhost/<SYSTEM>?file=C:\\x.dat", 12},
      {"tvrn://localhost.example/<SYSTEM>?file=C:\\x.dat", 12},
      {"tvrn:///DEMODATA?file=x.dat", 12},
      {"tvrn:///DEMODATA", 12},
  };
  for (const Case& c : cases) {
    UriLocation untouched;
    untouched.file = "kept";
    EXPECT_EQ(UriLocation::read(c.text, &untouched), c.status) << c.text;
    EXPECT_EQ(untouched.file, "kept") << c.text;
  }
}

TEST(UriLocationTest, ANamedDatabasesRelativeFileLiesInItsDictionaryDirectory) {
  setDatabaseDirectoryLookup([](const std::string& database) -> std::optional<std::string> {
    if (database == "DEMO") return "C:\\DB1";
    if (database == "ROOTED") return "C:\\";
    if (database == "RELATIVE") return "DB1";
    return std::nullopt;
  });
  struct Case {
    const char* text;
    store::Status status;
    const char* file;
  } cases[] = {
      {"tvrn:///DEMO?file=t.dat", 0, "C:\\DB1\\t.dat"},
      {"tvrn:///DEMO?file=sub%5Ct.dat", 0, "C:\\DB1\\sub\\t.dat"},
      {"tvrn:///DEMO?file=D:\\other.dat", 0, "D:\\other.dat"},
      {"tvrn:///ROOTED?file=t.dat", 0, "C:\\t.dat"},
      {"tvrn:///RELATIVE?file=t.dat", 12, ""},
      {"tvrn:///UNKNOWN?file=t.dat", 12, ""},
      {"tvrn:///DEMO", 12, ""},
  };
  for (const Case& c : cases) {
    UriLocation location;
    EXPECT_EQ(UriLocation::read(c.text, &location), c.status) << c.text;
    if (c.status == 0) {
      EXPECT_EQ(location.file, c.file) << c.text;
    }
  }
  setDatabaseDirectoryLookup({});
  UriLocation location;
  EXPECT_EQ(UriLocation::read("tvrn:///DEMO?file=t.dat", &location), 12) << "without a look-up";
}

TEST(UriLocationTest, AbsolutePathsHaveADriveAndARootOrAreUnc) {
  for (const char16_t* path : {u"C:\\x", u"z:/x", u"C:\\", u"\\\\server\\share", u"//server/share"}) {
    EXPECT_TRUE(isAbsoluteWindowsPath(path)) << vqwin::to_utf8_replacing(path);
  }
  for (const char16_t* path : {u"", u"x.dat", u".\\x.dat", u"\\x.dat", u"C:x.dat", u"C:", u"1:\\x", u"tvrn:x"}) {
    EXPECT_FALSE(isAbsoluteWindowsPath(path)) << vqwin::to_utf8_replacing(path);
  }
}

}  // namespace
}  // namespace vcde::server
