/*
 * Brings up an engine process and the client interface for each test, then drives and observes the
 * engine through control commands and its trace. The capability decision is forgotten before the
 * engine starts, so that one cached by an earlier test is not used.
 */
#include "recmgr/testing/recmgr_engine_fixture.h"

#include <cstdio>
#include <thread>

#include "backup/api/testing/vcdectl_install.h"
#include "platform/components/testing/component_registration.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/host_files.h"
#include "recmgr/engine_capabilities.h"

namespace recmgr::testing {

void RecmgrEngineFixture::SetUp() {
  TvrnForgetCapabilities();
  ASSERT_TRUE(engine_.start()) << engine_.log();
  std::string message;
  ASSERT_TRUE(
      vlbackupapi::testing::installWithVcdectl(root_.path() + "/install.out", root_.path() + "/install.err", &message))
      << message;
}

void RecmgrEngineFixture::TearDown() { TvrnForgetCapabilities(); }

void RecmgrEngineFixture::onWorker(const std::function<void()>& body) {
  // The join makes the call synchronous: what the body captured by reference stays alive, and its
  // writes are visible to the caller.
  std::thread worker(body);
  worker.join();
}

void RecmgrEngineFixture::setVersion(const VersionProfile& profile) {
  ASSERT_EQ(control({"set", "version", profile.first, profile.second, profile.third}), 0);
}

void RecmgrEngineFixture::traceOn() { ASSERT_EQ(control({"trace", "on"}), 0); }

std::vector<TraceLine> RecmgrEngineFixture::traceLines() {
  const std::string out = root_.path() + "/trace.out";
  vqwin::testing::HostChild ctl(vqwin::testing::program_folder() + "/vcdectl", {"trace", "dump"}, out, "");
  // EXPECT rather than ASSERT, because gtest's fatal macros return without a value and this method
  // returns one.
  EXPECT_EQ(ctl.wait(), 0);
  const std::string text = vqwin::testing::read_file(out);
  std::vector<TraceLine> lines;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    TraceLine line;
    line.text = text.substr(at, end - at);
    unsigned session = 0, ext = 0;
    int pathAt = 0;
    // The final %n stores an offset and is not counted, hence 9 values; pathAt stays 0 if matching
    // stops before it, and the path is then left empty.
    int read = std::sscanf(line.text.c_str(), "op=%u key=%d datalen=%u/%u keylen=%u/%u session=%u status=%u ext=%u path=%n",
                           &line.op, &line.key, &line.dataLengthIn, &line.dataLengthOut, &line.keyLengthIn,
                           &line.keyLengthOut, &session, &line.status, &ext, &pathAt);
    EXPECT_EQ(read, 9) << line.text;
    if (pathAt > 0) line.path = line.text.substr(size_t(pathAt));
    lines.push_back(std::move(line));
  }
  return lines;
}

void RecmgrEngineFixture::registerDbUtility() {
  ASSERT_EQ(velqor::components::testing::registerDbUtility(), S_OK);
}

std::string RecmgrEngineFixture::hostPath(const std::string& windowsPath) const {
  // Drops the drive letter, colon and backslash, so C:\KORDB\dbnames becomes KORDB/dbnames below
  // the drive folder. A path shorter than three characters makes substr throw.
  std::string rest = windowsPath.substr(3);
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  return root_.drive_c() + "/" + rest;
}

}  // namespace recmgr::testing
