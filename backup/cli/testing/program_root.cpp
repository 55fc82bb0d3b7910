/*
 * Runs built programs as child processes and collects their exit code and output from files.
 * FakeClientRoot installs the fake client library on construction; after that a test calls script,
 * then run, then requests. These three share the client folder, where the script and the trace
 * lie.
 */
#include "backup/cli/testing/program_root.h"

#include <gtest/gtest.h>

#include "backup/api/testing/client_install.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/host_files.h"

namespace vlbackup::testing {

using vlbackupapi::testing::FakeVcifTracedCall;

ProgramRun runProgram(const std::string& name, const std::vector<std::string>& args, const std::string& folder,
                      const std::string& device) {
  const std::string out = device.empty() ? folder + "/" + name + ".out" : device;
  const std::string err = folder + "/" + name + ".err";
  vqwin::testing::HostChild child(vqwin::testing::program_folder() + "/" + name, args, out, err);
  ProgramRun run;
  if (!child.started()) {
    ADD_FAILURE() << name << " does not start: error " << child.spawn_error();
    // The failure is not fatal, so the caller goes on with exit code -1 and empty texts.
    return run;
  }
  run.exitCode = child.wait();
  // A device such as /dev/full holds no output to read back, so out stays empty.
  if (device.empty()) run.out = vqwin::testing::read_file(out);
  run.err = vqwin::testing::read_file(err);
  return run;
}

FakeClientRoot::FakeClientRoot() {
  std::string message;
  EXPECT_TRUE(
      vlbackupapi::testing::installClientLibrary(vlbackupapi::testing::besideProgram("libfake_w64vcif.so"), &message))
      << message;
}

std::string FakeClientRoot::clientFolder() const { return root().drive_c() + "/KORDB/bin"; }

void FakeClientRoot::script(const std::vector<vlbackupapi::testing::FakeVcifFileAnswer>& answers) const {
  vlbackupapi::testing::writeFakeVcifScript(clientFolder(), answers);
  // Without this, requests would also report calls from runs before the new script.
  vlbackupapi::testing::removeFakeVcifTrace(clientFolder());
}

std::vector<std::string> FakeClientRoot::requests() const {
  std::vector<std::string> requests;
  for (const FakeVcifTracedCall& call : vlbackupapi::testing::readFakeVcifTrace(clientFolder())) {
    std::string request = std::to_string(call.operation);
    // Operation 42 with letter A becomes "42 A"; other operations stay a bare number, such as
    // "28".
    if (call.operation == 42) request += std::string(" ") + call.letter;
    requests.push_back(request);
  }
  return requests;
}

ProgramRun FakeClientRoot::run(const std::vector<std::string>& args, const std::string& device) const {
  return runProgram("vlbackup64", args, root().path(), device);
}

}  // namespace vlbackup::testing
