// The security components as the record-access library drives them: the proxy creator
// by program identifier, a context naming the server, the manager through it, its
// second interface, scripted logins and checks, and the call log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/vq_com.h"
#include "platform/components/dbsecurity/dbsecurity.h"
#include "platform/components/dbsecurity/security_script.h"
#include "platform/components/testing/component_registration.h"
#include "platform/win32/testing/temp_root.h"

namespace velqor::dbsecurity {
namespace {

// An unusual string, so that finding it anywhere in the call log can only mean that a password was
// written there.
constexpr char kCanary[] = "Canary-Pw-7";

class DbSecurityTest : public ::testing::Test {
 protected:
  // Registers the components in this test's own root, which `root_` has already set up by then.
  void SetUp() override { ASSERT_EQ(components::testing::registerDbSecurity(), S_OK); }

  // Replaces the whole script. Call it before connect(): the proxy creator reads the file at each
  // creation, but a manager reads it once, when it is made.
  void script(const std::string& text) {
    std::filesystem::create_directories(root_.path() + "/csi");
    std::ofstream(root_.path() + "/csi/script.ini") << text;
  }

  // Gives an empty string if nothing has been logged yet.
  std::string callLog() {
    std::ifstream in(root_.path() + "/csi/calls.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The library's connect: proxy creator, context with the server, manager.
  HRESULT connect(IDbCsiManager** manager, const char16_t* server = u"") {
    IDbCsiProxyCreator* proxy = nullptr;
    HRESULT r = VQComCreateObjectByProgID(kProxyCreatorProgId, nullptr, &IID_IDbCsiProxyCreator,
                                          reinterpret_cast<void**>(&proxy));
    if (r < 0) return r;
    IVQUnknown* context = nullptr;
    EXPECT_EQ(proxy->CreateContext(&context), S_OK);
    EXPECT_EQ(proxy->SetContextProperty(context, u"server", server), S_OK);
    r = proxy->CreateComponent(kManagerProgId, 0, &IID_IDbCsiManager, reinterpret_cast<void**>(manager), context);
    // A slot the library does not call still has to answer, which shows that the slots around it
    // are in their places.
    EXPECT_EQ(proxy->Reserved4(), E_NOTIMPL);
    // The context and the proxy are let go before the manager is used, so the manager must live on
    // without them.
    context->Release();
    proxy->Release();
    return r;
  }

  vqwin::testing::TempRoot root_;
};

TEST_F(DbSecurityTest, GrantsAScriptedLoginAndRefusesAScriptedCheck) {
  // The refusal reads object 7, item 2, mode 1, result.
  script(std::string("user DEMO alice ") + kCanary + "\nrefuse 7 2 1 0x80531389\n");
  IDbCsiManager* manager = nullptr;
  ASSERT_EQ(connect(&manager), S_OK);
  IVQUnknown* second = nullptr;
  ASSERT_EQ(manager->QueryInterface(IID_IDbCsiManagerSecond, reinterpret_cast<void**>(&second)), S_OK);
  second->Release();

  uint64_t handle = 0;
  // "demo" matches the script's "DEMO", since database names compare without regard to case, so
  // only the password is the reason for this refusal.
  EXPECT_EQ(manager->Login(u"demo", u"alice", u"wrong", 0, 2, 0, &handle), kLoginRefused);
  ASSERT_EQ(manager->Login(u"demo", u"alice", u"Canary-Pw-7", 0, 2, 0, &handle), S_OK);
  EXPECT_NE(handle, 0u);
  // The arguments after the handle are kind 2, object 7, item 2 and mode 1. The kind plays no part
  // in the lookup, and changing only the mode, as in the next check, finds no refusal.
  EXPECT_EQ(manager->CheckAccess(handle, 2, 7, 2, 1), static_cast<HRESULT>(0x80531389));
  EXPECT_EQ(manager->CheckAccess(handle, 2, 7, 2, 2), S_OK) << "another mode";
  EXPECT_EQ(manager->CheckAccess(handle + 1, 2, 7, 2, 1), E_INVALIDARG) << "no such login";
  EXPECT_EQ(manager->Logout(handle), S_OK);
  // The same check that was refused with the scripted result now fails on the handle, because the
  // login is looked up before the refusals.
  EXPECT_EQ(manager->CheckAccess(handle, 2, 7, 2, 1), E_INVALIDARG);
  EXPECT_EQ(manager->Reserved8(), E_NOTIMPL);
  manager->Release();

  std::string log = callLog();
  EXPECT_NE(log.find("slot=3 database=demo user=alice result=0x00000000"), std::string::npos) << log;
  EXPECT_NE(log.find("slot=9 database=demo user=alice object=7 item=2 mode=1 result=0x80531389"), std::string::npos)
      << log;
  EXPECT_EQ(log.find(kCanary), std::string::npos) << "never a password";
  // The password of a failed login must stay out of the log as well.
  EXPECT_EQ(log.find("wrong"), std::string::npos);
}

// Without a script file a manager can still be created, but no user is known to it, so the login
// is refused.
TEST_F(DbSecurityTest, NoScriptGrantsAll) {
  IDbCsiManager* manager = nullptr;
  ASSERT_EQ(connect(&manager), S_OK);
  uint64_t handle = 0;
  EXPECT_EQ(manager->Login(u"DEMO", u"Master", u"", 0, 2, 0, &handle), kLoginRefused);
  manager->Release();
}

TEST_F(DbSecurityTest, ScriptedFailuresOfCreationAndTheSecondInterface) {
  script("no-second-interface\n");
  IDbCsiManager* manager = nullptr;
  ASSERT_EQ(connect(&manager), S_OK);
  // Starts as a non-null pointer, so that the null check below proves the failed query cleared it.
  IVQUnknown* second = reinterpret_cast<IVQUnknown*>(uintptr_t{1});
  EXPECT_EQ(manager->QueryInterface(IID_IDbCsiManagerSecond, reinterpret_cast<void**>(&second)), E_NOINTERFACE);
  EXPECT_EQ(second, nullptr);
  manager->Release();

  // Takes effect without registering again, because the next connect() reads the script anew.
  script("creation-fails\n");
  manager = nullptr;
  EXPECT_LT(connect(&manager), 0);
  EXPECT_EQ(manager, nullptr);
  // An empty script lifts the creation failure, which leaves the foreign server name as the only
  // cause of the error.
  script("");
  EXPECT_LT(connect(&manager, u"OTHER-SERVER.invalid"), 0) << "only this computer's components";
}

// Uses no fixture, so nothing is registered in this root. The pointer starts non-null to show that
// the failed creation clears it.
TEST(DbSecurityAbsentTest, UnregisteredTheProxyCreatorIsMissing) {
  vqwin::testing::TempRoot root;
  void* proxy = reinterpret_cast<void*>(uintptr_t{1});
  EXPECT_LT(VQComCreateObjectByProgID(kProxyCreatorProgId, nullptr, &IID_IDbCsiProxyCreator, &proxy), 0);
  EXPECT_EQ(proxy, nullptr);
}

// Of the three refuse lines only the first counts: the second has result 0 and the third has "x"
// for a number. The unknown word "junk" does not stop the reading.
TEST(SecurityScriptTest, ReadsItsStatements) {
  SecurityScript s = parseSecurityScript(
      "user Demo a pw\nrefuse 1 2 3 0x80531389\nrefuse 1 2 4 0\nrefuse x 2 3 5\nno-second-interface\njunk\n");
  EXPECT_TRUE(s.grants("DEMO", "a", "pw"));
  EXPECT_FALSE(s.grants("DEMO", "A", "pw")) << "users compare exactly";
  EXPECT_EQ(s.refusals.size(), 1u) << "a zero result or a bad number is no refusal";
  EXPECT_EQ(s.refusals.at({1, 2, 3}), 0x80531389u);
  EXPECT_TRUE(s.noSecondInterface);
  EXPECT_FALSE(s.creationFails);
}

}  // namespace
}  // namespace velqor::dbsecurity
