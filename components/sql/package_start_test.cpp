/*
 * Checks the package's global session list and default session inside the test program, and then
 * the start and end of the shared library in a child process. The tests expect the package to be
 * started already.
 */
#include "components/sql/package_start.h"

#include <gtest/gtest.h>

#include "components/sql/sql_session.h"
#include "components/sql/testing/package_environment.h"
#include "platform/win32/testing/child_process.h"

namespace vlsql {
namespace {

TEST(PackageStart, MakesTheListAndTheDefaultSessionOnce) {
  ASSERT_NE(VlSqlSessions, nullptr);
  ASSERT_NE(VlSqlSession, nullptr);
  TVlSqlSessionList* list = VlSqlSessions;
  TVlSqlSession* session = VlSqlSession;
  // This pair only raises and lowers the start count, so both globals must keep the same objects.
  PackageStart();  // counted: nothing new
  PackageEnd();
  EXPECT_EQ(VlSqlSessions, list);
  EXPECT_EQ(VlSqlSession, session);
  EXPECT_EQ(VlSqlSessions->FindSession(""), VlSqlSession);
  EXPECT_EQ(VlSqlSession->SessionName(), "VlSqlDefault");
  EXPECT_TRUE(VlSqlSession->Name().empty());
}

TEST(PackageStart, ANewSessionByNameJoinsTheList) {
  vl::TVlAbsSession* made = VlSqlSessions->OpenSession("Other");
  ASSERT_NE(dynamic_cast<TVlSqlSession*>(made), nullptr);
  EXPECT_EQ(made->Owner(), nullptr);
  EXPECT_TRUE(made->Active());
  EXPECT_EQ(VlSqlSessions->Count(), 2);
  // Freeing a session takes it off the list, leaving the default one.
  vcl::Free(made);
  EXPECT_EQ(VlSqlSessions->Count(), 1);
}

// A separate process loads the library, so its start and end run apart from the copy linked here;
// exit code 0 is the child's success.
TEST(PackageStart, TheSharedLibraryStartsAndEndsThePackage) {
  const std::string folder = vqwin::testing::program_folder();
  vqwin::testing::HostChild child(folder + "/w64dasql200_load_child", {folder + "/libw64dasql200.so"}, "", "");
  ASSERT_TRUE(child.started()) << child.spawn_error();
  EXPECT_EQ(child.wait(std::chrono::seconds(120)), 0);
}

}  // namespace
}  // namespace vlsql
