// The parse driver end to end through the Xerces reader component and the schema:
// the samples and their golden models, the schema's verdicts against xmllint's, the
// encodings, the input failures, the set-up failures and hostile input.
#include "copybook/xml/schema_parser.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "classlib/testing/library_environment.h"
#include "copybook/testing/hostile_descriptions.h"
#include "copybook/testing/parse_fixture.h"
#include "copybook/testing/recording_handler.h"
#include "platform/saxreader/ivq_sax.h"
#include "platform/win32/testing/child_process.h"

namespace copybook::testing {
namespace {

// GoogleTest takes ownership of the environment and sets it up before the first test runs. The
// pointer exists only so that the registration happens during static initialisation.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// A marker that is planted in a file beside the descriptions. It is distinctive enough that
// finding it in a message or the log can only mean that the file's content got there.
constexpr char kSecret[] = "SECRET-91c4e2-NEVER-SHOWN";

std::string sample(const std::string& name) { return readHostFile(copybookSourceFolder() + "/testing/samples/" + name); }

// Changes the first occurrence only. When `from` is absent the test fails but goes on with the
// text unchanged, so an edited sample cannot quietly turn a case into a parse of the plain sample.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Gives the tests three judges of the same bytes: the whole driver over a real file, the reader
// component alone, and xmllint as an independent opinion on the schema.
class SchemaParserTest : public ParseFixture {
 protected:
  // The description written into C:\KORDB\DATA\ and parsed from there.
  ParseRun parseFile(const std::string& name, const std::string& bytes) {
    // Binary mode keeps the bytes as given, which the UTF-16 case depends on. The temporary stream
    // closes at the end of the statement, so the file is complete before the parse opens it.
    std::ofstream(m_root.dataFolder() + "/" + name, std::ios::binary) << bytes;
    // Widens char by char, which is right for ASCII file names only.
    const std::u16string path = u"C:\\KORDB\\DATA\\" + std::u16string(name.begin(), name.end());
    return parseWith(vq::String(path.c_str()));
  }

  // The reader component's verdict with the executor's features and the schema, into
  // a handler that only records: true when it reports nothing.
  bool xercesAccepts(const std::string& bytes) {
    vq::Reference<vq::xml::sax::PcomReader> reader = vq::xml::sax::PcomReader::create();
    // These settings repeat those of CSchemaParser::parseInto. A change there must be made here
    // too, or this verdict is about a different configuration than the driver's.
    for (const char16_t* feature : {kSaxFeatureNamespaces, kSaxFeatureValidation, kSaxFeatureDynamicValidation,
                                    kSaxFeatureSchemaValidation}) {
      reader->setFeature(vq::String(feature), true);
    }
    reader->setFeature(vq::String(kSaxFeatureNamespacePrefixes), false);
    // The property is handed over as a raw pointer, so this reference keeps the string alive until
    // the parse below is over.
    vq::Reference<vq::String> location(new vq::String(CSchemaParser::schemaLocation()));
    reader->setProperty(vq::String(kSaxPropertyNoNamespaceSchemaLocation), location.get());
    ParseOutcome outcome = parseThrough(*reader, bytes);
    // Both ways of refusing count: an exception out of the parse, or an error that was only
    // reported to the handler.
    return !outcome.threw && outcome.errors.empty();
  }

