// CZMIServices through the real libw64zmi.so and an engine stand-in process: files
// held open by other processes, the file table, and faults injected with vcdectl.
#include "backup/eventhook/zmi_services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "backup/eventhook/hash_table_mgr.h"
#include "backup/eventhook/testing/engine_commands.h"
#include "backup/eventhook/testing/handler_root.h"
#include "classlib/exception.h"
#include "classlib/testing/library_environment.h"
#include "platform/vcde/testing/engine_process.h"

namespace {

// Registration happens during static initialisation, so the library environment is in place before
// the first test; the framework takes ownership of the pointer.
const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using sweh::testing::HeldFile;

// Each test gets a root and an engine process of its own, and begins with neither singleton alive.
class ZmiServicesEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both singletons outlive a test. Names left in the table, or a start already tried, would
    // otherwise change what the next test sees.
    CHashTableMgr::release();
    CZMIServices::release();
    ASSERT_EQ(::mkdir((root_.root().drive_c() + "/DATA").c_str(), 0700), 0);
    ASSERT_TRUE(engine_.start()) << engine_.log();
  }
  void TearDown() override {
    // Dropping the service stops the library while engine_ is still alive, since members are
    // destroyed only after TearDown.
    CZMIServices::release();
    CHashTableMgr::release();
  }

  int run(const std::vector<std::string>& args) { return sweh::testing::runVcdectl(root_.root(), args); }

  std::string openFiles() { return CZMIServices::getInstance()->getOpenFiles()->getText().getBytes(); }
  std::pair<HRESULT, std::string> failure() {
    try {
      CZMIServices::getInstance()->getOpenFiles();
    } catch (const vq::Exception& e) {
      return {e.getResult(), e.getDescription().getBytes()};
    }
    ADD_FAILURE() << "nothing raised";
    return {0, ""};
  }

  // Declared before engine_, which is built from its root and therefore has to be destroyed first.
  sweh::testing::HandlerRoot root_;
  vcde::testing::EngineProcess engine_{root_.root()};
};

// Needs the engine to report each cursor under its file's canonical name.
TEST_F(ZmiServicesEngineTest, OneFileHeldInTwoSpellingsIsOneEntryUntilItIsInTheTable) {
  ASSERT_EQ(run({"create", "C:\\DATA\\A.DAT", "--reclen", "32", "--keylen", "8"}), 0);
  HeldFile lower("c:\\data\\a.dat");
  HeldFile upper("C:\\DATA\\A.DAT");
  ASSERT_TRUE(lower.held());
  ASSERT_TRUE(upper.held());
  EXPECT_EQ(openFiles(), "\"C:\\DATA\\A.DAT\"");

  // Both cursors stay open here, so the empty answer comes from the file table and not from the
  // engine.
  vq::Reference<CFileList> started(new CFileList());
  started->addFile("C:\\DATA\\A.DAT");
  CHashTableMgr::getInstance()->add(started.get());
  EXPECT_EQ(openFiles(), "");
}

TEST_F(ZmiServicesEngineTest, AnInjectedCountFailureNamesStatusAndCall) {
  // The last argument limits the fault to one call; the start succeeds, so the count is the first
  // call to fail.
  ASSERT_EQ(run({"zmi-fault", "VlGetOpenFilesData", "7014", "1"}), 0);
  EXPECT_EQ(failure(), std::make_pair(E_FAIL, std::string("V_E_NOT_INITED in VlGetOpenFilesData")));
  EXPECT_EQ(openFiles(), "") << "the fault was for one call";
}

TEST_F(ZmiServicesEngineTest, AFailingStartIsReportedOnceThenTheListIsAsked) {
  ASSERT_EQ(run({"create", "C:\\DATA\\B.DAT", "--reclen", "32", "--keylen", "8"}), 0);
  HeldFile held("C:\\DATA\\B.DAT");
  ASSERT_TRUE(held.held());
  // Without a count the fault lasts, so the list below can only succeed if VlStart is not called a
  // second time.
  ASSERT_EQ(run({"zmi-fault", "VlStart", "7004"}), 0);
  EXPECT_EQ(failure(), std::make_pair(E_FAIL, std::string("V_E_FAIL in VlStart")));
  // The fault stays, so a second start would fail again.
  EXPECT_EQ(openFiles(), "\"C:\\DATA\\B.DAT\"");
}

}  // namespace
