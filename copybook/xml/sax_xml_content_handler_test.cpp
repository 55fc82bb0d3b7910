// The content handler through the scripted reader component and the whole adapter
// chain (driver, PcomReader, adapters): every message with its returned text and log
// line, the parent rules and end-tag resets, the nothing-to-attach cases, unexpected
// failures, and the reader's warnings and errors.
#include <gtest/gtest.h>

#include <string>

#include "classlib/testing/library_environment.h"
#include "copybook/testing/parse_fixture.h"
#include "copybook/testing/scripted_sax_reader.h"

namespace copybook::testing {
namespace {

// GoogleTest must know the environment before the tests run, so it is registered by this static
// initialiser and not in a test. GoogleTest owns the object and deletes it, so nothing here may
// delete it. The constant exists only to give the registration a place to run.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// Each test describes the reader's events as text. The handler then receives them through the real
// driver and adapters, so what is checked is the result of the whole chain and not of direct calls
// to the handler.
class HandlerTest : public ParseFixture {
 protected:
  // The fixture's own reader is switched off and the scripted library is registered in its place,
  // so the events of a parse come from the script.
  HandlerTest() : ParseFixture({.installData = true, .messageBundle = true, .saxReader = false}, false) {
    registerLibrary(kScriptedSaxReaderLibrary);
  }
  // The script is set through a free function and so does not belong to the fixture object.
  // Emptying it here keeps a test's last script from reaching whatever parses next.
  ~HandlerTest() override { setSaxReaderScript(u""); }

