// Test helpers for runs of the built vlbackup64 in a process of its own: a stand-in
// root laid out as an installed backup product ("LogsPath" C:\SW\LOGS, the message
// bundles registered by vqregsvr) with the fake client interface in place of the
// engine's (installClientLibrary), steered by its script file; and one run of a
// program built beside the test program, with its output in files.
//
// Make the root in a fixture before the test starts threads; runs block until the
// program has exited (at most a minute). The child inherits this process's
// environment: set the locale variables before a run.
#pragma once

#include <string>
#include <vector>

#include "backup/api/testing/fake_vcif_files.h"
#include "backup/eventhook/testing/handler_root.h"

namespace vlbackup::testing {

// How a program run ended: the exit code (-1 when it did not exit normally, e.g. on
// a sanitizer's abort), its standard output (empty when it went to a device) and
// its standard error.
struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the program `name` beside the test program with `args`; its standard output
// and error go to files in `folder`, or standard output to the device `device`.
ProgramRun runProgram(const std::string& name, const std::vector<std::string>& args, const std::string& folder,
                      const std::string& device = "");

class FakeClientRoot {
 public:
  FakeClientRoot();
  FakeClientRoot(const FakeClientRoot&) = delete;
  FakeClientRoot& operator=(const FakeClientRoot&) = delete;

  const vqwin::testing::TempRoot& root() const { return root_.root(); }
  // The host path of C:\KORDB\bin, where the fake reads its script and writes its trace.
  std::string clientFolder() const;

  // The answers of the next runs, replacing any earlier script; the trace starts anew.
  void script(const std::vector<vlbackupapi::testing::FakeVcifFileAnswer>& answers) const;
  // The requests sent since the last script, as "42 A" (the command letter) and "28".
  std::vector<std::string> requests() const;

  // vlbackup64 with `args` on this root.
  ProgramRun run(const std::vector<std::string>& args, const std::string& device = "") const;

 private:
  sweh::testing::HandlerRoot root_;
};

}  // namespace vlbackup::testing
