// The reader component's lockdown over the SAX layer: outside entities, outside and
// internal document-type subsets, entity expansion, schema hints (a file and a
// network address that a listener of the test watches), a namespaced root and a
// missing schema. Each document is refused with an error report, no entity is
// expanded, and the secret file's text reaches no event, error or exception text.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "classlib/testing/library_environment.h"
#include "copybook/testing/executor_root.h"
#include "copybook/testing/recording_handler.h"
#include "platform/saxreader/ivq_sax.h"

namespace copybook::testing {
namespace {

// Registered during static initialisation, before the tests run; GoogleTest owns and deletes the
// environment.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// The marker placed in both bait files. It is plain ASCII, so it passes through narrow unchanged
// and a simple search finds it in the collected output.
constexpr char kSecret[] = "SECRET-7f3a9c-DO-NOT-LEAK";

// Declares TABLE with a required NAME and no child elements. The schema hint cases rely on this:
// their X child is invalid here and would be accepted only if the hinted schema were used.
constexpr char kSchema[] = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="TABLE">
    <xs:complexType>
      <xs:attribute name="NAME" type="xs:string" use="required"/>
    </xs:complexType>
  </xs:element>
</xs:schema>
)";

// Admits any element with any content and attributes.
constexpr char kPermissiveSchema[] = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="TABLE"><xs:complexType><xs:sequence>
    <xs:any processContents="skip" minOccurs="0" maxOccurs="unbounded"/>
  </xs:sequence><xs:anyAttribute processContents="skip"/></xs:complexType></xs:element>
</xs:schema>
)";

// A TCP listener on 127.0.0.1 that counts the connections made to it.
class Listener {
 public:
  // Binds with port 0, so the system picks a free port and parallel runs do not collide.
  // getsockname then reads back the chosen port, which the test puts into its URLs.
  Listener() {
    // Non-blocking, so that accepting from an empty queue fails at once and does not hang the
    // test.
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(m_socket, 8), 0);
    // Has to hold the buffer size before the call, which reads it as well as writing it.
    socklen_t length = sizeof address;
    getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
  }
  ~Listener() { close(m_socket); }
  int port() const { return m_port; }
  // Connections waiting to be accepted (a reader's fetch would have connected by now).
  int connections() {
    int count = 0;
    // The system completes connections while they wait in the queue, so they can be counted after
    // the parses. Each one is accepted and closed, which empties the queue; a second call counts
    // only newer connections.
    for (int s; (s = accept4(m_socket, nullptr, nullptr, SOCK_NONBLOCK)) >= 0; ++count) close(s);
    return count;
  }

 private:
  int m_socket = -1;
  int m_port = 0;
};

// Turns each unit outside ASCII into a question mark, so a surrogate pair gives two. Good enough
// for searching ASCII markers and for failure messages.
std::string narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

struct HostileCase {
  const char* name;
  std::string document;
  const char16_t* schema;  // the location property
};

class HostileInputTest : public ::testing::Test {
 protected:
  // Puts the bait in place before each test: a text file, a DTD whose entity carries the marker,
  // and a permissive schema. Each stream is a temporary that closes at the end of its statement,
  // so the files are complete before a parse starts.
  void SetUp() override {
    const std::string drive = m_root.root().drive_c();
    std::ofstream(drive + "/secret.txt") << kSecret;
    std::ofstream(drive + "/secret.dtd") << "<!ENTITY leak \"" << kSecret << "\">";
    std::ofstream(drive + "/anything.xsd") << kPermissiveSchema;
    std::ofstream(m_root.schemasFolder() + "/copybookexec.xsd") << kSchema;
    m_fileUrl = "file://" + drive;
  }

  ExecutorRoot m_root{{.installData = true, .messageBundle = false, .saxReader = true}};
  std::string m_fileUrl;
  Listener m_listener;
};

