// The library's start and end in child processes: loading libw64recmgr.so loads the
// network layer (a double beside the loading program) once and unloading unloads it;
// without the double both still succeed; conversions work right after the start; and
// unloading gives back what loading and a session took.
#include "recmgr/library_start.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "classlib/vqcl_init.h"
#include "clcache/support/text_encoding.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"
#include "recmgr/network_layer.h"
#include "recmgr/recmgr_sem.h"

namespace {

class LibraryStartTest : public ::testing::Test {
 protected:
  // Runs the load child from `folder` (a copy of it, so that its folder is searched
  // for "mpr.dll"), its libraries found in the build's folder.
  std::string runChild(const std::string& folder, const std::vector<std::string>& more = {}) {
    std::string build = vqwin::testing::program_folder();
    std::filesystem::copy_file(build + "/recmgr_library_load_child", folder + "/child",
                               std::filesystem::copy_options::overwrite_existing);
    const char* saved = getenv("LD_LIBRARY_PATH");
    std::string keep = saved ? saved : "";
    setenv("LD_LIBRARY_PATH", build.c_str(), 1);
    std::string out = root_.path() + "/child.out";
    std::vector<std::string> arguments{build + "/libw64recmgr.so"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    vqwin::testing::HostChild child(folder + "/child", arguments, out, "");
    if (saved) {
      setenv("LD_LIBRARY_PATH", keep.c_str(), 1);
    } else {
      unsetenv("LD_LIBRARY_PATH");
    }
    EXPECT_EQ(child.wait(), 0);
    return vqwin::testing::read_file(out);
  }
  vqwin::testing::TempRoot root_;
};

TEST_F(LibraryStartTest, LoadingLoadsTheNetworkLayerOnceAndUnloadingUnloadsIt) {
  std::string folder = root_.path() + "/with";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(vqwin::testing::program_folder() + "/doubles/libmpr.so", folder + "/libmpr.so");
  EXPECT_EQ(runChild(folder), "loaded=1 unloaded=0\n");
}

TEST_F(LibraryStartTest, WithoutTheNetworkLayerLoadAndUnloadSucceed) {
  std::string folder = root_.path() + "/without";
  std::filesystem::create_directories(folder);
  EXPECT_EQ(runChild(folder), "loaded=0 unloaded=0\n");
}

// 50 loads, each with one session, then an unload: the child ends without a leak
// report (the leak checker runs at its exit and sees every block that an unloaded
// library left behind).
TEST_F(LibraryStartTest, UnloadingGivesBackWhatLoadingAndASessionTook) {
  std::string folder = root_.path() + "/rounds";
  std::filesystem::create_directories(folder);
  EXPECT_EQ(runChild(folder, {"50"}), "rounds=50\n");
}

TEST_F(LibraryStartTest, ConversionsWorkRightAfterTheStart) {
  vqwin::testing::HostChild child([] {
    setenv("KORDB_ENCODING", "CP1252", 1);
    if (VQCLLibInit() != S_OK || RecmgrLibraryStart() != 0) return 1;
    char out[TextEncodingRoom(4)] = {};
    DefaultToUtf8(out, "caf\xE9");
    bool converted = std::string(out) == "caf\xC3\xA9";
    bool started = TextEncodingInitialised() && RecmgrLibraryLock() != nullptr &&
                   RecmgrPlatformKind() == kRecmgrPlatformNt;
    RecmgrLibraryEnd();
    bool ended = !TextEncodingInitialised() && RecmgrLibraryLock() == nullptr;
    VQCLLibUninit();
    return converted && started && ended ? 0 : 2;
  });
  EXPECT_EQ(child.wait(), 0);
}

}  // namespace
