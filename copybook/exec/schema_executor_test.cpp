// The run and Execute end to end through the Xerces reader and the schema, against
// the recording fake: what a refused description, a missing data file and bad input
// answer, what they call and what they leave; the log of two runs; Execute's status,
// message copy and locale.
#include "copybook/exec/schema_executor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "classlib/testing/library_environment.h"
#include "copybook/exec/copybook_exec.h"
#include "copybook/testing/hostile_descriptions.h"
#include "copybook/testing/exec_fixture.h"
#include "core/vq_registry.h"

namespace copybook::testing {
namespace {

// Checks the executor from outside, by what it returns, what it logs and what it calls on a
// recording fake, with XML files read from disk. Tests typically start from a sample that works
// and change one thing: a piece of its text, a file in the data folder, an environment variable or
// an object passed as null. The run class serves where the log of a run matters, and Execute where
// the status, the copied message and null addresses do. An empty call table means the run ended
// before it asked the database for its location.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

constexpr char kN1[] = "CB001 : Unknown error.";
constexpr char kSecret[] = "TOP-SECRET-8d1f";

class SchemaExecutorTest : public ExecFixture {};

TEST_F(SchemaExecutorTest, RefusedDescriptionMakesNoCall) {
  // Puts an element before FIELDS that the schema does not know, so the parse fails and table
  // creation is not reached.
  const std::string path = writeXml("refused.xml", sampleText("main_table.xml", "<FIELDS>", "<UNKNOWN/><FIELDS>"));
  const ExecRun run = runPath(path);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.message.rfind("CB099 : There is a problem with XML file -Error at line", 0), 0u) << run.message;
  EXPECT_EQ(m_fake.callTable(), "");
  const ExecuteCall call = execute(path.c_str(), m_fake.session(), m_fake.database());
  EXPECT_EQ(call.result, kCopybookExecFailed);
  EXPECT_EQ(call.status, kCopybookExecFailed);
  EXPECT_EQ(call.message, run.message);
}

TEST_F(SchemaExecutorTest, MissingDataFileMakesOnlyTheLocationCall) {
  // With the file gone the run still has to ask for the location to know where to look, hence
  // exactly one recorded call.
  std::filesystem::remove(dataFolder() + "/ORD.DAT");
  const ExecRun run = runSample("occurs_redefines.xml");
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.message, "CB050 : ORD.DAT - doesn't exist at C:\\data\\sales");
  EXPECT_EQ(run.log, std::vector<std::string>{run.message});
  EXPECT_EQ(m_fake.callTable(), "D1.GetLocation()=\"C:\\data\\sales\"\n");
}

// Execute answers 0 twice and leaves the message pointer; a failure answers 16389
// twice with a copy the component allocator frees; null addresses get the result.
TEST_F(SchemaExecutorTest, ExecuteAnswersStatusAndMessage) {
  const std::string sample = samplePath("main_table.xml");
  ExecuteCall call = execute(sample.c_str(), m_fake.session(), m_fake.database());
  EXPECT_EQ(call.result, 0);
  EXPECT_EQ(call.status, 0);
  EXPECT_FALSE(call.messageTouched);

  RecordingExec other;
  other.setLocation(std::string("C:\\nowhere"));
  call = execute(sample.c_str(), other.session(), other.database());
  EXPECT_EQ(call.result, kCopybookExecFailed);
  EXPECT_EQ(call.status, kCopybookExecFailed);
  EXPECT_EQ(call.message, "CB050 : CUST.DAT - doesn't exist at C:\\nowhere");

  // The message address is null in both rounds, the status address only in the second. There
  // nothing can be written, so call.status keeps its -1 and the return value alone carries the
  // result.
  for (bool nullStatus : {false, true}) {
    // A new fake each round keeps a table made in one round from being there in the next; other
    // can be reused because its runs end before making one.
    RecordingExec again;
    again.setLocation(std::string(kLocation));
    call = execute(sample.c_str(), again.session(), again.database(), nullStatus, true);
    EXPECT_EQ(call.result, 0);
    EXPECT_EQ(call.status, nullStatus ? -1 : 0);
    call = execute(sample.c_str(), other.session(), other.database(), nullStatus, true);
    EXPECT_EQ(call.result, kCopybookExecFailed);
    EXPECT_EQ(call.status, nullStatus ? -1 : kCopybookExecFailed);
  }
}

