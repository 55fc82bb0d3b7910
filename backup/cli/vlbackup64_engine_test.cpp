// The built vlbackup64 against the engine stand-in and its own client interface
// library, laid out by `vcdectl install`: the engine runs without the event handler,
// so a status request comes back unanswered (still 'C'), and a stopped engine answers
// 3019; both are the install error.
#include <gtest/gtest.h>

#include <string>

#include "backup/api/testing/vcdectl_install.h"
#include "backup/cli/testing/expected_output.h"
#include "backup/cli/testing/program_root.h"
#include "backup/eventhook/testing/handler_root.h"
#include "classlib/i18n/testing/locale_variables.h"
#include "platform/vcde/testing/engine_process.h"

namespace vlbackup::testing {
namespace {

class Vlbackup64EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine_.start()) << engine_.log();
    std::string message;
    const std::string folder = root_.root().path();
    ASSERT_TRUE(vlbackupapi::testing::installWithVcdectl(folder + "/ctl.out", folder + "/ctl.err", &message))
        << message;
  }

  void expectInstallError() {
    const ProgramRun run = runProgram("vlbackup64", {"-status"}, root_.root().path());
    EXPECT_EQ(run.out, kBanner + englishTexts().result(5)) << run.err;
    EXPECT_EQ(run.exitCode, 1);
  }

  vq::i18n::testing::LocaleVariables locale_;  // no locale variable: English
  sweh::testing::HandlerRoot root_;
  vcde::testing::EngineProcess engine_{root_.root()};
};

TEST_F(Vlbackup64EngineTest, AnEngineWithoutTheHandlerIsAnInstallError) { expectInstallError(); }

TEST_F(Vlbackup64EngineTest, AStoppedEngineIsAnInstallError) {
  ASSERT_EQ(engine_.stop(), 0);
  expectInstallError();
}

}  // namespace
}  // namespace vlbackup::testing
