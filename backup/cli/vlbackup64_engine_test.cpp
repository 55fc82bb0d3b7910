// The built vlbackup64 against the engine stand-in on a machine laid out by
// scripts/install-root with the event handler unregistered: the engine runs without it,
// so a status request comes back unanswered (still 'C'), and a stopped engine answers
// 3019; both are the install error.
#include <gtest/gtest.h>

#include <string>

#include "backup/cli/testing/expected_output.h"
#include "backup/cli/testing/program_root.h"
#include "backup/road/testing/installed_root.h"
#include "classlib/i18n/testing/locale_variables.h"
#include "platform/vcde/testing/engine_process.h"

namespace vlbackup::testing {
namespace {

class Vlbackup64EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.unregisterHandler();
    ASSERT_TRUE(engine_.start()) << engine_.log();
  }

  void expectInstallError() {
    const ProgramRun run = runProgram("vlbackup64", {"-status"}, root_.root().path());
    EXPECT_EQ(run.out, kBanner + englishTexts().result(5)) << run.err;
    EXPECT_EQ(run.exitCode, 1);
  }

  vq::i18n::testing::LocaleVariables locale_;  // no locale variable: English
  road::testing::InstalledRoot root_;
  vcde::testing::EngineProcess engine_{root_.root()};
};

TEST_F(Vlbackup64EngineTest, AnEngineWithoutTheHandlerIsAnInstallError) { expectInstallError(); }

TEST_F(Vlbackup64EngineTest, AStoppedEngineIsAnInstallError) {
  ASSERT_EQ(engine_.stop(), 0);
  expectInstallError();
}

}  // namespace
}  // namespace vlbackup::testing