  // Each char is widened to one UTF-16 unit without decoding, so a script has to be plain ASCII.
  // The parsed bytes are empty because the script supplies the events. The local text stays alive
  // until parseBytes returns, so the pointer handed over is valid for the whole parse.
  ParseRun runScript(const std::string& script) {
    const std::u16string text(script.begin(), script.end());
    setSaxReaderScript(text.c_str());
    return parseBytes("");
  }
};

// A main-table description with `inDetails` inside TABLEDETAILS after the table's
// fields and indexes, and `inMain` after TABLEDETAILS.
std::string mainTable(const std::string& inDetails = "", const std::string& inMain = "") {
  // One line is one event: "start" with a name and its attributes, or "end" with a name. An
  // attribute splits at its first equals sign, so TABLEFILTER=T=1 carries the value T=1. Other
  // tests depend on the names CUSTOMER, CUST_ID and CUST_KEY for their duplicate and lookup cases.
  // Inserted text may leave elements open when it is meant to fail, because the parse stops there
  // and the closing lines below are not reached.
  return "start SCHEMAEXEC\n"
         "start TAVRIN FILENAME=CUST.DAT\nend TAVRIN\n"
         "start MAINTABLE\nstart TABLEDETAILS\n"
         "start TABLE NAME=CUSTOMER\nend TABLE\n"
         "start FIELDS\n"
         "start FIELD NAME=CUST_ID Offset=0 Precision=4 TavrinType=INTEGER(4)\nend FIELD\n"
         "start FIELD NAME=Cust_Name Offset=4 Precision=30 TavrinType=STRING\nend FIELD\n"
         "end FIELDS\n"
         "start INDICES\n"
         "start INDEX NAME=CUST_KEY TAVRIN_KEY_NUM=1\nstart INDEXSEGMENT NAME=CUST_ID\nend INDEXSEGMENT\nend INDEX\n"
         "end INDICES\n" +
         inDetails + "end TABLEDETAILS\n" + inMain + "end MAINTABLE\nend SCHEMAEXEC\n";
}

// The fields text goes inside the OCCURSTABLE element, so it must bring its own FIELDS element.
// Each call makes a complete list with a single table.
std::string occurs(const std::string& attributes, const std::string& fields = "") {
  return "start OCCURSTABLES\nstart OCCURSTABLE " + attributes + "\n" + fields + "end OCCURSTABLE\nend OCCURSTABLES\n";
}

// The tables come in as ready text so that one list can hold several of them, which the rule about
// filters on all or none needs.
std::string redefines(const std::string& tables) { return "start REDEFINESTABLES\n" + tables + "end REDEFINESTABLES\n"; }

std::string redefine(const std::string& attributes) {
  return "start REDEFINESTABLE " + attributes + "\nend REDEFINESTABLE\n";
}

// A variant-record description of the given details.
std::string variants(const std::string& details) {
  // TAVRIN stands before VARIANTRECORDTABLES because it is accepted directly under SCHEMAEXEC and
  // refused further in.
  return "start SCHEMAEXEC\nstart TAVRIN FILENAME=POLICY.DAT\nend TAVRIN\nstart VARIANTRECORDTABLES\n" + details +
         "end VARIANTRECORDTABLES\nend SCHEMAEXEC\n";
}

// The inner text follows the end tag of VARIANTTABLE but stays inside the details element, which
// is where the fields and child tables of a variant belong.
std::string variant(const std::string& attributes, const std::string& inner = "") {
  return "start VARIANTRECORDTABLEDETAILS\nstart VARIANTTABLE " + attributes + "\nend VARIANTTABLE\n" + inner +
         "end VARIANTRECORDTABLEDETAILS\n";
}

// Several different failures return this same text. Where the handler knows more, the detail is
// appended to the log line only, with no space between, so the log is what tells such cases apart.
constexpr char kN1[] = "CB001 : Unknown error.";

// The expected dump also fixes the defaults. CUST_KEY gives neither ISUNIQUE nor ISMODIFIABLE and
// both come out as 1, and a segment without flags is case sensitive and ascending, while a field
// without flags has 0 for both of its own.
TEST_F(HandlerTest, AValidDescriptionGivesItsModel) {
  ParseRun run = runScript(mainTable());
  EXPECT_EQ(run.thrown, "none");
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.message, "");
  EXPECT_EQ(run.model,
            "kind 0\nfile CUST.DAT\ntable CUSTOMER\n"
            "  field CUST_ID offset=0 precision=4 scale=0 type=15 casesensitive=0 nullable=0\n"
            "  field Cust_Name offset=4 precision=30 scale=0 type=6 casesensitive=0 nullable=0\n"
            "  index CUST_KEY key=1 unique=1 modifiable=1\n"
            "    segment CUST_ID casesensitive=1 ascending=1 acs=0\n");
  // A successful parse without warnings writes nothing to the log.
  EXPECT_EQ(log(), "");
}

// A failing run has to return its text to the caller and leave exactly one log entry. Both are
// checked for every row, since a message that is set but not logged, or logged twice on its way
// out, would otherwise pass.
TEST_F(HandlerTest, EachBrokenRuleGivesItsTextAndOneLogLine) {
  // One character more than the 2000 a table filter may have. The message then quotes only the
  // first 256 characters, followed by the full length, 2001.
  const std::string filter2001(2001, 'F');
  const std::string name251(251, 'N');
  // Names are compared without regard to case, yet quoted as written: customer clashes with
  // CUSTOMER. Attributes are taken in their order, so Scale=5 ahead of Precision=9 is compared
  // with a precision that is still 0 and refused. The count 4294967296 is 2 to the power 32, which
  // would become 0 if it were cut to 32 bits. In the row with Offset=12 and an empty Precision,
  // the 12 must not be left over in the reused number text and be converted again.
  const struct {
    const char* what;
    std::string script;
    std::string message;
    std::string logLine;  // empty: the message
  } cases[] = {
      {"second table", mainTable("start TABLE NAME=OTHER\nend TABLE\n"), kN1,
       std::string(kN1) + "An attempt has been made to create Main Table - Main Table already exists."},
      {"table before the type", "start SCHEMAEXEC\nstart TABLE NAME=T\n", kN1,
       std::string(kN1) + "Table type set to unknown type."},
      {"main table after variants",
       "start SCHEMAEXEC\nstart VARIANTRECORDTABLES\nend VARIANTRECORDTABLES\nstart MAINTABLE\n",
       "CB003 : Both MAINTABLE and VARIANTRECORDTABLES not supported.", ""},
      {"variants after main table", "start SCHEMAEXEC\nstart MAINTABLE\nend MAINTABLE\nstart VARIANTRECORDTABLES\n",
       "CB003 : Both MAINTABLE and VARIANTRECORDTABLES not supported.", ""},
      {"mapping index unknown", mainTable("", occurs("NAME=LINES OccursCount=2 OccursLength=4 MAPPINGINDEX=NOPE")),
       "CB006 : Occurs Mapping Index specified is not an Index for Parent Table.", ""},
      {"occurs named as the main table", mainTable("", occurs("NAME=customer MAPPINGINDEX=CUST_KEY")),
       "CB007 :customer - Duplicate TableName", ""},
      {"redefines named as an occurs table",
       mainTable("", occurs("NAME=LINES MAPPINGINDEX=CUST_KEY") + redefines(redefine("NAME=Lines"))),
       "CB007 :Lines - Duplicate TableName", ""},
      {"variant table twice", variants(variant("NAME=AUTO TABLEFILTER=T=1") + variant("NAME=auto TABLEFILTER=T=2")),
       "CB007 :auto - Duplicate TableName", ""},
      {"field twice", mainTable("start FIELDS\nstart FIELD NAME=cust_id\n"), "CB008 : cust_id - Duplicate FieldName",
       ""},
      {"index twice", mainTable("start INDICES\nstart INDEX NAME=cust_key\n"), "CB009: cust_key - Duplicate IndexName.",
       ""},
      {"segment named as an index",
       mainTable("start INDICES\nstart INDEX NAME=K2\nstart INDEXSEGMENT NAME=CUST_KEY\n"),
       "CB009: CUST_KEY - Duplicate IndexName.", ""},
      {"invalid characters", mainTable("start FIELDS\nstart FIELD NAME=A-B\n"),
       "CB012 :A-B - contains invalid characters.", ""},
      {"variant table without name", variants(variant("TABLEFILTER=T=1")),
       "CB014 : Identifier length cannot exceed 20 characters. : ", ""},
      {"scale before precision", mainTable("start FIELDS\nstart FIELD NAME=AMOUNT Scale=5 Precision=9\n"),
       "CB018 : Scale cannot be greater Precision for - AMOUNT", ""},
      {"empty redefines filter", mainTable("", redefines(redefine("NAME=NOTE TABLEFILTER="))),
       "CB022 :  - Table Filter cannot be empty or cannot have more than 255 characters.", ""},
      {"table filter of 2001", mainTable("", redefines(redefine("NAME=NOTE TABLEFILTER=" + filter2001))),
       "CB022 : " + filter2001.substr(0, 256) +
           "... (2001 characters) - Table Filter cannot be empty or cannot have more than 255 characters.",
       ""},
      {"segment of no field", mainTable("start INDICES\nstart INDEX NAME=K2\nstart INDEXSEGMENT NAME=NOPE\n"),
       "CB023:NOPE is not a field of CUSTOMER.", ""},
      {"table without attributes", "start SCHEMAEXEC\nstart MAINTABLE\nstart TABLEDETAILS\nstart TABLE\n",
       "CB023:{0} is not a field of {1}.", ""},
      {"filter on the second redefines only",
       mainTable("", redefines(redefine("NAME=R1 StartingOffset=1 OccursLength=2") +
                               redefine("NAME=R2 StartingOffset=1 OccursLength=2 TABLEFILTER=X=1"))),
       "CB024: Table Filters should be defined for all Redefines Table or for NONE.", ""},
      {"filter on the first redefines only",
       mainTable("", redefines(redefine("NAME=R1 TABLEFILTER=X=1") + redefine("NAME=R2"))),
       "CB024: Table Filters should be defined for all Redefines Table or for NONE.", ""},
      {"root not SCHEMAEXEC", "start ROOT\nstart TAVRIN FILENAME=X\n", "CB025: Incorrect Parent Element for TAVRIN .",
       ""},
      {"name with a digit first", mainTable("start FIELDS\nstart FIELD NAME=9LIVES\n"),
       "CB028 : Identifier name 9LIVES should start with an alphabet.", ""},
      {"keyword", mainTable("start FIELDS\nstart FIELD NAME=Select\n"),
       "CB029 : Identifier name Select cannot be a keyword.", ""},
      {"file name of 251", "start SCHEMAEXEC\nstart TAVRIN FILENAME=" + name251 + "\n",
       "CB052 : Length of Tavrinfilename cannot exceed 64 characters.", ""},
      {"offset beyond 32 bits", mainTable("start FIELDS\nstart FIELD NAME=BIG Offset=99999999999\n"), kN1, ""},
      {"count beyond 32 bits", mainTable("", occurs("NAME=L OccursCount=4294967296 MAPPINGINDEX=CUST_KEY")), kN1, ""},
      {"key number that is no number", mainTable("start INDICES\nstart INDEX NAME=K2 TAVRIN_KEY_NUM=+5\n"), kN1, ""},
      {"empty number after a number", mainTable("start FIELDS\nstart FIELD NAME=E Offset=12 Precision=\n"), kN1, ""},
      {"reader error", "start SCHEMAEXEC\nerror 7 12 boom\n",
       "CB099 : There is a problem with XML file -Error at line7, char :12. Message :boom.\n", ""},
      {"reader fatal error", "start SCHEMAEXEC\nfatal 1 2 cut short\n",
       "CB099 : There is a problem with XML file -Error at line1, char :2. Message :cut short.\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset, removal and new path together give every case its own log. If entries of the case
    // before remained, the total counted at the end of the loop would be 2 and not 1.
    CLogger::resetForTesting();
    // A file that does not exist is no error for this call, so it also works when nothing has been
    // logged yet.
    std::filesystem::remove(m_root.logsFolder() + "/copybookexec.log");
    // This Windows path has to lead to the same file as the one just removed, or the clean start
    // would apply to a file nobody writes to.
    CLogger::getInstance()->setLogPath(vq::String(u"C:\\KORDB\\DATA\\logs\\copybookexec.log"));
    ParseRun run = runScript(c.script);
    // The rows with a reader error or fatal error expect the same label as the broken rules, so
    // this value does not tell the two kinds of failure apart.
    EXPECT_EQ(run.thrown, "Sax");
    EXPECT_EQ(run.message, c.message);
    // Only rows whose log line carries an extra detail fill in logLine; for the others the log
    // must repeat the returned text.
    const std::string line = c.logLine.empty() ? c.message : c.logLine;
    const std::string written = log();
    // The closing newline makes the match exact: a bare "CB001 : Unknown error." is not found in a
    // line that goes on with a detail. The reader's reports already end in a newline of their own,
    // so for them two newlines are expected in a row.
    EXPECT_EQ(occurrences(written, " | " + line + "\n"), 1) << written;
    // The separator stands once in each entry and in none of the expected texts, so counting it
    // counts the entries. A second entry with a different text would slip past the check above but
    // fails here.
    EXPECT_EQ(occurrences(written, " | "), 1) << written;
  }
}

// The handler remembers a single open element, not a stack, so what is accepted next depends on
// which tags set that value back. These rows fix both sides: the parents an element needs, and the
// end tags that restore one.
TEST_F(HandlerTest, ParentRulesAndEndTagResets) {
  // NOTES shows the effect. Its start tag replaces TABLEDETAILS as the open element and its end
  // tag does not bring it back, so a following FIELDS is refused. The end tag of TABLEDETAILS sets
  // the value again, so an OCCURSTABLES after it is accepted. FIELDS is refused directly in
  // MAINTABLE but accepted inside an OCCURSTABLE.
  const struct {
    const char* what;
    std::string script;
    std::string message;  // empty: accepted
  } cases[] = {
      {"field outside FIELDS", mainTable("start FIELD NAME=X\n"), "CB025: Incorrect Parent Element for FIELD ."},
      {"table in MAINTABLE", "start SCHEMAEXEC\nstart MAINTABLE\nstart TABLE NAME=T\n",
       "CB025: Incorrect Parent Element for TABLE ."},
      {"index outside INDICES", mainTable("start INDEX NAME=K2\n"), "CB025: Incorrect Parent Element for INDEX ."},
      {"segment outside INDEX", mainTable("start INDICES\nstart INDEXSEGMENT NAME=CUST_ID\n"),
       "CB025: Incorrect Parent Element for INDEXSEGMENT ."},
      {"OCCURSTABLES in TABLEDETAILS", mainTable("start OCCURSTABLES\n"),
       "CB025: Incorrect Parent Element for OCCURSTABLES ."},
      {"REDEFINESTABLES in TABLEDETAILS", mainTable("start REDEFINESTABLES\n"),
       "CB025: Incorrect Parent Element for REDEFINESTABLES ."},
      {"occurs table outside OCCURSTABLES", mainTable("", "start OCCURSTABLE NAME=L MAPPINGINDEX=CUST_KEY\n"),
       "CB025: Incorrect Parent Element for OCCURSTABLE ."},
      {"redefines table in OCCURSTABLES", mainTable("", "start OCCURSTABLES\nstart REDEFINESTABLE NAME=R\n"),
       "CB025: Incorrect Parent Element for REDEFINESTABLE ."},
      {"FIELDS of the main table in MAINTABLE", mainTable("", "start FIELDS\n"),
       "CB025: Incorrect Parent Element for FIELDS ."},
      {"INDICES in MAINTABLE", mainTable("", "start INDICES\n"), "CB025: Incorrect Parent Element for INDICES ."},
      {"TAVRIN inside MAINTABLE", mainTable("", "start TAVRIN FILENAME=X\n"),
       "CB025: Incorrect Parent Element for TAVRIN ."},
      {"variant table in a main-table description", mainTable("start VARIANTTABLE NAME=V TABLEFILTER=X=1\n"),
       "CB025: Incorrect Parent Element for VARIANTTABLE ."},
      {"details outside VARIANTRECORDTABLES", "start SCHEMAEXEC\nstart VARIANTRECORDTABLEDETAILS\n",
       "CB025: Incorrect Parent Element for VARIANTRECORDTABLEDETAILS ."},
      {"FIELDS before the variant table", variants("start VARIANTRECORDTABLEDETAILS\nstart FIELDS\nend FIELDS\n"
                                                   "start VARIANTTABLE NAME=V TABLEFILTER=X=1\n"),
       "CB025: Incorrect Parent Element for VARIANTTABLE ."},
      {"an unknown element takes the open name", mainTable("start NOTES\nend NOTES\nstart FIELDS\n"),
       "CB025: Incorrect Parent Element for FIELDS ."},
      {"the table's end tag resets it", mainTable("start NOTES\nend NOTES\n", occurs("NAME=L MAPPINGINDEX=CUST_KEY")),
       ""},
      {"child FIELDS are not checked",
       mainTable("", occurs("NAME=L MAPPINGINDEX=CUST_KEY", "start FIELDS\nstart FIELD NAME=A\nend FIELD\nend FIELDS\n")),
       ""},
      {"OCCURS and REDEFINES of a variant", variants(variant("NAME=V TABLEFILTER=X=1",
                                                             "start OCCURSTABLES\nend OCCURSTABLES\n"
                                                             "start REDEFINESTABLES\nend REDEFINESTABLES\n")),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ParseRun run = runScript(c.script);
    EXPECT_EQ(run.message, c.message);
    // The expected outcome follows from the message column: an empty text means the script must
    // run to its end without an exception.
    EXPECT_EQ(run.thrown, c.message.empty() ? "none" : "Sax");
  }
}

// In these scripts the parent element is right, but no TABLE came before, so there is nothing to
// add the element to. The run ends with the same text as a wrong parent, though a different check
// finds it.
TEST_F(HandlerTest, ElementsWithNothingToAttachToEndTheRun) {
  // TABLEDETAILS is opened without a TABLE inside, which leaves the handler without a current
  // table.
  const char* const prefix = "start SCHEMAEXEC\nstart MAINTABLE\nstart TABLEDETAILS\n";
  // A FIELD without attributes fails too, so the table is required even when there is nothing to
  // store. The OCCURSTABLE row names an index that cannot exist, yet expects this text and not the
  // one about the mapping index, so the table is checked first. The last two rows write out their
  // own opening because their lists are refused inside TABLEDETAILS.
  const struct {
    std::string script;
    const char* element;
  } cases[] = {
      {std::string(prefix) + "start FIELDS\nstart FIELD NAME=A\n", "FIELD"},
      {std::string(prefix) + "start FIELDS\nstart FIELD\n", "FIELD"},
      {std::string(prefix) + "start INDICES\nstart INDEX NAME=K\n", "INDEX"},
      {"start SCHEMAEXEC\nstart MAINTABLE\nstart OCCURSTABLES\nstart OCCURSTABLE NAME=L MAPPINGINDEX=K\n",
       "OCCURSTABLE"},
      {"start SCHEMAEXEC\nstart MAINTABLE\nstart REDEFINESTABLES\nstart REDEFINESTABLE NAME=R\n", "REDEFINESTABLE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    ParseRun run = runScript(c.script);
    EXPECT_EQ(run.thrown, "Sax");
    EXPECT_EQ(run.message, std::string("CB025: Incorrect Parent Element for ") + c.element + " .");
  }
}

// These inputs are accepted, but parts of them have no effect or an unexpected one. The model dump
// is the only place where that shows, as no message is given.
TEST_F(HandlerTest, EdgeCasesOfTheModel) {
  // The type text must match in case: integer(4) gives type 0, where INTEGER(4) gives 15. A FIELD
  // without a NAME adds nothing. L1 has an offset and a length, so its relation to CUSTOMER is
  // recorded with count 3; L2 gives only a count and a mapping index, so its parent stays empty
  // and its count 0. V2 has no filter and creates no variant, so V1 remains the current table and
  // receives field B.
  const struct {
    const char* what;
    std::string script;
    std::string model;
  } cases[] = {
      {"a table filter turns MAINTABLE into one variant",
       "start SCHEMAEXEC\nstart TAVRIN FILENAME=P.DAT\nend TAVRIN\nstart MAINTABLE\nstart TABLEDETAILS\n"
       "start TABLE NAME=SOLE TABLEFILTER=T=1\nend TABLE\nstart FIELDS\nstart FIELD NAME=A TavrinType=integer(4)\n"
       "end FIELD\nstart FIELD Offset=3\nend FIELD\nend FIELDS\nend TABLEDETAILS\nend MAINTABLE\nend SCHEMAEXEC\n",
       "kind 1\nfile P.DAT\nvariant filter=\"T=1\"\n  table SOLE\n"
       "    field A offset=0 precision=0 scale=0 type=0 casesensitive=0 nullable=0\n"},
      {"precision before scale, flags only for their exact texts",
       mainTable("start FIELDS\nstart FIELD NAME=AMOUNT Precision=9 Scale=5 CASESENSITIVE=TRUE NULLABLE=true\n"
                 "end FIELD\nend FIELDS\nstart INDICES\nstart INDEX NAME=K2 ISUNIQUE=false ISMODIFIABLE=yes\n"
                 "start INDEXSEGMENT NAME=amount ASC=true CASESENSITIVE=false ACS=-3\nend INDEXSEGMENT\n"
                 "end INDEX\nend INDICES\n"),
       "kind 0\nfile CUST.DAT\ntable CUSTOMER\n"
       "  field CUST_ID offset=0 precision=4 scale=0 type=15 casesensitive=0 nullable=0\n"
       "  field Cust_Name offset=4 precision=30 scale=0 type=6 casesensitive=0 nullable=0\n"
       "  field AMOUNT offset=0 precision=9 scale=5 type=0 casesensitive=0 nullable=1\n"
       "  index CUST_KEY key=1 unique=1 modifiable=1\n"
       "    segment CUST_ID casesensitive=1 ascending=1 acs=0\n"
       "  index K2 key=0 unique=0 modifiable=0\n"
       "    segment amount casesensitive=0 ascending=0 acs=-3\n"},
      {"occurs without mapping keeps count 0; no offset and length records no relation",
       mainTable("", occurs("NAME=L1 OccursCount=3 OccursLength=4 StartingOffset=8 MAPPINGINDEX=cust_key") +
                         "start OCCURSTABLES\nstart OCCURSTABLE NAME=L2 OccursCount=5 MAPPINGINDEX=CUST_KEY\n"
                         "end OCCURSTABLE\nend OCCURSTABLES\n" +
                         redefines(redefine("NAME=R1 StartingOffset=40 OccursLength=10 TABLEFILTER=K=1") +
                                   redefine("NAME=R2 TABLEFILTER=K=2"))),
       "kind 0\nfile CUST.DAT\ntable CUSTOMER\n"
       "  field CUST_ID offset=0 precision=4 scale=0 type=15 casesensitive=0 nullable=0\n"
       "  field Cust_Name offset=4 precision=30 scale=0 type=6 casesensitive=0 nullable=0\n"
       "  index CUST_KEY key=1 unique=1 modifiable=1\n"
       "    segment CUST_ID casesensitive=1 ascending=1 acs=0\n"
       "  occurs L1 parent=CUSTOMER offset=8 length=4 count=3 mapping=\"cust_key\" filter=\"\"\n"
       "  occurs L2 parent= offset=0 length=0 count=0 mapping=\"\" filter=\"\"\n"
       "  redefines R1 parent=CUSTOMER offset=40 length=10 count=1 mapping=\"\" filter=\"K=1\"\n"
       "  redefines R2 parent= offset=0 length=0 count=0 mapping=\"\" filter=\"K=2\"\n"},
      {"a variant table without a filter adds nothing",
       variants(variant("NAME=V1 TABLEFILTER=X=1",
                        "start FIELDS\nstart FIELD NAME=A\nend FIELD\nend FIELDS\n") +
                "start VARIANTRECORDTABLEDETAILS\nstart VARIANTTABLE NAME=V2\nend VARIANTTABLE\n"
                "start FIELDS\nstart FIELD NAME=B\nend FIELD\nend FIELDS\nend VARIANTRECORDTABLEDETAILS\n"),
       "kind 1\nfile POLICY.DAT\nvariant filter=\"X=1\"\n  table V1\n"
       "    field A offset=0 precision=0 scale=0 type=0 casesensitive=0 nullable=0\n"
       "    field B offset=0 precision=0 scale=0 type=0 casesensitive=0 nullable=0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ParseRun run = runScript(c.script);
    // The message is printed on failure because it names the rule that refused the script.
    EXPECT_EQ(run.thrown, "none") << run.message;
    EXPECT_EQ(run.result, 1);
    // The whole dump is compared, so an extra table, field or relation fails the case just as a
    // missing one does.
    EXPECT_EQ(run.model, c.model);
  }
}

TEST_F(HandlerTest, AWarningIsLoggedAndTheParseGoesOn) {
  std::string script = mainTable();
  // The warning arrives between TAVRIN and MAINTABLE, so the entire table is still to be read
  // after it. If the searched text ever left mainTable, insert would throw std::out_of_range
  // instead of testing a script without a warning.
  script.insert(script.find("start MAINTABLE"), "warning 3 4 careful\n");
  ParseRun run = runScript(script);
  EXPECT_EQ(run.thrown, "none");
  EXPECT_EQ(run.result, 1);
  const std::string warning = "Warning at line3, char :4. Message :Parser has reported some warning -careful.\n";
  // A run that succeeds can still return a text: the warning stays in the message while the result
  // is 1. Callers therefore cannot take a non-empty message as a sign of failure.
  EXPECT_EQ(run.message, warning);
  EXPECT_EQ(occurrences(log(), " | " + warning), 1);
}

}  // namespace
}  // namespace copybook::testing
