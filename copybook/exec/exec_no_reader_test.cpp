// Execute with no SAX reader component registered: the run fails with the reader's
// text and makes no call.
#include <gtest/gtest.h>

#include "classlib/testing/library_environment.h"
#include "copybook/testing/exec_fixture.h"

namespace copybook::testing {
namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

class NoReaderTest : public ExecFixture {
 protected:
  NoReaderTest() : ExecFixture({.installData = true, .messageBundle = true, .saxReader = false}) {}
};

TEST_F(NoReaderTest, ExecuteAnswersTheReadersText) {
  const ExecuteCall call = execute(samplePath("main_table.xml").c_str(), m_fake.session(), m_fake.database());
  EXPECT_EQ(call.result, kCopybookExecFailed);
  EXPECT_EQ(call.status, kCopybookExecFailed);
  EXPECT_EQ(call.message, "Unable to load SAX XML Reader");
  EXPECT_EQ(logTexts(), std::vector<std::string>{"Unable to load SAX XML Reader"});
  EXPECT_EQ(m_fake.callTable(), "");
}

}  // namespace
}  // namespace copybook::testing
