/*
 * Drives the wait cursor through two sessions that share one count and one saved cursor, and reads
 * the screen's cursor after the steps. The first set saves the cursor and shows the wait cursor,
 * and the restore that brings the count back to 0 puts the saved one back. The tests cover
 * nesting, a restore too many, cursors the program sets itself, a session with the feature off and
 * the trace lines of a pair.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/core/session.h"
#include "components/core/testing/fake_driver.h"
#include "components/core/testing/package_environment.h"
#include "components/core/testing/trace_folder.h"
#include "components/core/trace.h"
#include "platform/vcl/forms/screen.h"

namespace vl {
namespace {

using testing::TFakeSession;

class HourGlassTest : public ::testing::Test {
 protected:
  // The screen outlives a single test, so the cursor is put to a known value before and after each
  // one.
  void SetUp() override {
    vcl::Screen()->SetCursor(vcl::crDefault);
    first_ = vcl::New<TFakeSession>(nullptr);
    second_ = vcl::New<TFakeSession>(nullptr);
  }
  void TearDown() override { vcl::Screen()->SetCursor(vcl::crDefault); }
  static vcl::TCursor Cursor() { return vcl::Screen()->Cursor(); }

  testing::FakeDriver driver_;
  TFakeSession* first_ = nullptr;
  TFakeSession* second_ = nullptr;
};

TEST_F(HourGlassTest, NestedPairsShowOneWaitCursor) {
  std::vector<vcl::TCursor> seen;
  EXPECT_EQ(first_->SetSQLHourGlassOnScreen(), vcl::crDefault);
  seen.push_back(Cursor());
  // The second session gets back the cursor it found, which is already the wait cursor of the
  // first.
  EXPECT_EQ(second_->SetSQLHourGlassOnScreen(), vcl::crSQLWait);
  seen.push_back(Cursor());
  first_->RestoreFromSQLHourGlassOnScreen();
  seen.push_back(Cursor());
  second_->RestoreFromSQLHourGlassOnScreen();
  seen.push_back(Cursor());
  // The count runs 1, 2, 1, 0, so crSQLWait (-17) stays through the first restore and crDefault
  // (0) returns with the last.
  EXPECT_EQ(seen, (std::vector<vcl::TCursor>{-17, -17, -17, 0}));
  first_->RestoreFromSQLHourGlassOnScreen();  // one too many
  EXPECT_EQ(Cursor(), vcl::crDefault);
  // Had the extra restore taken the count to -1, this set would not find 0 and the wait cursor
  // would not appear.
  first_->SetSQLHourGlassOnScreen();
  EXPECT_EQ(Cursor(), vcl::crSQLWait);
  first_->RestoreFromSQLHourGlassOnScreen();
  EXPECT_EQ(Cursor(), vcl::crDefault);
}

TEST_F(HourGlassTest, TheCursorAsTheProgramLastSetItComesBack) {
  vcl::Screen()->SetCursor(vcl::crSQLWait);
  first_->SetSQLHourGlassOnScreen();
  first_->RestoreFromSQLHourGlassOnScreen();
  EXPECT_EQ(Cursor(), vcl::crSQLWait);
  vcl::Screen()->SetCursor(vcl::crHourGlass);
  first_->SetSQLHourGlassOnScreen();
  first_->RestoreFromSQLHourGlassOnScreen();
  EXPECT_EQ(Cursor(), vcl::crHourGlass);
  // A cursor the program sets meanwhile stays.
  vcl::Screen()->SetCursor(vcl::crDefault);
  first_->SetSQLHourGlassOnScreen();
  // The last restore puts the saved cursor back only if crSQLWait is still showing, so this change
  // survives it.
  vcl::Screen()->SetCursor(vcl::crHourGlass);
  first_->RestoreFromSQLHourGlassOnScreen();
  EXPECT_EQ(Cursor(), vcl::crHourGlass);
}

TEST_F(HourGlassTest, WithoutSQLHourGlassNothingChanges) {
  first_->SetSQLHourGlass(false);
  vcl::Screen()->SetCursor(vcl::crHourGlass);
  EXPECT_EQ(first_->SetSQLHourGlassOnScreen(), vcl::crHourGlass);
  EXPECT_EQ(Cursor(), vcl::crHourGlass);
  // Only this call counts, giving 1 with crHourGlass saved. The first session's restore returns
  // before the shared count, so the wait cursor stays until the second's.
  second_->SetSQLHourGlassOnScreen();
  first_->RestoreFromSQLHourGlassOnScreen();  // does not end the other's
  EXPECT_EQ(Cursor(), vcl::crSQLWait);
  second_->RestoreFromSQLHourGlassOnScreen();
  EXPECT_EQ(Cursor(), vcl::crHourGlass);
}

TEST_F(HourGlassTest, ThePairsOpenPathLinesNestTheGlobalOnesInside) {
  testing::TraceFolder folder;
  SetDiagnose1590_Open(true);
  first_->SetSQLHourGlassOnScreen();
  first_->RestoreFromSQLHourGlassOnScreen();
  SetDiagnose1590_Open(false);
  EXPECT_NE(folder.Text().find("<diag type=\"1590_open\" meth=\"TVlAbsSession.SetSQLHourGlassOnScreen\">\r\n"
                               "<diag type=\"1590_open\" meth=\"GlobalSetSQLHourGlassOnScreen\">\r\n"
                               "</diag>\r\n</diag>\r\n"
                               "<diag type=\"1590_open\" meth=\"TVlAbsSession.RestoreFromSQLHourGlassOnScreen\">\r\n"
                               "<diag type=\"1590_open\" meth=\"GlobalRestoreFromSQLHourGlassOnScreen\">\r\n"
                               "</diag>\r\n</diag>\r\n"),
            std::string::npos)
      << folder.Text();
}

}  // namespace
}  // namespace vl