TEST_F(HostileInputTest, EveryHostileDocumentIsRefusedAndLeaksNothing) {
  const char16_t* schema = u"C:\\KORDB\\DATA\\schemas\\copybookexec.xsd";
  // Each entity repeats the one before it ten times, so e would expand to 10 x 10 x 10 x 10 =
  // 10,000 copies of a from a few short declarations.
  const std::string lol = "<!ENTITY a \"lollollollollollollollollollol\">"
                          "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                          "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">";
  // Built at run time because the listener's port differs from run to run.
  const std::string http = "http://127.0.0.1:" + std::to_string(m_listener.port());
  const std::string xsi = "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
  // The schema has no target namespace, so it declares TABLE only without one; that is why both
  // namespaced roots must fail. The file hint case points at a schema that would admit the
  // document, so its refusal shows that the hint did not replace the configured schema.
  const HostileCase cases[] = {
      {"external entity (file URL)",
       "<!DOCTYPE TABLE [<!ENTITY s SYSTEM \"" + m_fileUrl + "/secret.txt\">]><TABLE NAME=\"&s;\"/>", schema},
      {"external entity (Windows path)", "<!DOCTYPE TABLE [<!ENTITY s SYSTEM \"C:\\secret.txt\">]><TABLE>&s;</TABLE>",
       schema},
      {"external DTD", "<!DOCTYPE TABLE SYSTEM \"" + m_fileUrl + "/secret.dtd\"><TABLE NAME=\"&leak;\"/>", schema},
      {"external DTD by public id",
       "<!DOCTYPE TABLE PUBLIC \"-//X//Y\" \"" + m_fileUrl + "/secret.dtd\"><TABLE NAME=\"x\"/>", schema},
      {"billion laughs", "<!DOCTYPE TABLE [" + lol + "]><TABLE NAME=\"&e;\"/>", schema},
      {"parameter entities",
       "<!DOCTYPE TABLE [<!ENTITY % p SYSTEM \"" + m_fileUrl + "/secret.dtd\"> %p;]><TABLE NAME=\"&leak;\"/>", schema},
      {"file schema hint admitting anything",
       "<TABLE " + xsi + " xsi:noNamespaceSchemaLocation=\"" + m_fileUrl + "/anything.xsd\" NAME=\"T\"><X/></TABLE>",
       schema},
      {"network schema hint",
       "<TABLE " + xsi + " xsi:noNamespaceSchemaLocation=\"" + http + "/x.xsd\" NAME=\"T\"><X/></TABLE>", schema},
      {"network namespace schema hint",
       "<TABLE " + xsi + " xsi:schemaLocation=\"urn:x " + http + "/y.xsd\" NAME=\"T\"><X/></TABLE>", schema},
      {"namespaced root", "<t:TABLE xmlns:t=\"urn:velqor:test\" NAME=\"T\"/>", schema},
      {"namespaced root with a default namespace", "<TABLE xmlns=\"urn:velqor:test\" NAME=\"T\"/>", schema},
      {"missing schema", "<TABLE NAME=\"T\"/>", u"C:\\KORDB\\DATA\\schemas\\missing.xsd"},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new reader for each document, with features and schema location set before the parse, so
    // no case depends on an earlier one.
    vq::Reference<vq::xml::sax::PcomReader> reader = vq::xml::sax::PcomReader::create();
    reader->setFeature(vq::String(kSaxFeatureNamespaces), true);
    reader->setFeature(vq::String(kSaxFeatureNamespacePrefixes), false);
    reader->setFeature(vq::String(kSaxFeatureValidation), true);
    reader->setFeature(vq::String(kSaxFeatureDynamicValidation), true);
    reader->setFeature(vq::String(kSaxFeatureSchemaValidation), true);
    vq::Reference<vq::String> location(new vq::String(c.schema));
    reader->setProperty(vq::String(kSaxPropertyNoNamespaceSchemaLocation), location.get());

    ParseOutcome outcome = parseThrough(*reader, c.document);
    EXPECT_TRUE(outcome.wasSaxException);
    EXPECT_FALSE(outcome.errors.empty());
    // Gathers the exception text, the events and the errors in one string, since a leak through
    // any of the three counts.
    std::string everything = narrow(outcome.description);
    for (const std::u16string& line : outcome.events) everything += narrow(line) + "\n";
    for (const std::u16string& line : outcome.errors) everything += narrow(line) + "\n";
    EXPECT_EQ(everything.find(kSecret), std::string::npos) << everything;
    // Two repeats are enough to show that an entity was expanded even in part.
    EXPECT_EQ(everything.find("lollol"), std::string::npos) << everything;
    if (std::u16string_view(c.schema).ends_with(u"missing.xsd")) {
      // The parse must stop before the first element: one fatal error that names the missing file,
      // and no events. Validation must not be skipped because its schema cannot be found.
      ASSERT_EQ(outcome.errors.size(), 1u);
      EXPECT_TRUE(outcome.errors[0].starts_with(u"fatal "));
      EXPECT_NE(outcome.errors[0].find(u"C:\\KORDB\\DATA\\schemas\\missing.xsd"), std::u16string::npos);
      EXPECT_TRUE(outcome.events.empty());
    }
  }
  // Checked after the loop, so it covers every case; a fetch by either network hint would have
  // left a connection in the queue.
  EXPECT_EQ(m_listener.connections(), 0);
}

