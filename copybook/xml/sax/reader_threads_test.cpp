// Separate readers parse on separate threads at once: each reader object owns its own
// Xerces reader, and Xerces is initialised once for the process.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "classlib/testing/library_environment.h"
#include "copybook/testing/executor_root.h"
#include "copybook/testing/recording_handler.h"
#include "platform/saxreader/ivq_sax.h"

namespace copybook::testing {
namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

constexpr char kSchema[] = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="TABLE"><xs:complexType><xs:sequence>
    <xs:element name="FIELD" maxOccurs="unbounded"><xs:complexType>
      <xs:attribute name="NAME" type="xs:string" use="required"/>
    </xs:complexType></xs:element>
  </xs:sequence></xs:complexType></xs:element>
</xs:schema>
)";

// Runs 4 threads with 10 parses each and counts the parses that gave exactly the expected events.
TEST(ReaderThreads, SeparateReadersParseAtOnce) {
  ExecutorRoot root({.installData = true, .messageBundle = false, .saxReader = true});
  std::ofstream(root.schemasFolder() + "/threads.xsd") << kSchema;
  constexpr int kThreads = 4;
  constexpr int kParses = 10;
  // Each thread writes only its own element and the vector is never resized, so no lock is needed.
  // The counts are read after the joins.
  std::vector<int> good(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The loop variable is captured by value because it changes while the threads run.
    threads.emplace_back([t, &good] {
      std::string document = "<TABLE>";
      // Names carry the thread number, such as "T2F199", so an event that strayed from another
      // thread's document would show.
      for (int i = 0; i < 200; ++i) document += "<FIELD NAME=\"T" + std::to_string(t) + "F" + std::to_string(i) + "\"/>";
      document += "</TABLE>";
      for (int n = 0; n < kParses; ++n) {
        vq::Reference<vq::xml::sax::PcomReader> reader = vq::xml::sax::PcomReader::create();
        reader->setFeature(vq::String(kSaxFeatureValidation), true);
        reader->setFeature(vq::String(kSaxFeatureSchemaValidation), true);
        vq::Reference<vq::String> location(new vq::String(u"C:\\KORDB\\DATA\\schemas\\threads.xsd"));
        reader->setProperty(vq::String(kSaxPropertyNoNamespaceSchemaLocation), location.get());
        ParseOutcome outcome = parseThrough(*reader, document);
        // The thread number is written as one digit, so kThreads must not go above 10.
        const std::u16string last = u"start FIELD NAME=T" + std::u16string(1, static_cast<char16_t>(u'0' + t)) + u"F199";
        // TABLE gives 2 events and 200 fields give 400, so 402 in all. Field i starts at index 1 +
        // 2 * i, which puts field 199 at 399. The size is tested before the index is used.
        if (!outcome.threw && outcome.events.size() == 402 && outcome.events[399] == last) ++good[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[t], kParses) << "thread " << t;
}

}  // namespace
}  // namespace copybook::testing
