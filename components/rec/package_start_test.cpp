/*
 * Checks that a counted second start and end leave the session list and the default session in
 * place, that a session opened by name enters and leaves the list, and that a child process given
 * the shared library exits with 0.
 */
#include "components/rec/package_start.h"

#include <gtest/gtest.h>

#include "components/rec/session.h"
#include "components/rec/testing/rec_environment.h"
#include "platform/win32/testing/child_process.h"

namespace vlrec {
namespace {

TEST(PackageStart, MakesTheListAndTheDefaultSessionOnce) {
  ASSERT_NE(TvnSessions, nullptr);
  ASSERT_NE(TvnSession, nullptr);
  TVlSessionList* list = TvnSessions;
  TVlSession* session = TvnSession;
  PackageStart();  // counted: nothing new
  // Takes back only the start just above, so the count stays above zero and the pointers compared
  // below still refer to live objects.
  PackageEnd();
  EXPECT_EQ(TvnSessions, list);
  EXPECT_EQ(TvnSession, session);
  EXPECT_EQ(TvnSessions->GetDefaultSession(), TvnSession);
  EXPECT_EQ(TvnSessions->FindSession(""), TvnSession);
  EXPECT_EQ(TvnSession->SessionName(), "VlDefault");
}

TEST(PackageStart, ANewSessionByNameJoinsTheList) {
  vl::TVlAbsSession* made = TvnSessions->OpenSession("Other");
  ASSERT_NE(dynamic_cast<TVlSession*>(made), nullptr);
  EXPECT_EQ(made->Owner(), nullptr);
  EXPECT_TRUE(made->Active());
  // The default session and the new one.
  EXPECT_EQ(TvnSessions->Count(), 2);
  vcl::Free(made);
  EXPECT_EQ(TvnSessions->Count(), 1);
}

TEST(PackageStart, TheSharedLibraryStartsAndEndsThePackage) {
  const std::string folder = vqwin::testing::program_folder();
  vqwin::testing::HostChild child(folder + "/w64darec200_load_child", {folder + "/libw64darec200.so"}, "", "");
  ASSERT_TRUE(child.started()) << child.spawn_error();
  EXPECT_EQ(child.wait(std::chrono::seconds(120)), 0);
}

}  // namespace
}  // namespace vlrec
