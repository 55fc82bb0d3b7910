#include "backup/road/testing/installed_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/host_files.h"

namespace road::testing {

namespace {

// A guard against a hang: the script runs a dozen short programs.
constexpr std::chrono::seconds kGuard{120};

// Runs `program args...` with its output in the files `output`.out and `output`.err,
// which are removed afterwards; fails the test, with that output, unless it exits 0.
void runToSuccess(const std::string& program, const std::vector<std::string>& args, const std::string& output) {
  const std::string out = output + ".out";
  const std::string err = output + ".err";
  {
    vqwin::testing::HostChild child(program, args, out, err);
    EXPECT_TRUE(child.started()) << program << " does not start: error " << child.spawn_error();
    if (child.started()) {
      EXPECT_EQ(child.wait(kGuard), 0) << program << ":\n"
                                       << vqwin::testing::read_file(out) << vqwin::testing::read_file(err);
    }
  }
  std::error_code ignored;
  std::filesystem::remove(out, ignored);
  std::filesystem::remove(err, ignored);
}

}  // namespace

InstalledRoot::InstalledRoot() {
  // The script lays out only a root that holds nothing, and TempRoot makes drive C and
  // the folder of unixODBC's files (both empty).
  for (const std::string& made : {root_.drive_c(), root_.odbc_folder()}) {
    std::error_code error;
    std::filesystem::remove(made, error);
    EXPECT_FALSE(error) << made << ": " << error.message();
  }
  const std::string build = std::filesystem::path(vqwin::testing::program_folder()).parent_path().string();
  // Its output lies beside the root, which must be empty when it starts.
  runToSuccess(VQ_INSTALL_ROOT_SCRIPT, {root_.path(), build}, root_.path() + ".install-root");
}

std::string InstalledRoot::bin() const { return root_.drive_c() + "/KORDB/bin"; }

std::string InstalledRoot::productData() const { return root_.drive_c() + "/KORDB/DATA"; }

std::string InstalledRoot::dataFolder() const { return root_.drive_c() + "/SW/DATA"; }

std::string InstalledRoot::logsFolder() const { return root_.drive_c() + "/SW/LOGS"; }

void InstalledRoot::unregisterHandler() const {
  runToSuccess(bin() + "/vqregsvr", {"-u", "C:\\KORDB\\bin\\libw64sweh.so"}, root_.path() + "/vqregsvr-u");
}

}  // namespace road::testing
