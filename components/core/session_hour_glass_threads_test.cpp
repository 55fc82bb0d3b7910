/*
 * Lets two threads, one for each session, show and end the shared wait cursor 10000 times, then
 * checks that the starting cursor is back and the shared count is 0.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "components/core/session.h"
#include "components/core/testing/fake_driver.h"
#include "components/core/testing/package_environment.h"
#include "platform/vcl/forms/screen.h"

namespace vl {
namespace {

TEST(HourGlassThreads, InterleavedPairsOfTwoSessionsEndWithTheFirstCursor) {
  testing::FakeDriver driver;
  // Differs from crDefault, the saved cursor's initial value, so the check after the threads shows
  // that the cursor really was saved and put back.
  vcl::Screen()->SetCursor(vcl::crHourGlass);
  std::vector<TVlAbsSession*> sessions = {vcl::New<testing::TFakeSession>(nullptr),
                                          vcl::New<testing::TFakeSession>(nullptr)};
  std::vector<std::thread> threads;
  for (TVlAbsSession* session : sessions) {
    threads.emplace_back([session] {
      for (int i = 0; i < 10000; ++i) {
        session->SetSQLHourGlassOnScreen();
        session->RestoreFromSQLHourGlassOnScreen();
      }
    });
  }
  // Both threads must be done before the cursor is read, or a pair still open could show
  // crSQLWait.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(vcl::Screen()->Cursor(), vcl::crHourGlass);
  // The count is 0 again: one more pair shows and ends the wait cursor.
  EXPECT_EQ(sessions[0]->SetSQLHourGlassOnScreen(), vcl::crHourGlass);
  EXPECT_EQ(vcl::Screen()->Cursor(), vcl::crSQLWait);
  sessions[0]->RestoreFromSQLHourGlassOnScreen();
  EXPECT_EQ(vcl::Screen()->Cursor(), vcl::crHourGlass);
  vcl::Screen()->SetCursor(vcl::crDefault);
}

}  // namespace
}  // namespace vl
