// The run over the scripted twin of the SAX reader, for what only a reader outside
// the schema's rules can produce: a warning before a failing creation, and a model of
// no known kind or without a root.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "classlib/testing/library_environment.h"
#include "copybook/testing/exec_fixture.h"
#include "copybook/testing/scripted_sax_reader.h"

namespace copybook::testing {
namespace {

// Drives the whole run with parse events written out as text, one event to a line, in place of
// real XML parsing. The fixture registers the scripted reader, each test hands it a script and
// starts a run on a small file, and the result, message and log are compared. This shows how a
// warning from the parse gives way to the outcome of the creation, and how a model without a
// usable root is refused.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

class ScriptedRunTest : public ExecFixture {
 protected:
  // The real reader is left unregistered so that the scripted one is what the parse finds.
  ScriptedRunTest() : ExecFixture({.installData = true, .messageBundle = true, .saxReader = false}) {
    registerLibrary(kScriptedSaxReaderLibrary);
  }
  ~ScriptedRunTest() override { setSaxReaderScript(u""); }

  ExecRun runScript(const std::string& script) {
    // Widens the script byte by byte, which is right only for ASCII text.
    const std::u16string text(script.begin(), script.end());
    setSaxReaderScript(text.c_str());
    return runPath(writeXml("scripted.xml", "<SCHEMAEXEC/>"));
  }
};

const std::string kMainTable =
    "start SCHEMAEXEC\nstart TAVRIN FILENAME=CUST.DAT\nend TAVRIN\n"
    "warning 3 4 careful\n"
    "start MAINTABLE\nstart TABLEDETAILS\nstart TABLE NAME=CUSTOMER\nend TABLE\n"
    "start FIELDS\nstart FIELD NAME=CUST_ID Offset=0 Precision=4 TavrinType=INTEGER(4)\nend FIELD\nend FIELDS\n"
    "end TABLEDETAILS\nend MAINTABLE\nend SCHEMAEXEC\n";

TEST_F(ScriptedRunTest, CreationFailureReplacesTheWarning) {
  std::filesystem::remove(dataFolder() + "/CUST.DAT");
  const ExecRun run = runScript(kMainTable);
  EXPECT_EQ(run.result, 0);
  const std::string missing = "CB050 : CUST.DAT - doesn't exist at C:\\data\\sales";
  EXPECT_EQ(run.message, missing);
  // The warning's text ends in a line feed, so it shows as two entries, the second empty, ahead of
  // the failure's own.
  const std::vector<std::string> expected = {
      "Warning at line3, char :4. Message :Parser has reported some warning -careful.", "", missing};
  EXPECT_EQ(run.log, expected);
}

TEST_F(ScriptedRunTest, AWarningThenSuccessLeavesTheWarningLoggedOnly) {
  const ExecRun run = runScript(kMainTable);
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.message, "");
  EXPECT_EQ(run.log.size(), 2u);  // the warning's text ends in a line feed
}

TEST_F(ScriptedRunTest, ModelOfNoKnownKindFails) {
  // One script has no table element at all, the other a MAINTABLE with nothing in it. Both fail
  // before GetLocation is called, and the log says more than the caller's message.
  const char* scripts[] = {
      "start SCHEMAEXEC\nstart TAVRIN FILENAME=CUST.DAT\nend TAVRIN\nend SCHEMAEXEC\n",
      "start SCHEMAEXEC\nstart TAVRIN FILENAME=CUST.DAT\nend TAVRIN\nstart MAINTABLE\nend MAINTABLE\nend SCHEMAEXEC\n",
  };
  for (const char* script : scripts) {
    RecordingExec fake;
    fake.setLocation(std::string(kLocation));
    const std::u16string text(script, script + std::strlen(script));
    setSaxReaderScript(text.c_str());
    const ExecRun run = runWith(writeXml("scripted.xml", "<SCHEMAEXEC/>"), fake.session(), fake.database());
    EXPECT_EQ(run.result, 0) << script;
    EXPECT_EQ(run.message, "CB001 : Unknown error.");
    EXPECT_EQ(run.log, std::vector<std::string>{"CB001 : Unknown error.Table type set to unknown type."});
    EXPECT_EQ(fake.callTable(), "");
  }
}

}  // namespace
}  // namespace copybook::testing
