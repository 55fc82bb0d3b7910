// The argument vectors of the help and the text viewer, and a start of the help by the
// layer's search, received by a recording stub.
#include "backup/gui/started_programs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/library.h"
#include "platform/win32/testing/temp_root.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// "-#mapid 400100" is a single argument with a blank inside; splitting it would give four
// arguments after the program name.
TEST(StartedPrograms, TheHelpGetsExactlyItsThreeArguments) {
  EXPECT_EQ(vlbackupgui::help_command(),
            (Args{"keyhh.exe", "-vlqr", "-#mapid 400100", "vlbackup.chm>$global_vlhelp"}));
}

// Blanks and a semicolon must come through unchanged and without added quotes, as no command line
// is built from them.
TEST(StartedPrograms, TheViewerGetsOnePathWhateverTheNamesHold) {
  const struct {
    const char* directory;
    const char* name;
    const char* path;
  } cases[] = {
      {"C:\\SW\\LOGS", "swevent.log", "C:\\SW\\LOGS\\swevent.log"},
      {"C:\\Program Files\\SW Logs", "swevent.log", "C:\\Program Files\\SW Logs\\swevent.log"},
      {"C:\\SW\\LOGS", "swevent;x", "C:\\SW\\LOGS\\swevent;x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vlbackupgui::viewer_command(c.directory, c.name), (Args{"notepad.exe", c.path}));
  }
}

// Reads the arguments a recording stub in `folder` wrote, waiting for it to end.
Args recorded(const fs::path& folder) {
  // The child runs on its own, so the file is polled for up to 30 seconds; past that the test
  // fails instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      // The length check comes first because size() - 5 would wrap round for a shorter name.
      if (name.size() < 5 || name.substr(name.size() - 5) != ".args") continue;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the stub ends its write
      std::ifstream in(entry.path(), std::ios::binary);
      Args args;
      std::string arg;
      while (std::getline(in, arg, '\0')) args.push_back(arg);
      return args;
    }
    // A short pause between two looks at the folder keeps the loop from using a whole processor.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "nothing recorded in " << folder;
  return {};
}

TEST(StartedPrograms, AStartHandsTheVectorOnWithoutAShell) {
  vqwin::testing::TempRoot root;
  const fs::path tools = fs::path(root.path()) / "tools";
  fs::create_directories(tools);
  const fs::path bin = fs::path(vqwin::main_program_path()).parent_path();
  // The recorder takes the name of the help program, so the search finds it in its place.
  fs::copy_file(bin / "argument_recorder", tools / "keyhh.exe");
  // Copied into a string before PATH is replaced, since setenv may invalidate what getenv
  // returned.
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", tools.c_str(), 1);
  EXPECT_TRUE(vlbackupgui::start_program(vlbackupgui::help_command()));
  // The recorded arguments leave out argv[0], so three remain of the four strings.
  EXPECT_EQ(recorded(tools), (Args{"-vlqr", "-#mapid 400100", "vlbackup.chm>$global_vlhelp"}));
  EXPECT_FALSE(vlbackupgui::start_program({"no-such-program.exe"}));
  EXPECT_FALSE(vlbackupgui::start_program({}));
  setenv("PATH", saved.c_str(), 1);
}

}  // namespace