  // xmllint's verdict on the bytes against the schema: true when valid.
  bool xmllintAccepts(const std::string& bytes) {
    const std::string file = m_root.dataFolder() + "/probe.xml";
    // The file must be written and closed before the child process starts, since xmllint reads it
    // by its host path.
    std::ofstream(file, std::ios::binary) << bytes;
    vqwin::testing::HostChild lint("/usr/bin/xmllint",
                                   {"--noout", "--nonet", "--schema", copybookSourceFolder() + "/schemas/copybookexec.xsd", file},
                                   m_root.dataFolder() + "/lint.out", m_root.dataFolder() + "/lint.err");
    EXPECT_TRUE(lint.started()) << "xmllint (libxml2-utils) is needed";
    // Exit status 0 means valid. xmllint also ends with another status when it cannot load the
    // schema, so a false here proves a refusal only because other cases expect true.
    return lint.wait() == 0;
  }
};

TEST_F(SchemaParserTest, TheSamplesGiveTheirGoldenModels) {
  for (const char* name : {"main_table", "occurs_redefines", "variant_records", "all_types"}) {
    SCOPED_TRACE(name);
    const std::string xml = sample(std::string(name) + ".xml");
    ParseRun run = parseFile(std::string(name) + ".xml", xml);
    EXPECT_EQ(run.thrown, "none") << run.message;
    EXPECT_EQ(run.result, 1);
    // The driver sets the message only on failure, so a successful parse must leave it empty.
    EXPECT_EQ(run.message, "");
    EXPECT_EQ(run.model, sample(std::string(name) + ".model"));
    EXPECT_TRUE(xmllintAccepts(xml));
  }
}

// Holds xmllint, the reader component and the driver to the same table of small edits to valid
// samples, so that a difference between the two validators shows up by case name.
TEST_F(SchemaParserTest, TheSchemaJudgesAsXmllintDoes) {
  const std::string base = sample("main_table.xml");
  const std::string variants = sample("variant_records.xml");
  const struct {
    const char* what;
    std::string xml;
    bool valid;  // by the schema
    // Rows with three values take the schema's verdict for the driver too. Only "OCCURSTABLE with
    // MAPPINGINDEX" gives a fourth: the schema accepts it, but the handler's own rules refuse it,
    // so it is true and then false.
    bool parsed = valid;  // by the driver (the handler's rules still apply)
  } cases[] = {
      {"the sample", base, true},
      {"unknown element", replaced(base, "<FIELDS>", "<FIELDS><COMMENT/>"), false},
      {"second MAINTABLE", replaced(base, "</MAINTABLE>", "</MAINTABLE><MAINTABLE/>"), false},
      {"MAINTABLE and VARIANTRECORDTABLES", replaced(base, "</MAINTABLE>", "</MAINTABLE><VARIANTRECORDTABLES/>"),
       false},
      {"no TAVRIN", replaced(base, "<TAVRIN FILENAME=\"CUST.DAT\"/>", ""), false},
      {"FIELD without NAME", replaced(base, "NAME=\"CUST_ID\" ", ""), false},
      {"VARIANTTABLE without TABLEFILTER", replaced(variants, " TABLEFILTER=\"REC_TYPE = 'H'\"", ""), false},
      {"VARIANTTABLE not first", replaced(variants, "<VARIANTTABLE NAME=\"HOME_POLICY\" TABLEFILTER=\"REC_TYPE = 'H'\"/>\n      <FIELDS>",
                                          "<FIELDS>"),
       false},
      {"OCCURSTABLE without MAPPINGINDEX",
       replaced(base, "</MAINTABLE>", "<OCCURSTABLES><OCCURSTABLE NAME=\"L\"/></OCCURSTABLES></MAINTABLE>"), false},
      {"OCCURSTABLE with MAPPINGINDEX",
       replaced(base, "</MAINTABLE>", "<OCCURSTABLES><OCCURSTABLE NAME=\"L\" MAPPINGINDEX=\"K\"/></OCCURSTABLES></MAINTABLE>"),
       true, false},
      {"TavrinType in lower case", replaced(base, "INTEGER(4)", "integer(4)"), false},
      {"Offset +5", replaced(base, "Offset=\"4\"", "Offset=\"+5\""), false},
      {"Offset -5", replaced(base, "Offset=\"4\"", "Offset=\"-5\""), true},
      {"an unknown attribute", replaced(base, "<TABLE NAME", "<TABLE COMMENT=\"x\" NAME"), true},
      {"another root", "<?xml version=\"1.0\"?><TAVRIN FILENAME=\"X\"/>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(xmllintAccepts(c.xml), c.valid);
    EXPECT_EQ(xercesAccepts(c.xml), c.valid);
    ParseRun run = parseFile("probe.xml", c.xml);
    if (c.parsed) {
      EXPECT_EQ(run.result, 1) << run.message;
    } else {
      EXPECT_EQ(run.thrown, "Sax");
      EXPECT_NE(run.message, "");
    }
  }
}

TEST_F(SchemaParserTest, ARefusedDescriptionNamesXercesLineAndColumn) {
  // Line 9 of the sample holds the first FIELD.
  const std::string xml = replaced(sample("main_table.xml"), "Offset=\"0\"", "Offset=\"+5\"");
  ParseRun run = parseFile("refused.xml", xml);
  EXPECT_EQ(run.thrown, "Sax");
  const std::string prefix = "CB099 : There is a problem with XML file -Error at line9, char :";
  // Fatal on purpose: with a message shorter than the prefix, the compare at position `at` below
  // would throw std::out_of_range.
  ASSERT_EQ(run.message.rfind(prefix, 0), 0u) << run.message;
  size_t at = prefix.size();
  while (at < run.message.size() && std::isdigit(static_cast<unsigned char>(run.message[at]))) ++at;
  // At least one digit must follow the prefix. The column itself is not pinned, only that a number
  // stands there.
  EXPECT_GT(at, prefix.size()) << run.message;
  // 11 is the length of ". Message :", which must follow the last digit directly.
  EXPECT_EQ(run.message.compare(at, 11, ". Message :"), 0) << run.message;
  EXPECT_TRUE(run.message.ends_with(".\n")) << run.message;
  // This message brings its own line end, so none is added to the searched text, unlike in the
  // CB109 cases.
  EXPECT_EQ(occurrences(log(), " | " + run.message), 1);
}

TEST_F(SchemaParserTest, UTF16AndWindows1252GiveTheSameModel) {
  // The filter gets one character outside ASCII, because plain ASCII has the same bytes in UTF-8
  // and windows-1252 and would not show a wrong decoding. U+00E9 is C3 A9 in UTF-8, E9 in
  // windows-1252 and E9 00 in little-endian UTF-16.
  const std::string utf8Text = replaced(sample("variant_records.xml"), "REC_TYPE = 'H'", "REC_TYPE = '\xC3\xA9'");
  std::string cp1252 = replaced(utf8Text, "encoding=\"UTF-8\"", "encoding=\"windows-1252\"");
  cp1252 = replaced(cp1252, "\xC3\xA9", "\xE9");
  std::u16string wide;
  {
    const std::string declared = replaced(utf8Text, "encoding=\"UTF-8\"", "encoding=\"UTF-16\"");
    vq::String text(declared.data(), static_cast<int32_t>(declared.size()), u"UTF-8");
    wide.assign(text.getData(), static_cast<size_t>(text.getLength()));
  }
  // The byte-order mark of little-endian UTF-16; the loop below therefore writes the low byte of
  // each unit first.
  std::string utf16("\xFF\xFE", 2);
  for (char16_t c : wide) {
    utf16.push_back(static_cast<char>(c & 0xFF));
    utf16.push_back(static_cast<char>(c >> 8));
  }
  ParseRun fromUtf8 = parseFile("v8.xml", utf8Text);
  ParseRun fromCp1252 = parseFile("v1252.xml", cp1252);
  ParseRun fromUtf16 = parseFile("v16.xml", utf16);
  ASSERT_EQ(fromUtf8.result, 1) << fromUtf8.message;
  // Checks the character itself, since three models that were wrong in the same way would still
  // compare equal.
  EXPECT_NE(fromUtf8.model.find("variant filter=\"REC_TYPE = '\xC3\xA9'\""), std::string::npos) << fromUtf8.model;
  EXPECT_EQ(fromCp1252.model, fromUtf8.model) << fromCp1252.message;
  EXPECT_EQ(fromUtf16.model, fromUtf8.model) << fromUtf16.message;
}

// A stream whose every read fails, as a disk read may.
class FailingStream : public vq::io::InputStream {
 public:
  using InputStream::read;
  // The exception leaves readAll and is caught in readDescription, which replaces it with the
  // CB109 text and a SaxException.
  int32_t read(signed char*, int32_t) override { throw vq::ResultException(static_cast<HRESULT>(0x8007001E)); }
};

TEST_F(SchemaParserTest, ADescriptionThatCannotBeReadGivesCB109WithThePath) {
  // A directory under a description's name, so that the path exists but holds no file to read.
  std::filesystem::create_directories(m_root.dataFolder() + "/folder.xml");
  const struct {
    const char16_t* path;
    std::string message;
  } cases[] = {
      {u"C:\\KORDB\\DATA\\missing.xml", "CB109: Could not read data from XML file C:\\KORDB\\DATA\\missing.xml"},
      {u"C:\\KORDB\\DATA\\folder.xml", "CB109: Could not read data from XML file C:\\KORDB\\DATA\\folder.xml"},
      // The process's own memory file refuses a read at offset 0, whoever reads it.
      {u"Z:\\proc\\self\\mem", "CB109: Could not read data from XML file Z:\\proc\\self\\mem"},
      // A device is no description: refused before a byte is read.
      {u"Z:\\dev\\zero", "CB109: Could not read data from XML file Z:\\dev\\zero"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ParseRun run = parseWith(vq::String(c.path));
    EXPECT_EQ(run.thrown, "Sax");
    EXPECT_EQ(run.message, c.message);
    // Exactly one log line: readDescription logs the text, and parse does not log again because it
    // finds the message already set. Each row has its own path, so the count cannot pick up
    // another row's line.
    EXPECT_EQ(occurrences(log(), " | " + c.message + "\n"), 1);
  }
  vq::Reference<FailingStream> failing(new FailingStream);
  // With a stream given, the path is not opened and serves only to name the description in the
  // message.
  ParseRun run = parseWith(vq::String(u"C:\\KORDB\\DATA\\unreadable.xml"), failing.get());
  EXPECT_EQ(run.message, "CB109: Could not read data from XML file C:\\KORDB\\DATA\\unreadable.xml");
}

// A stream without end stands for a description larger than any the executor runs:
// the read stops past 64 MiB with the file error.
class EndlessStream : public vq::io::InputStream {
 public:
  using InputStream::read;
  // Fills the whole request and never reports an end, so only the reader's own limit can stop the
  // loop.
  int32_t read(signed char* buffer, int32_t count) override {
    std::memset(buffer, ' ', static_cast<size_t>(count));
    read_ += count;
    return count;
  }
  int64_t read_ = 0;
};

TEST_F(SchemaParserTest, ADescriptionOver64MiBGivesCB109) {
  vq::Reference<EndlessStream> endless(new EndlessStream);
  ParseRun run = parseWith(vq::String(u"C:\\KORDB\\DATA\\huge.xml"), endless.get());
  EXPECT_EQ(run.thrown, "Sax");
  EXPECT_EQ(run.message, "CB109: Could not read data from XML file C:\\KORDB\\DATA\\huge.xml");
  // The limit is 67,108,864 bytes and may be reached but not passed. In pieces of 65,536 bytes,
  // 1,024 reads reach it exactly and the next one ends the run at 67,174,400, well within the 1
  // MiB of slack allowed below.
  EXPECT_GT(endless->read_, 64 << 20);
  EXPECT_LT(endless->read_, (64 << 20) + (1 << 20)) << "the read stops at the limit";
}

// An empty file is read without error, so the complaint comes from the reader as CB099 and not
// from the file step as CB109.
TEST_F(SchemaParserTest, AnEmptyFileIsAReaderError) {
  ParseRun run = parseFile("empty.xml", "");
  EXPECT_EQ(run.thrown, "Sax");
  EXPECT_EQ(run.message.rfind("CB099 : There is a problem with XML file -Error at line", 0), 0u) << run.message;
}

TEST_F(SchemaParserTest, HostileInputEndsWithAMessageAndLeaksNothing) {
  const std::string secretFile = m_root.dataFolder() + "/secret.txt";
  std::ofstream(secretFile) << kSecret;
  const std::string head = "<?xml version=\"1.0\"?>\n";
  const std::string laughs = copybook::testing::entityExpansionDescription();
  const std::string nested = copybook::testing::deeplyNestedDescription();
  const std::string longName(1 << 20, 'N');
  const std::string base = sample("main_table.xml");
  const struct {
    const char* what;
    std::string xml;
    std::string messageStart;
    // An empty end matches any message. Only the long-name case sets it, to require that the
    // message carries the name of 1,048,576 characters uncut.
    std::string messageEnd;
  } cases[] = {
      {"malformed", head + "<SCHEMAEXEC><TAVRIN FILENAME=\"X\"></SCHEMAEXEC>", "CB099 : ", ""},
      {"external entity",
       head + "<!DOCTYPE SCHEMAEXEC [<!ENTITY s SYSTEM \"file://" + secretFile +
           "\">]><SCHEMAEXEC><TAVRIN FILENAME=\"&s;\"/></SCHEMAEXEC>",
       "CB099 : ", ""},
      {"billion laughs", laughs, "CB099 : ", ""},
      {"100,000 nested elements", nested, "CB099 : ", ""},
      {"a name of 1 MiB", replaced(base, "NAME=\"CUST_ID\"", "NAME=\"" + longName + "\""),
       "CB014 : Identifier length cannot exceed 20 characters. : ", longName},
      {"an offset beyond 32 bits", replaced(base, "Offset=\"4\"", "Offset=\"99999999999\""), "CB001 : Unknown error.",
       ""},
      {"a precision beyond 32 bits", replaced(base, "Precision=\"30\"", "Precision=\"-2147483649\""),
       "CB001 : Unknown error.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ParseRun run = parseFile("hostile.xml", c.xml);
    EXPECT_EQ(run.thrown, "Sax");
    // Prints only the first 200 characters on failure, because one of these messages is over 1 MiB
    // long.
    EXPECT_EQ(run.message.rfind(c.messageStart, 0), 0u) << run.message.substr(0, 200);
    EXPECT_TRUE(run.message.ends_with(c.messageEnd));
    // Checked for every case, although only the external entity points at the file. The log is
    // searched as well, since messages are written there too.
    EXPECT_EQ(run.message.find(kSecret), std::string::npos);
    EXPECT_EQ(log().find(kSecret), std::string::npos);
  }
}

class NoInstallDataTest : public ParseFixture {
 protected:
  NoInstallDataTest() : ParseFixture({.installData = false, .messageBundle = true, .saxReader = true}, false) {}
};

// The location is the install data followed directly by the relative part. With no install data
// nothing stands before it, and no separator is added.
TEST_F(NoInstallDataTest, TheSchemaLocationIsRelative) {
  EXPECT_EQ(utf8(CSchemaParser::schemaLocation()), "schemas\\copybookexec.xsd");
}

class NoSchemaTest : public ParseFixture {
 protected:
  NoSchemaTest() : ParseFixture({}, false) {}
};

// Parses a sample that succeeds when the schema is in place, so the refusal comes from the set-up
// and not from the description.
TEST_F(NoSchemaTest, AMissingSchemaIsAReaderErrorNamingIt) {
  ParseRun run = parseBytes(sample("main_table.xml"));
  EXPECT_EQ(run.thrown, "Sax");
  // The prefix stops before any line number, so the test does not depend on a position being
  // reported for the missing schema.
  EXPECT_EQ(run.message.rfind("CB099 : There is a problem with XML file -", 0), 0u) << run.message;
  EXPECT_NE(run.message.find("copybookexec.xsd"), std::string::npos) << run.message;
}

}  // namespace
}  // namespace copybook::testing
