// Starting programs without waiting: the arguments arrive exactly, the search never
// looks in the current directory, the main program's folder comes first, and what
// cannot start answers failure. A recording stub (testing/argument_recorder.cpp)
// stands in for the programs.
#include "platform/mfc/spawn.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/handle_table.h"
#include "platform/win32/library.h"
#include "platform/win32/process.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/waits.h"

namespace {

namespace fs = std::filesystem;

class SpawnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    saved_cwd_ = fs::current_path();
    base_ = fs::path(root_.path()) / "spawn";
    fs::create_directories(base_);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    fs::current_path(saved_cwd_);
  }

  static fs::path main_folder() { return fs::path(vqwin::main_program_path()).parent_path(); }

  // A folder `name` of the test holding the stub as `program`.
  fs::path stub_folder(const std::string& name, const std::string& program) {
    fs::path folder = base_ / name;
    fs::create_directories(folder);
    fs::copy_file(main_folder() / "argument_recorder", folder / program);
    return folder;
  }

  // Waits for the started stub and answers what it recorded in `folder` (where the
  // copy that ran lies); a failure when it recorded nothing there.
  static std::vector<std::string> recorded(intptr_t started, const fs::path& folder) {
    std::vector<std::string> arguments;
    if (started == -1) {
      ADD_FAILURE() << "not started, errno " << errno;
      return arguments;
    }
    HANDLE process = reinterpret_cast<HANDLE>(started);
    EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
    DWORD code = 0xffff;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, 0u);
    const std::string suffix = "." + std::to_string(GetProcessId(process)) + ".args";
    CloseHandle(process);
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::string name = entry.path().filename().string();
      if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        continue;
      }
      std::ifstream in(entry.path(), std::ios::binary);
      std::string argument;
      while (std::getline(in, argument, '\0')) arguments.push_back(argument);
      in.close();
      fs::remove(entry.path());
      return arguments;
    }
    ADD_FAILURE() << "no record " << suffix << " in " << folder;
    return arguments;
  }

  vqwin::testing::TempRoot root_;
  fs::path base_;
  std::string saved_path_;
  fs::path saved_cwd_;
};

TEST_F(SpawnTest, TheArgumentsArriveExactlyWithoutAShell) {
  // (notepad.exe itself lies in the main program's folder, which comes first: the
  // viewer's argument goes to the stub under another name.)
  const fs::path tools = stub_folder("tools", "keyhh.exe");
  stub_folder("tools", "viewer.exe");
  setenv("PATH", ("/nonexistent:" + tools.string()).c_str(), 1);

  intptr_t help = _spawnlp(_P_NOWAIT, "keyhh.exe", "keyhh.exe", "-vlqr", "-#mapid 400100",
                           "vlbackup.chm>$global_vlhelp", nullptr);
  EXPECT_EQ(recorded(help, tools), (std::vector<std::string>{"-vlqr", "-#mapid 400100", "vlbackup.chm>$global_vlhelp"}));

  const char* path = "C:\\SW\\LOGS dir;x\\swevent \"1\".log";
  const char* const argv[] = {"viewer.exe", path, nullptr};
  intptr_t viewer = _spawnvp(_P_NOWAIT, "viewer.exe", argv);
  EXPECT_EQ(recorded(viewer, tools), std::vector<std::string>{path});
}

TEST_F(SpawnTest, AProgramOnlyInTheCurrentDirectoryIsNotStarted) {
  const fs::path here = stub_folder("cwd", "keyhh.exe");
  stub_folder("cwd/relative", "keyhh.exe");
  fs::current_path(here);
  setenv("PATH", ":.:relative:", 1);
  errno = 0;
  EXPECT_EQ(_spawnlp(_P_NOWAIT, "keyhh.exe", "keyhh.exe", "-vlqr", nullptr), -1);
  EXPECT_EQ(errno, ENOENT);
  for (const auto& entry : fs::recursive_directory_iterator(here)) {
    EXPECT_NE(entry.path().extension(), ".args") << "started: " << entry.path();
  }
}

TEST_F(SpawnTest, TheMainProgramsFolderComesBeforePath) {
  const fs::path tools = stub_folder("tools", "argument_recorder");
  setenv("PATH", tools.c_str(), 1);
  EXPECT_EQ(recorded(_spawnlp(_P_NOWAIT, "argument_recorder", "argument_recorder", "x", nullptr), main_folder()),
            std::vector<std::string>{"x"});
  for (const auto& entry : fs::directory_iterator(tools)) {
    EXPECT_EQ(entry.path().filename(), "argument_recorder") << "the copy on PATH ran too: " << entry.path();
  }
}

TEST_F(SpawnTest, WhatCannotStartAnswersFailure) {
  const fs::path tools = base_ / "tools";
  fs::create_directories(tools);
  std::ofstream(tools / "plain.exe") << "not a program";
  chmod((tools / "plain.exe").c_str(), 0644);
  setenv("PATH", tools.c_str(), 1);
  const struct {
    int mode;
    const char* program;
    int error;
  } cases[] = {
      {_P_NOWAIT, "missing.exe", ENOENT},
      {_P_NOWAIT, "plain.exe", ENOENT},  // not executable: not a candidate of the search
      {_P_NOWAIT, "Z:\\nonexistent\\keyhh.exe", ENOENT},
      {0, "keyhh.exe", EINVAL},  // only the no-wait mode
  };
  for (const auto& c : cases) {
    errno = 0;
    EXPECT_EQ(_spawnlp(c.mode, c.program, c.program, nullptr), -1) << c.program;
    EXPECT_EQ(errno, c.error) << c.program;
  }
  const char* const no_arguments[] = {nullptr};
  EXPECT_EQ(_spawnvp(_P_NOWAIT, "keyhh.exe", no_arguments), -1);
}

}  // namespace
