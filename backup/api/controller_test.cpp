/*
 * Drives CController over bindings whose client library is absent or gives errors, and checks the
 * results, the log lines and message boxes, and that racing first calls share one instance. The
 * failure tests build a controller on a local binding, which has to be declared first because the
 * controller keeps only a reference to it. The concurrency test goes through getInstance, so the
 * controller it makes stays for the rest of the process.
 */
#include "backup/api/controller.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "backup/api/testing/client_install.h"
#include "backup/api/testing/fake_vcif.h"
#include "classlib/testing/library_environment.h"
#include "platform/win32/testing/temp_root.h"

namespace {

// gtest takes ownership of the environment, so nothing here deletes it.
const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using vlbackupapi::testing::countLinesWith;

class CControllerTest : public ::testing::Test {
 protected:
  // Environment variables belong to the process, and TearDown runs even after a failed ASSERT, so
  // the next test starts without them.
  void TearDown() override {
    ::unsetenv("VLQR_DISP_LOAD_ERRS");
    ::unsetenv("KORDB_MSGBOX_LOG");
  }

  vqwin::testing::TempRoot root_;
};

TEST_F(CControllerTest, LoadFailureIsReportedTwicePerCommand) {
  // Both the command and the reset after it try to load the library.
  const std::string log = vlbackupapi::testing::useProductLogDirectory();
  const std::string boxes = root_.path() + "/boxes.log";
  ::setenv("KORDB_MSGBOX_LOG", boxes.c_str(), 1);
  ::setenv("VLQR_DISP_LOAD_ERRS", "", 1);
  VcdeInterface absent({u"w64vcif_absent.dll", false});
  CController controller(absent);

  // 8020 is none of the statuses mapResult lists, so its default case gives BACKUP_ERROR, not
  // BACKUP_INSTALL_ERROR.
  EXPECT_EQ(controller.getStatus(), BACKUP_ERROR);
  EXPECT_EQ(countLinesWith(log, "VCDEIfc: Returning Status: 8020"), 2);
  // Component "VCIF", type "I" (information), then the text.
  EXPECT_EQ(countLinesWith(log, "VCIF      "), 2);
  EXPECT_EQ(countLinesWith(log, "I     VCDEIfc: Returning Status: 8020"), 2);
  EXPECT_EQ(countLinesWith(boxes, "VCIF: VCDEIfc: Returning Status: 8020"), 2);

  ::unsetenv("VLQR_DISP_LOAD_ERRS");
  EXPECT_EQ(controller.setOn(), BACKUP_ERROR);
  // The count is cumulative: two lines from getStatus and two from setOn.
  EXPECT_EQ(countLinesWith(log, "VCDEIfc: Returning Status: 8020"), 4);
  EXPECT_EQ(countLinesWith(boxes, "VCIF:"), 2);
}

TEST_F(CControllerTest, LibraryWithoutVcdeIdGivesError) {
  std::string message;
  ASSERT_TRUE(vlbackupapi::testing::installClientLibrary(
      vlbackupapi::testing::besideProgram("libfake_w64vcif_novcdeid.so"), &message))
      << message;
  VcdeInterface binding;
  CController controller(binding);
  EXPECT_EQ(controller.setOn(), BACKUP_ERROR);
  EXPECT_EQ(controller.getStatus(), BACKUP_ERROR);
}

TEST_F(CControllerTest, ConcurrentFirstCallsGetOneController) {
  constexpr int kThreads = 16;
  std::latch start(kThreads);
  std::vector<CController*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // Each thread writes only its own element of a vector sized beforehand, so no lock is
      // needed.
      seen[i] = CController::getInstance();
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_NE(seen[0], nullptr);
  for (CController* controller : seen) EXPECT_EQ(controller, seen[0]);
}

}  // namespace
