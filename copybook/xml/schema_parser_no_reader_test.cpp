// The parse driver when the reader component is not registered. A binary of its own:
// once a process has made the component, its class stays known to it.
#include <gtest/gtest.h>

#include "classlib/testing/library_environment.h"
#include "copybook/testing/parse_fixture.h"

namespace copybook::testing {
namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

class NoReaderTest : public ParseFixture {
 protected:
  NoReaderTest() : ParseFixture({.installData = true, .messageBundle = true, .saxReader = false}) {}
};

TEST_F(NoReaderTest, AnUnregisteredReaderIsNamedAndLogged) {
  ParseRun run = parseBytes("<SCHEMAEXEC/>");
  EXPECT_EQ(run.thrown, "Sax");
  EXPECT_EQ(run.message, "Unable to load SAX XML Reader");
  EXPECT_EQ(occurrences(log(), " | Unable to load SAX XML Reader\n"), 1);
}

}  // namespace
}  // namespace copybook::testing
