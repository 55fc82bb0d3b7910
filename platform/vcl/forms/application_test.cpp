/*
 * Checks how the application reports exceptions and how the screen lists forms and data modules.
 * Message boxes are observed through a log file named by an environment variable, so an empty log
 * means that none was shown. Application and Screen are shared by all the tests here, so each puts
 * back what it changes.
 */
#include "platform/vcl/forms/application.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/vcl/forms/data_module.h"
#include "platform/vcl/forms/form.h"
#include "platform/vcl/forms/screen.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"

namespace vcl {
namespace {

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("KORDB_MSGBOX_LOG", log_.c_str(), 1); }
  // The handlers capture test locals by reference, so OnException must be cleared before the next
  // test can reach a dead one.
  void TearDown() override {
    unsetenv("KORDB_MSGBOX_LOG");
    Application()->OnException = nullptr;
  }
  std::string Log() const { return vqwin::testing::read_file(log_); }

  vqwin::testing::TempRoot root_;
  // Declared after root_ because its initial value uses root_.path(), and members are initialised
  // in declaration order.
  std::string log_ = root_.path() + "/msgbox.log";
};

TEST_F(ApplicationTest, OutsideACatchHandleExceptionDoesNothing) {
  bool called = false;
  Application()->OnException = [&](TObject*, Exception&) { called = true; };
  Application()->HandleException(nullptr);
  EXPECT_FALSE(called);
  EXPECT_EQ(Log(), "");
}

// The abort is raised twice, with a handler and without one, since each route could report it: the
// first through OnException, the second through the message box.
TEST_F(ApplicationTest, AbortReachesNoHandlerAndNoMessageBox) {
  bool called = false;
  Application()->OnException = [&](TObject*, Exception&) { called = true; };
  try {
    Abort();
  } catch (...) {
    Application()->HandleException(nullptr);
  }
  EXPECT_FALSE(called);
  Application()->OnException = nullptr;
  try {
    Abort();
  } catch (...) {
    Application()->HandleException(nullptr);
  }
  EXPECT_EQ(Log(), "");
}

TEST_F(ApplicationTest, TheHandlerGetsTheSenderAndTheExceptionAsThrown) {
  TObject* seen_sender = nullptr;
  String seen_class;
  String seen_message;
  Application()->OnException = [&](TObject* sender, Exception& error) {
    seen_sender = sender;
    seen_class = error.ClassName();
    seen_message = error.Message();
    // The cast succeeds only if the handler gets the original object; a copy made as a plain
    // Exception would have lost its derived type.
    EXPECT_NE(dynamic_cast<EConvertError*>(&error), nullptr);
  };
  TObject sender;
  try {
    throw EConvertError(String(u"bad value"));
  } catch (...) {
    Application()->HandleException(&sender);
  }
  EXPECT_EQ(seen_sender, &sender);
  EXPECT_EQ(seen_class, u"EConvertError");
  EXPECT_EQ(seen_message, u"bad value");
  EXPECT_EQ(Log(), "");
}

TEST_F(ApplicationTest, WithoutAHandlerOneErrorLineIsLoggedAndNothingBlocks) {
  ::testing::internal::CaptureStderr();
  try {
    throw EConvertError(String(u"bad value"));
  } catch (...) {
    Application()->HandleException(nullptr);
  }
  ::testing::internal::GetCapturedStderr();
  // Comparing the whole file also proves that exactly one line was written: title, colon, message.
  EXPECT_EQ(Log(), "Error: bad value\n");
}

TEST(ScreenTest, CursorReadsBackAndFormsAndDataModulesAreListedWhileTheyLive) {
  const TCursor saved = Screen()->Cursor();
  Screen()->SetCursor(crSQLWait);
  // Pins the numeric value of crSQLWait, not just the round trip.
  EXPECT_EQ(Screen()->Cursor(), -17);
  Screen()->SetCursor(saved);

  // Counts are taken first and compared relatively, since other forms or modules may already
  // exist. The old count is also the index of the new entry, which joins at the end.
  const int32_t forms = Screen()->FormCount();
  const int32_t modules = Screen()->DataModuleCount();
  TForm* form = New<TForm>(Application());
  TDataModule* module = New<TDataModule>(Application());
  ASSERT_EQ(Screen()->FormCount(), forms + 1);
  ASSERT_EQ(Screen()->DataModuleCount(), modules + 1);
  EXPECT_EQ(Screen()->Forms(forms), form);
  EXPECT_EQ(Screen()->DataModules(modules), module);
  EXPECT_EQ(form->Owner(), Application());
  // Freed by hand although Application owns them, to show that they leave the lists at once.
  Free(form);
  Free(module);
  EXPECT_EQ(Screen()->FormCount(), forms);
  EXPECT_EQ(Screen()->DataModuleCount(), modules);
}

}  // namespace
}  // namespace vcl
