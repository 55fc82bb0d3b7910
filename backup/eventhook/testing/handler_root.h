// A fresh stand-in machine laid out as an installed backup event handler has it:
// "DataPath" C:\SW\DATA, "LogsPath" C:\SW\LOGS and "InstallData" C:\KORDB\DATA in the
// registry, the two handler folders made, and the message bundles libw64swehrb.so and
// libw64vlbackuprb.so registered by vqregsvr run as a child process (so the test
// program does not load the shared class library that registration links).
//
// Make it in a fixture before the test starts threads; it fails the current test
// when a step does not succeed.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/testing/temp_root.h"

namespace sweh::testing {

// One entry of "swevent.log": its level letter ('I' or 'E') and its whole text, the
// continuation lines of a multi-line text included.
struct LogEntry {
  char level;
  std::string text;
};

class HandlerRoot {
 public:
  HandlerRoot();
  ~HandlerRoot();
  HandlerRoot(const HandlerRoot&) = delete;
  HandlerRoot& operator=(const HandlerRoot&) = delete;

  const vqwin::testing::TempRoot& root() const { return root_; }
  // Host paths of C:\SW\DATA and C:\SW\LOGS.
  std::string dataFolder() const;
  std::string logsFolder() const;
  // The entries of C:\SW\LOGS\swevent.log in order; none when it is missing.
  std::vector<LogEntry> log() const;

 private:
  vqwin::testing::TempRoot root_;
};

// The entries of "swevent.log" in the host folder `logsFolder`, in order; none when it
// is missing.
std::vector<LogEntry> readHandlerLog(const std::string& logsFolder);

// Registers `library`, built beside the test program, in the registry of `root` with
// vqregsvr run as a child process.
void registerWithVqregsvr(const vqwin::testing::TempRoot& root, const std::string& library);

}  // namespace sweh::testing
