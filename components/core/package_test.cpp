/*
 * Checks the counted start and end of the package from outside, by what they do to the trace file
 * in the working folder. The first two tests begin with the package started once by the
 * environment and must leave it so for whatever runs next. The last test loads the shared library
 * in a child process and reads the trace file left in the fixture's folder.
 */
#include "components/core/package.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "components/core/testing/package_environment.h"
#include "components/core/trace.h"
#include "platform/vcl/forms/application.h"
#include "platform/win32/testing/child_process.h"

namespace vl {
namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh folder of its own, the trace file's place.
class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("dacore_package_" + std::to_string(getpid()));
    fs::create_directories(folder_);
    previous_ = fs::current_path();
    fs::current_path(folder_);
  }
  // The working folder is put back first, so the process never stands in a folder that is being
  // removed.
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }

  fs::path folder_;
  fs::path previous_;
};

// Whether the package is started shows in what a switch does: only a started package
// opens the trace file.
bool TraceOpensFile() {
  // A file left by an earlier call would make the answer true whatever the package's state.
  fs::remove("VlAudit.xml");
  SetDiagnoseClose(true);
  SetDiagnoseClose(false);
  return fs::exists("VlAudit.xml");
}

TEST_F(PackageTest, StartsAndEndsAreCounted) {
  ASSERT_TRUE(TraceOpensFile());  // the environment's start
  PackageEnd();
  EXPECT_FALSE(TraceOpensFile());
  PackageStart();
  PackageStart();
  PackageEnd();
  EXPECT_TRUE(TraceOpensFile());
  PackageEnd();
  EXPECT_FALSE(TraceOpensFile());
  PackageEnd();  // one end too many changes nothing
  // The surplus end left the count at 0, not below it, so one start is enough, and it also
  // restores the environment's start for later tests.
  PackageStart();
  EXPECT_TRUE(TraceOpensFile());
}

TEST_F(PackageTest, EndWithTheTraceOpenPutsTheIdleHandlerBackAndLeavesTheFileUnclosed) {
  int calls = 0;
  vcl::Application()->OnIdle = [&calls](vcl::TObject*, bool&) { ++calls; };
  SetDiagnoseOpen(true);
  PackageEnd();
  PackageStart();
  vcl::Application()->HandleMessage();
  vcl::Application()->HandleMessage();
  // The handler set before the trace was opened must get both calls again after the package has
  // ended and restarted.
  EXPECT_EQ(calls, 2);
  std::ifstream in("VlAudit.xml", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().find("idle"), std::string::npos);
  EXPECT_EQ(text.str().find("<end>"), std::string::npos);
  EXPECT_NE(text.str().find("<start>"), std::string::npos);
  SetDiagnoseOpen(false);
  vcl::Application()->OnIdle = nullptr;
}

TEST_F(PackageTest, SharedLibraryLoadsAndUnloadsCleanlyThreeTimes) {
  const std::string folder = vqwin::testing::program_folder();
  vqwin::testing::HostChild child(folder + "/w64dacore200_load_child",
                                  {folder + "/libw64dacore200.so", folder_.string()}, "", "");
  ASSERT_TRUE(child.started()) << child.spawn_error();
  EXPECT_EQ(child.wait(std::chrono::seconds(120)), 0) << "waited for the load child to end";
  std::ifstream in(folder_ / "VlAudit.xml", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // test.
  EXPECT_EQ(text.str().rfind("<xml version=\"1.0\" standalone=\"yes\">\r\n<audit prod=\"ROVA\">\r\n<start>", 0), 0u);
  EXPECT_EQ(text.str().find("<end>"), std::string::npos);
}

}  // namespace
}  // namespace vl
