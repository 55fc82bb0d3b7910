// CZMIServices through the real libw64zmi.so and an engine stand-in process: files
// held open by other processes, the file table, and faults injected with vcdectl.
#include "backup/eventhook/zmi_services.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "backup/eventhook/hash_table_mgr.h"
#include "backup/eventhook/testing/handler_root.h"
#include "classlib/exception.h"
#include "classlib/testing/library_environment.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/win32/testing/child_process.h"

namespace {

const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

std::string vcdectl() { return vqwin::testing::program_folder() + "/vcdectl"; }

// `vcdectl hold <path>`: the file stays open in the engine until the object goes.
class Hold {
 public:
  explicit Hold(const std::string& path) {
    int input[2], output[2];
    if (::pipe(input) != 0 || ::pipe(output) != 0) return;
    const std::string program = vcdectl();
    child_ = std::make_unique<vqwin::testing::HostChild>([&] {
      ::dup2(input[0], 0);
      ::dup2(output[1], 1);
      ::close(input[1]);
      ::close(output[0]);
      ::execl(program.c_str(), program.c_str(), "hold", path.c_str(), static_cast<char*>(nullptr));
      return 127;
    });
    ::close(input[0]);
    ::close(output[1]);
    release_ = input[1];
    pollfd wait{output[0], POLLIN, 0};
    char line[256] = {};
    held_ = ::poll(&wait, 1, 60000) == 1 && ::read(output[0], line, sizeof line - 1) > 0 &&
            std::string(line).rfind("holding ", 0) == 0;
    ::close(output[0]);
  }
  ~Hold() {
    if (release_ >= 0) ::close(release_);
    if (child_) child_->wait();
  }
  bool held() const { return held_; }

 private:
  std::unique_ptr<vqwin::testing::HostChild> child_;
  int release_ = -1;
  bool held_ = false;
};

class ZmiServicesEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CHashTableMgr::release();
    CZMIServices::release();
    ASSERT_EQ(::mkdir((root_.root().drive_c() + "/DATA").c_str(), 0700), 0);
    ASSERT_TRUE(engine_.start()) << engine_.log();
  }
  void TearDown() override {
    CZMIServices::release();
    CHashTableMgr::release();
  }

  // Runs vcdectl to its end; its exit code.
  int run(const std::vector<std::string>& args) {
    vqwin::testing::HostChild child(vcdectl(), args, root_.root().path() + "/vcdectl.out",
                                    root_.root().path() + "/vcdectl.err");
    return child.wait();
  }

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

  sweh::testing::HandlerRoot root_;
  vcde::testing::EngineProcess engine_{root_.root()};
};

// Needs the engine to report each cursor under its file's canonical name.
TEST_F(ZmiServicesEngineTest, OneFileHeldInTwoSpellingsIsOneEntryUntilItIsInTheTable) {
  ASSERT_EQ(run({"create", "C:\\DATA\\A.DAT", "--reclen", "32", "--keylen", "8"}), 0);
  Hold lower("c:\\data\\a.dat");
  Hold upper("C:\\DATA\\A.DAT");
  ASSERT_TRUE(lower.held());
  ASSERT_TRUE(upper.held());
  EXPECT_EQ(openFiles(), "\"C:\\DATA\\A.DAT\"");

  vq::Reference<CFileList> started(new CFileList());
  started->addFile("C:\\DATA\\A.DAT");
  CHashTableMgr::getInstance()->add(started.get());
  EXPECT_EQ(openFiles(), "");
}

TEST_F(ZmiServicesEngineTest, AnInjectedCountFailureNamesStatusAndCall) {
  ASSERT_EQ(run({"zmi-fault", "VlGetOpenFilesData", "7014", "1"}), 0);
  EXPECT_EQ(failure(), std::make_pair(E_FAIL, std::string("V_E_NOT_INITED in VlGetOpenFilesData")));
  EXPECT_EQ(openFiles(), "") << "the fault was for one call";
}

TEST_F(ZmiServicesEngineTest, AFailingStartIsReportedOnceThenTheListIsAsked) {
  ASSERT_EQ(run({"create", "C:\\DATA\\B.DAT", "--reclen", "32", "--keylen", "8"}), 0);
  Hold held("C:\\DATA\\B.DAT");
  ASSERT_TRUE(held.held());
  ASSERT_EQ(run({"zmi-fault", "VlStart", "7004"}), 0);
  EXPECT_EQ(failure(), std::make_pair(E_FAIL, std::string("V_E_FAIL in VlStart")));
  // The fault stays, so a second start would fail again.
  EXPECT_EQ(openFiles(), "\"C:\\DATA\\B.DAT\"");
}

}  // namespace