TEST_F(SchemaExecutorTest, ExecuteSpeaksTheLocaleInUtf8) {
  std::filesystem::remove(dataFolder() + "/CUST.DAT");
  const char* saved[3] = {std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")};
  // The pointers from getenv may go stale once the environment changes, so the texts are copied
  // into keep. After that, saved only tells whether a variable was set, which keeps unset apart
  // from empty when restoring.
  const std::string keep[3] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "", saved[2] ? saved[2] : ""};
  // LC_ALL and LC_MESSAGES rank above LANG, so both must go for LANG to decide the language.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("LANG", "ja_JP.UTF-8", 1);
  const ExecuteCall call = execute(samplePath("main_table.xml").c_str(), m_fake.session(), m_fake.database());
  const char* names[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) {
      setenv(names[i], keep[i].c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
  EXPECT_EQ(call.result, kCopybookExecFailed);
  EXPECT_EQ(call.message, "CB050 : CUST.DAT - C:\\data\\sales に存在しません");
}

// The copy is checked: an allocator without room leaves the pointer null.
TEST(CopybookExecMessageTest, FailedAllocationLeavesThePointerNull) {
  // Gives the pointer a non-null start, so a null afterwards proves that copyMessage wrote it.
  char sentinel = 0;
  char* message = &sentinel;
  CopybookExec::copyMessage(vq::String(u"CB001 : Unknown error."), &message,
                            [](uint32_t, void** block) -> int32_t {
                              *block = nullptr;
                              return E_OUTOFMEMORY;
                            });
  EXPECT_EQ(message, nullptr);
  CopybookExec::copyMessage(vq::String(u"CB001 : Unknown error."), &message, [](uint32_t size, void** block) {
    *block = CoTaskMemAlloc(size);
    return *block ? S_OK : E_OUTOFMEMORY;
  });
  // The block must also hold the terminating zero: 22 characters need at least 23 bytes. It came
  // from CoTaskMemAlloc, so CoTaskMemFree has to release it.
  ASSERT_NE(message, nullptr);
  EXPECT_STREQ(message, "CB001 : Unknown error.");
  CoTaskMemFree(message);
}

TEST_F(SchemaExecutorTest, TwoRunsWriteToTheLogOpenedFirst) {
  // Without the data file both runs fail, and each failure leaves one line that shows which log it
  // went to.
  std::filesystem::remove(dataFolder() + "/CUST.DAT");
  EXPECT_EQ(runSample("main_table.xml").result, 0);
  // The second run's install data names another folder; the log stays where it was.
  const std::string other = m_root.root().drive_c() + "/OTHER/logs";
  // The second folder gets a logs folder and the schema, so the second run can parse and reach the
  // missing data file, and an absent log there cannot be put down to a missing folder.
  std::filesystem::create_directories(other);
  std::filesystem::create_directories(m_root.root().drive_c() + "/OTHER/schemas");
  std::filesystem::copy_file(m_root.schemasFolder() + "/copybookexec.xsd",
                             m_root.root().drive_c() + "/OTHER/schemas/copybookexec.xsd");
  const std::u16string otherData = u"C:\\OTHER\\";
  // The size is in bytes and includes the terminating zero: 9 characters make (9 + 1) * 2 = 20.
  ASSERT_GE(VQRegistrySetValue(1, kWorkgroupKey, u"InstallData", 0, otherData.c_str(),
                               static_cast<uint32_t>((otherData.size() + 1) * sizeof(char16_t))),
            0);
  // The install data is kept after its first reading; without this reset the second run would
  // still get the old folder.
  CRegistryReader::resetForTesting();
  {
    CSchemaExecutor second(vq::String(samplePath("main_table.xml").c_str(), -1, nullptr), m_fake.session(),
                           m_fake.database());
    // The getter answers the path this run derived, which is not where its lines go once the log
    // is open elsewhere.
    EXPECT_EQ(utf8(second.getLogPath()), "C:\\OTHER\\logs\\copybookexec.log");
    EXPECT_EQ(second.run(), 0);
  }
  const std::string expected = "CB050 : CUST.DAT - doesn't exist at C:\\data\\sales";
  EXPECT_EQ(logTexts(), (std::vector<std::string>{expected, expected}));
  EXPECT_FALSE(std::filesystem::exists(other + "/copybookexec.log"));
}

// One bad input with all it should answer. When logDetail is given it must be the only line the
// case adds to the log; calls is compared whole, so an empty one means no recorded call at all.
struct BadInput {
  const char* what;
  std::string xml;  // empty: the path alone
  std::string path;
  std::string message;       // exact, or the start when `startOnly`
  bool startOnly;
  std::string logDetail;     // a line the log must hold, when given
  std::string calls;
};

TEST_F(SchemaExecutorTest, BadInputEndsWithItsMessage) {
  const std::string secretFile = m_root.dataFolder() + "/secret.txt";
  std::ofstream(secretFile) << kSecret;
  std::filesystem::create_directories(dataFolder() + "/SUB.DAT");
  const std::string head = "<?xml version=\"1.0\"?>\n";
  const std::string laughs = copybook::testing::entityExpansionDescription();
  const std::string nested = copybook::testing::deeplyNestedDescription();
  const std::string longName(1 << 20, 'N');
  const std::string location = "D1.GetLocation()=\"C:\\data\\sales\"\n";
  const std::string n50 = " - doesn't exist at C:\\data\\sales";
  const std::string main = "main_table.xml";
  const std::string orders = "occurs_redefines.xml";
  // Several numeric cases sit just past the edge of a type: 65536 is one above 65535, and the key
  // number 32768 is one above 32767. Values beyond 32 bits have no log detail listed, while those
  // beyond 16 bits and the negative ones expect a log line naming table, field and value. The
  // FILENAME cases that get as far as the data-file check carry the one GetLocation call; the
  // 251-character name is refused by its length before that.
  const BadInput cases[] = {
      {"malformed", head + "<SCHEMAEXEC><TAVRIN FILENAME=\"X\"></SCHEMAEXEC>", "", "CB099 : ", true, "", ""},
      {"external entity",
       head + "<!DOCTYPE SCHEMAEXEC [<!ENTITY s SYSTEM \"file://" + secretFile +
           "\">]><SCHEMAEXEC><TAVRIN FILENAME=\"&s;\"/></SCHEMAEXEC>",
       "", "CB099 : ", true, "", ""},
      {"billion laughs", laughs, "", "CB099 : ", true, "", ""},
      {"100,000 nested elements", nested, "", "CB099 : ", true, "", ""},
      {"a name of 1 MiB", sampleText(main, "NAME=\"CUST_ID\"", "NAME=\"" + longName + "\""), "",
       "CB014 : Identifier length cannot exceed 20 characters. : " + longName, false, "", ""},
      {"Offset beyond 32 bits", sampleText(main, "Offset=\"4\"", "Offset=\"99999999999\""), "", kN1, false, "", ""},
      {"OccursCount beyond 32 bits", sampleText(orders, "OccursCount=\"10\"", "OccursCount=\"99999999999\""), "", kN1,
       false, "", ""},
      {"Offset beyond 16 bits", sampleText(main, "Offset=\"4\"", "Offset=\"65536\""), "", kN1, false,
       std::string(kN1) + " - table CUSTOMER, CUST_NAME, Offset = 65536", ""},
      {"Offset negative", sampleText(main, "Offset=\"4\"", "Offset=\"-1\""), "", kN1, false,
       std::string(kN1) + " - table CUSTOMER, CUST_NAME, Offset = -1", ""},
      {"OccursCount beyond 16 bits", sampleText(orders, "OccursCount=\"10\"", "OccursCount=\"70000\""), "", kN1, false,
       std::string(kN1) + " - table ORDERS, ORDER_LINES, OccursCount = 70000", ""},
      {"StartingOffset negative", sampleText(orders, "StartingOffset=\"140\"", "StartingOffset=\"-1\""), "", kN1,
       false, std::string(kN1) + " - table ORDERS, ORDER_NOTE, StartingOffset = -1", ""},
      {"OccursLength beyond 16 bits", sampleText(orders, "OccursLength=\"12\"", "OccursLength=\"65536\""), "", kN1,
       false, std::string(kN1) + " - table ORDERS, ORDER_LINES, OccursLength = 65536", ""},
      {"a size beyond 16 bits", sampleText(main, "Precision=\"4\"", "Precision=\"65536\""), "", kN1, false,
       std::string(kN1) + " - table CUSTOMER, CUST_ID, Precision = 65536", ""},
      {"a negative length", sampleText(main, "Precision=\"30\"", "Precision=\"-1\""), "", kN1, false,
       std::string(kN1) + " - table CUSTOMER, CUST_NAME, Precision = -1", ""},
      {"a negative scale", sampleText(orders, "Scale=\"2\"", "Scale=\"-1\""), "", kN1, false,
       std::string(kN1) + " - table ORDERS, ORDER_TOTAL, Scale = -1", ""},
      {"a key number beyond 16 bits", sampleText(orders, "TAVRIN_KEY_NUM=\"1\"", "TAVRIN_KEY_NUM=\"32768\""), "", kN1,
       false, std::string(kN1) + " - table ORDERS, ORD_KEY, TAVRIN_KEY_NUM = 32768", ""},
      {"FILENAME up a folder", sampleText(main, "CUST.DAT", "..\\x.dat"), "", "CB050 : ..\\x.dat" + n50, false, "",
       location},
      {"FILENAME with a drive", sampleText(main, "CUST.DAT", "C:\\x.dat"), "", "CB050 : C:\\x.dat" + n50, false, "",
       location},
      {"FILENAME of 251 characters", sampleText(main, "CUST.DAT", std::string(251, 'F')), "",
       "CB052 : Length of Tavrinfilename cannot exceed 64 characters.", false, "", ""},
      {"FILENAME naming a folder", sampleText(main, "CUST.DAT", "SUB.DAT"), "", "CB050 : SUB.DAT" + n50, false, "",
       location},
      {"a missing XML file", "", "C:\\xml\\missing.xml",
       "CB109: Could not read data from XML file C:\\xml\\missing.xml", false, "", ""},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingExec fake;
    fake.setLocation(std::string(kLocation));
    const std::string path = c.xml.empty() ? c.path : writeXml("bad.xml", c.xml);
    // The log grows over the cases, so only lines from this position on belong to the current one.
    const size_t before = logTexts().size();
    const ExecuteCall call = execute(path.c_str(), fake.session(), fake.database());
    EXPECT_EQ(call.result, kCopybookExecFailed);
    EXPECT_EQ(call.status, kCopybookExecFailed);
    if (c.startOnly) {
      EXPECT_EQ(call.message.rfind(c.message, 0), 0u) << call.message.substr(0, 200);
    } else {
      EXPECT_EQ(call.message, c.message) << call.message.substr(0, 200);
    }
    const std::vector<std::string> log = logTexts();
    ASSERT_GT(log.size(), before);
    if (!c.logDetail.empty()) {
      EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(before), log.end()),
                std::vector<std::string>{c.logDetail});
    }
    // The external-entity case points at a file holding this text; finding it in the message or
    // the log would mean that the file's content had been passed on.
    EXPECT_EQ(call.message.find(kSecret), std::string::npos);
    EXPECT_EQ(this->log().find(kSecret), std::string::npos);
    EXPECT_EQ(fake.callTable(), c.calls);
    EXPECT_EQ(fake.catalogue(), "");
    // Repeats the case with null status and message addresses, where the return value must still
    // report the failure. Inputs of 4096 bytes or more, such as the 1 MiB name, skip this second
    // run.
    if (c.xml.size() < 4096) {
      EXPECT_EQ(execute(path.c_str(), fake.session(), fake.database(), true, true).result, kCopybookExecFailed);
    }
  }
}

// No database: every database call answers -3200 without a call, the location is
// empty, so the run ends at the data-file check; a '#' table without a session.
TEST_F(SchemaExecutorTest, MissingObjects) {
  ExecuteCall call = execute(samplePath("main_table.xml").c_str(), m_fake.session(), nullptr);
  EXPECT_EQ(call.result, kCopybookExecFailed);
  EXPECT_EQ(call.message, "CB050 : CUST.DAT - doesn't exist at ");
  call = execute(samplePath("temp_table.xml").c_str(), nullptr, m_fake.database());
  EXPECT_EQ(call.result, kCopybookExecFailed);
  EXPECT_EQ(call.message, "VQ_MSG_N3200 - #TMP");
  // Both calls share the fake, and the one entry is from the second: the first run had no database
  // to ask.
  EXPECT_EQ(m_fake.callTable(), "D1.GetLocation()=\"C:\\data\\sales\"\n");
  EXPECT_EQ(m_fake.catalogue(), "");
  EXPECT_EQ(m_fake.catalogue(true), "");
}

}  // namespace
}  // namespace copybook::testing
