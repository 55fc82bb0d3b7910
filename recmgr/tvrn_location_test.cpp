#include "recmgr/tvrn_location.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/components/testing/component_registration.h"
#include "platform/win32/testing/temp_root.h"
#include "recmgr/status_codes.h"

namespace {

struct Built {
  int32_t status;
  std::string text;
};

// Builds into an area of `size` bytes with guard bytes behind it, which must stay.
Built build(const char* name, const std::string& location, bool uri, int32_t size = 255, const char* dbUser = "",
            const char* dbPassword = "", const char* loginUser = "", const char* loginPassword = "") {
  std::string area(size_t(size) + 16, '#');
  int32_t status =
      TvrnBuildLocation(name, location.c_str(), area.data(), size, dbUser, dbPassword, uri, loginUser, loginPassword);
  EXPECT_EQ(area.substr(size_t(size)), std::string(16, '#')) << "written past the area";
  return {status, std::string(area.c_str())};
}

class TvrnLocationTest : public ::testing::Test {
 protected:
  vqwin::testing::TempRoot root_;
};

TEST_F(TvrnLocationTest, ComposedAndCopiedForms) {
  struct Case {
    const char* name;
    const char* location;
    bool uri;
    const char* text;
  };
  const Case cases[] = {
      {nullptr, "TVRN://srv/DEMO?file=x", false, "TVRN://srv/DEMO?file=x"},
      {"DEMO", "tVrN:///DEMO?file=y", true, "tVrN:///DEMO?file=y"},
      {nullptr, "C:\\db\\t.dat", false, "C:\\db\\t.dat"},
      {"DEMO", "C:\\db\\t.dat", false, "tvrn:///DEMO?file=C:\\db\\t.dat&prompt=no"},
      {"<SYSTEM>", "C:\\db\\t.dat", true, "tvrn:///<SYSTEM>?file=C:\\db\\t.dat&prompt=no"},
      {"", "C:\\db\\t.dat", false, "tvrn:///?file=C:\\db\\t.dat&prompt=no"},
      // Characters that would end the name or the value are escaped.
      {"DEMO", "C:\\R&D\\t.dat", false, "tvrn:///DEMO?file=C:\\R%26D\\t.dat&prompt=no"},
      {"A=B#1", "C:\\50%?x", false, "tvrn:///A%3DB%231?file=C:\\50%25%3Fx&prompt=no"},
      // A server in the location without URI naming still composes directly.
      {"DEMO", "\\\\srv\\share\\t.dat", false, "tvrn:///DEMO?file=\\\\srv\\share\\t.dat&prompt=no"},
  };
  for (const Case& c : cases) {
    Built b = build(c.name, c.location, c.uri);
    EXPECT_EQ(b.status, 0) << c.location;
    EXPECT_EQ(b.text, c.text);
  }
}

TEST_F(TvrnLocationTest, TheComposedTextMustLeaveRoomForItsTerminator) {
  // "tvrn:///", "?file=" and "&prompt=no" take 24 of the 255 bytes.
  for (int total : {230, 231, 241}) {
    Built b = build("DEMO", "C:\\" + std::string(size_t(total - 7), 'f'), false);
    if (total == 230) {
      EXPECT_EQ(b.status, 0);
      EXPECT_EQ(b.text.size(), 254u);
    } else {
      EXPECT_EQ(b.status, kRecmgrLocationTooLong) << total;
      EXPECT_EQ(b.text, "");
    }
  }
  // Escapes count as what they become.
  EXPECT_EQ(build("DEMO", "C:\\" + std::string(225, '&'), false, 255).status, kRecmgrLocationTooLong);
  EXPECT_EQ(build(nullptr, std::string(254, 'p'), false).status, 0);
  EXPECT_EQ(build(nullptr, std::string(255, 'p'), false).status, kRecmgrLocationTooLong);
  EXPECT_EQ(build(nullptr, "tvrn:" + std::string(250, 'u'), true).status, kRecmgrLocationTooLong);
  EXPECT_EQ(build(nullptr, "x", false, 1).status, kRecmgrLocationTooLong);
  char one = '#';
  EXPECT_EQ(TvrnBuildLocation(nullptr, "x", &one, 0, "", "", false, "", ""), kRecmgrLocationTooLong);
  EXPECT_EQ(one, '#');
}

TEST_F(TvrnLocationTest, WithoutTheComponentTheUriFormsFail) {
  for (const char* name : {"DEMO", "", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(build(name, "C:\\db\\t.dat", true).status, kRecmgrLoginComponentFailed) << (name ? name : "none");
  }
  EXPECT_EQ(build("<SYSTEM>", "\\\\srv\\share\\t.dat", true).status, kRecmgrLoginComponentFailed);
}

TEST_F(TvrnLocationTest, TheComponentBuildsFromTheRightCredentialsAndNeverThePassword) {
  ASSERT_EQ(velqor::components::testing::registerDbUtility(), S_OK);
  struct Case {
    const char* name;
    const char* location;
    const char* text;
  };
  const Case cases[] = {
      // A named database: its own user, the server of the location.
      {"DEMO", "\\\\srv\\share\\t.dat", "tvrn://dbu@srv/DEMO?file=%5C%5Csrv%5Cshare%5Ct.dat&prompt=no"},
      {"DEMO", "C:\\db\\t.dat", "tvrn://dbu@/DEMO?file=C%3A%5Cdb%5Ct.dat&prompt=no"},
      // No database: the login user, no host.
      {"", "C:\\db\\t.dat", "tvrn://lu@/?file=C%3A%5Cdb%5Ct.dat&prompt=no"},
      {nullptr, "C:\\db\\t.dat", "tvrn://lu@/?file=C%3A%5Cdb%5Ct.dat&prompt=no"},
      // The system database on a server: the login user.
      {"<SYSTEM>", "\\\\srv\\s\\t.dat", "tvrn://lu@srv/%3CSYSTEM%3E?file=%5C%5Csrv%5Cs%5Ct.dat&prompt=no"},
  };
  for (const Case& c : cases) {
    Built b = build(c.name, c.location, true, 255, "dbu", "dbsecret", "lu", "lusecret");
    EXPECT_EQ(b.status, 0) << c.location;
    EXPECT_EQ(b.text, c.text);
    EXPECT_EQ(b.text.find("secret"), std::string::npos);
  }
  // Empty credentials are left out.
  EXPECT_EQ(build("DEMO", "C:\\d.dat", true).text, "tvrn:///DEMO?file=C%3A%5Cd.dat&prompt=no");
  // A text the area cannot hold fails in the component.
  EXPECT_EQ(build("DEMO", "C:\\d.dat", true, 20).status, kRecmgrLoginComponentFailed);
}

}  // namespace