// The counterpart to the refusals above: a document type with no subset and no outside identifier
// is accepted, and the declaration itself leaves no event. The reader runs with its default
// features here.
TEST_F(HostileInputTest, BareDocumentTypeDeclaresNothingAndPasses) {
  vq::Reference<vq::xml::sax::PcomReader> reader = vq::xml::sax::PcomReader::create();
  ParseOutcome outcome = parseThrough(*reader, "<!DOCTYPE TABLE><TABLE NAME=\"T\"/>");
  EXPECT_FALSE(outcome.threw);
  EXPECT_EQ(outcome.events, (std::vector<std::u16string>{u"start TABLE NAME=T", u"end TABLE"}));
}

// Nesting is bounded: 4,096 levels pass, the next level is a fatal error naming the
// depth, and 400,000 unclosed start tags are refused at that level (before, the time
// grew faster than the square of the depth).
TEST_F(HostileInputTest, ElementsNestAtMost4096Deep) {
  // Without closing tags the document is not well formed, but the depth limit must be what ends
  // the parse, long before the end of the input.
  auto nested = [](size_t depth, bool closed) {
    std::string document;
    for (size_t i = 0; i < depth; ++i) document += "<a>";
    if (closed)
      for (size_t i = 0; i < depth; ++i) document += "</a>";
    return document;
  };
  const struct {
    const char* name;
    size_t depth;
    bool closed;
    bool refused;
  } cases[] = {
      {"4,096 levels", 4096, true, false},
      {"4,097 levels", 4097, true, true},
      {"400,000 unclosed levels", 400000, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vq::Reference<vq::xml::sax::PcomReader> reader = vq::xml::sax::PcomReader::create();
    ParseOutcome outcome = parseThrough(*reader, nested(c.depth, c.closed));
    EXPECT_EQ(outcome.threw, c.refused);
    if (!c.refused) {
      EXPECT_TRUE(outcome.errors.empty());
      // One start and one end event for each level, so 4,096 levels give 8,192.
      EXPECT_EQ(outcome.events.size(), 2 * c.depth);
      continue;
    }
    // Guards the index below and shows that the refusal is reported once, not once for each
    // remaining level.
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_TRUE(outcome.errors[0].starts_with(u"fatal ")) << narrow(outcome.errors[0]);
    // The depth named is the first one refused, also for the 400,000 levels, which shows that the
    // reader did not go deeper before giving up.
    EXPECT_NE(outcome.errors[0].find(u"depth 4097"), std::u16string::npos) << narrow(outcome.errors[0]);
    // The start tag of level 4,097 is refused before it reaches the handler, and no end tag has
    // been read by then, so the events are the 4,096 accepted start tags alone.
    EXPECT_EQ(outcome.events.size(), 4096u) << "the start tags up to the limit";
  }
}

}  // namespace
}  // namespace copybook::testing
