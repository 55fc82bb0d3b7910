// The security context against the security components of the stand-in root, scripted
// through KORDB_ROOT/csi/script.ini and watched through their call log, and the
// mapping of the manager's results.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/components/testing/component_registration.h"
#include "platform/win32/testing/temp_root.h"
#include "recmgr/security_context.h"

namespace {

// Exactly 8 characters, the password limit, so a longer text starting with it is cut to this value
// and still matches the script.
constexpr char kPassword[] = "Canary-7";

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Gives a test its own root object, with helpers to write the component script and read the call
// log. It registers no components, which lets a test built directly on it run as if none were
// installed.
class SecurityContextTest : public ::testing::Test {
 protected:
  void script(const std::string& text) {
    std::filesystem::create_directories(root_.path() + "/csi");
    // Opening the stream truncates the file, so a later script replaces the earlier one instead of
    // adding to it.
    std::ofstream(root_.path() + "/csi/script.ini") << text;
  }
  std::string callLog() {
    std::ifstream in(root_.path() + "/csi/calls.log");
    std::stringstream text;
    // A log that does not exist yet gives an empty text, so a search in it simply finds nothing.
    text << in.rdbuf();
    return text.str();
  }
  vqwin::testing::TempRoot root_;
};

class RegisteredSecurityTest : public SecurityContextTest {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test here goes on with
  // unregistered components.
  void SetUp() override { ASSERT_EQ(velqor::components::testing::registerDbSecurity(), S_OK); }
};

TEST_F(RegisteredSecurityTest, ConnectMakesTheManagerThroughTheProxyCreator) {
  CSecurityContext context("alice", kPassword, "", nullptr);
  EXPECT_EQ(context.Connect(), 0);
  std::string log = callLog();
  size_t context3 = log.find("slot=3 context result=0x00000000");
  // The value is empty because the context was built with a null server, which leaves the stored
  // server text empty.
  size_t server5 = log.find("slot=5 property=server value= result=0x00000000");
  size_t create8 = log.find("slot=8 component=Velqor.DatabaseCSIManager server= result=0x00000000");
  size_t query = log.find("slot=0 interface=second result=0x00000000");
  ASSERT_NE(context3, std::string::npos) << log;
  ASSERT_NE(server5, std::string::npos) << log;
  ASSERT_NE(create8, std::string::npos) << log;
  ASSERT_NE(query, std::string::npos) << log;
  // Positions in the log stand for the order of the calls: context, server property, component,
  // then the second interface.
  EXPECT_LT(context3, server5);
  EXPECT_LT(server5, create8);
  EXPECT_LT(create8, query);
}

TEST_F(RegisteredSecurityTest, LogInPassesTheWideTextsAndReleaseLogsOutOnce) {
  script(std::string("user DEMO alice ") + kPassword + "\n");
  {
    // The inner scope ends the context before the log is read, so the log also covers what the
    // destructor does.
    CSecurityContext context("alice", "", "", nullptr);
    EXPECT_TRUE(context.notLoggedIn());
    // The password is cut to 8 characters, the at sign taken off the database.
    EXPECT_EQ(context.SetCredentialsAndLogin("alice", "Canary-7-and-more", "@DEMO", nullptr), 0);
    EXPECT_STREQ(context.database(), "DEMO");
    EXPECT_FALSE(context.notLoggedIn());
    EXPECT_EQ(context.CheckAccess(7, 2, 1, nullptr, 0, 1), 0);
    context.Release();
    EXPECT_STREQ(context.user(), "");
    EXPECT_FALSE(context.notLoggedIn()) << "the flag keeps its value";
    // The flag still says logged in here, so it is the missing manager that makes CheckAccess
    // answer 0.
    EXPECT_EQ(context.CheckAccess(7, 2, 1, nullptr, 0, 1), 0) << "no manager: allowed";
  }
  std::string log = callLog();
  EXPECT_NE(log.find("slot=3 database=DEMO user=alice result=0x00000000"), std::string::npos) << log;
  // Both the explicit Release and the destructor have run by now, yet there is one logout, since
  // the first call cleared the manager pointer.
  EXPECT_EQ(occurrences(log, "slot=7 "), 1u) << log;
  EXPECT_EQ(log.find("Canary"), std::string::npos) << "the password is never logged";
}

TEST_F(RegisteredSecurityTest, ARefusedLoginLeavesTheContextNotLoggedIn) {
  script("user DEMO alice right\n");
  CSecurityContext context("alice", "", "", nullptr);
  // The same code that the mapping test expects for 0x80531389.
  EXPECT_EQ(context.SetCredentialsAndLogin("alice", "wrong", "DEMO", nullptr), -4997);
  EXPECT_TRUE(context.notLoggedIn());
  // The manager exists at this point. The check is allowed because no login has succeeded, and the
  // manager is not asked.
  EXPECT_EQ(context.CheckAccess(7, 2, 1, nullptr, 0, 1), 0);
  // A later set-credentials call logs in again.
  EXPECT_EQ(context.SetCredentialsAndLogin("alice", "right", "DEMO", nullptr), 0);
  EXPECT_FALSE(context.notLoggedIn());
  // An empty user is refused before the manager is called, so the script has no part in this
  // answer.
  EXPECT_EQ(context.SetCredentialsAndLogin("", "right", "DEMO", nullptr), kRecmgrLoginRefused) << "no user";
}

TEST_F(RegisteredSecurityTest, CheckAccessAddsTheOwnerBitButForTheMastersReads) {
  // The two refusals serve the checks at the end. 0x80531389 has a code of its own, while
  // 0x80530064 leaves 100, which would map to success if bit 31 were not set.
  script("user DEMO Master pw\nuser DEMO alice pw\nrefuse 7 2 1 0x80531389\nrefuse 8 1 1 0x80530064\n");
  struct Case {
    const char* sessionUser;
    const char* owner;
    int32_t ownerGiven;
    int32_t tableKind;
    uint32_t mode;
    uint32_t modeSent;
  };
  // Covers the owner bit from each side: owner given, empty or null; Master with kinds 1, 3 and 2;
  // Master with a mode other than read; and "master", which is not Master because of its case.
  const Case cases[] = {
      {"alice", "bob", 0, 1, 1, 0x801}, {"alice", "bob", 1, 1, 1, 1},  {"alice", "", 0, 1, 1, 1},
      {"alice", nullptr, 0, 1, 1, 1},   {"Master", "bob", 0, 1, 1, 1}, {"Master", "bob", 0, 3, 1, 1},
      {"Master", "bob", 0, 2, 1, 0x801}, {"Master", "bob", 0, 1, 2, 0x802}, {"master", "bob", 0, 1, 1, 0x801},
  };
  // The log grows over the cases, so each case uses its own object number and cannot match a line
  // of an earlier one.
  int object = 100;
  for (const Case& c : cases) {
    CSecurityContext context(c.sessionUser, "", "", nullptr);
    // The script has no user "master", so that case logs in as alice. Its context keeps the
    // is-Master answer of the constructor, which saw "master".
    std::string user = std::string(c.sessionUser) == "master" ? "alice" : c.sessionUser;
    ASSERT_EQ(context.SetCredentialsAndLogin(user.c_str(), "pw", "DEMO", nullptr), 0);
    EXPECT_EQ(context.CheckAccess(object, 3, c.mode, c.owner, c.ownerGiven, c.tableKind), 0);
    // The log writes the mode in decimal, so 0x801 is looked for as 2049.
    std::string line = "object=" + std::to_string(object) + " item=3 mode=" + std::to_string(c.modeSent) + " ";
    EXPECT_NE(callLog().find(line), std::string::npos) << c.sessionUser << " " << line;
    ++object;
  }
  CSecurityContext context("alice", "", "", nullptr);
  ASSERT_EQ(context.SetCredentialsAndLogin("alice", "pw", "DEMO", nullptr), 0);
  // These checks name no owner, so mode 1 goes out unchanged and meets the scripted refusals.
  EXPECT_EQ(context.CheckAccess(7, 2, 1, nullptr, 0, 1), -4997);
  EXPECT_EQ(context.CheckAccess(8, 1, 1, nullptr, 0, 1), kRecmgrAccessRefused) << "a failure is never allowed";
}

TEST_F(RegisteredSecurityTest, AManagerWithoutItsSecondInterfaceIsMissing) {
  // One line fails in the query for the second interface, the other in making the component. Both
  // have to give the same code and leave checks allowed.
  for (const char* line : {"no-second-interface\n", "creation-fails\n"}) {
    script(std::string("user DEMO alice pw\n") + line);
    CSecurityContext context("alice", "", "", nullptr);
    EXPECT_EQ(context.SetCredentialsAndLogin("alice", "pw", "DEMO", nullptr), kRecmgrSecurityComponentMissing)
        << line;
    EXPECT_EQ(context.CheckAccess(7, 2, 1, nullptr, 0, 1), 0) << line;
  }
}

TEST_F(SecurityContextTest, WithoutTheComponentsEveryCheckIsAllowed) {
  CSecurityContext context("alice", "pw", "DEMO", nullptr);
  EXPECT_FALSE(context.isMaster());
  // The texts are stored before the connection is tried, so the server is kept although the login
  // fails.
  EXPECT_EQ(context.SetCredentialsAndLogin("alice", "pw", "DEMO", "server1"), kRecmgrSecurityComponentMissing);
  EXPECT_STREQ(context.server(), "server1");
  for (uint32_t mode : {1u, 2u, 0x800u}) EXPECT_EQ(context.CheckAccess(1, 2, mode, "owner", 0, 1), 0);
  EXPECT_TRUE(CSecurityContext("Master", "", "", nullptr).isMaster());
}

TEST(SecurityResultMapping, AsTheRulesSayButFailuresNeverSucceed) {
  struct Case {
    uint32_t result;
    int32_t onLogin;
    int32_t onCheck;
  };
  // The rows sit at the borders of the rules. 0x8000 is the lowest negative code, 0x2AF8 is 11000,
  // where component codes begin, and 0x7FFF is the highest of them. 0x138A is 5002, which passes 3
  // to RecmgrMapStatus. 0x80004005 matches neither facility pattern and keeps bit 31, so it
  // becomes the refusal.
  const Case cases[] = {
      {0x8053FFF6, -10, -10},
      {0x80538000, -32768, -32768},
      {0x80532AF8, -3402, -3402},
      {0x80537FFF, -3402, -3402},
      {0x80531389, -4997, -4997},
      {0x0053138A, -4996, -4996},
      {0x00530064, 0, 0},
      {0x00000001, 0, 0},
      {0x80530064, kRecmgrLoginRefused, kRecmgrAccessRefused},
      {0x80004005, kRecmgrLoginRefused, kRecmgrAccessRefused},
      {0x80000000, kRecmgrLoginRefused, kRecmgrAccessRefused},
      {0xFFFFFFFF, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecmgrMapSecurityResult(c.result, kRecmgrLoginRefused), c.onLogin) << std::hex << c.result;
    // The second refusal value shows which rows fall back on it: just those with bit 31 set whose
    // remainder maps to 0.
    EXPECT_EQ(RecmgrMapSecurityResult(c.result, kRecmgrAccessRefused), c.onCheck) << std::hex << c.result;
  }
}

TEST(AnsiToWide, ConvertsAndGivesEmptyForNone) {
  char16_t* wide = RecmgrAnsiToWide("DEMO\xC3\xA9");
  // The last two bytes become one unit, so 6 bytes give 5 units and a length taken from the bytes
  // would be wrong.
  EXPECT_EQ(std::u16string(wide), u"DEMO\u00E9");
  RecmgrFreeWide(wide);
  wide = RecmgrAnsiToWide(nullptr);
  EXPECT_EQ(std::u16string(wide), u"");
  RecmgrFreeWide(wide);
  RecmgrFreeWide(nullptr);
}

}  // namespace
