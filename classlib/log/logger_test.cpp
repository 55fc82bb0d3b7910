// Loggers, the processor list, the writer base and the synchronised logger, on one
// thread: which fields an entry carries, with which types and values, where entries
// go, what the writers write, and how failures pass.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "classlib/integer32.h"
#include "classlib/io/byte_array_output_stream.h"
#include "classlib/io/output_stream_writer.h"
#include "classlib/io/writer.h"
#include "classlib/log/abstract_log_writer.h"
#include "classlib/log/log_entry.h"
#include "classlib/log/logger.h"
#include "classlib/log/multi_processor.h"
#include "classlib/log/sync_logger.h"
#include "classlib/log/testing/line_log_writer.h"
#include "classlib/log/testing/recording_processor.h"
#include "classlib/log/time_stamp.h"
#include "classlib/reference.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "classlib/testing/library_environment.h"
#include "classlib/testing/string_text.h"
#include "classlib/uinteger32.h"
#include "core/vq_time.h"

namespace vq::log {
namespace {

using testing::LineLogWriter;
using testing::RecordingProcessor;

// Held in a constant so that the registration runs during static initialisation, ahead of the
// first test.
const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using vq::testing::text;

// Only ResultException carries the code wanted here; 0 means that nothing was thrown.
HRESULT resultThrownBy(const auto& call) {
  try {
    call();
  } catch (const ResultException& e) {
    return e.getResult();
  }
  return 0;
}

// Uses EXPECT because googletest's fatal assertions need a function returning void. With a field
// of another type the test is marked failed and the caller gets a null reference. The returned
// reference holds its own count, so the object outlives the local `value`.
template <class T>
Reference<T> field(const Reference<ILogEntry>& entry, const char16_t* name) {
  Reference<Object> value = entry->getField(String(name));
  auto* typed = dynamic_cast<T*>(value.get());
  EXPECT_NE(typed, nullptr) << "field of another type";
  return Reference<T>(typed);
}

// The names come out of a hash map in no promised order; sorting lets tests compare them with a
// fixed list.
std::vector<std::u16string> sortedNames(const Reference<ILogEntry>& entry) {
  std::vector<std::u16string> names;
  Reference<collections::Set<String>> set = entry->getFieldNames();
  for (auto walk = set->createConstIterator(); walk.hasNext();) names.push_back(text(*walk.next()));
  std::sort(names.begin(), names.end());
  return names;
}

// A logger with a recording processor.
struct Recorded {
  // The members declared below are initialised before this body runs, so both objects already
  // exist here.
  Recorded() { logger->setProcessor(processor.get()); }
  Reference<Logger> logger = Logger::create(String(u"vq.test"));
  Reference<RecordingProcessor> processor{new RecordingProcessor()};
};

TEST(Logger, WithTheDefaultSwitchesAnEntryCarriesExactlyNameLevelAndText) {
  Recorded r;
  r.logger->log(20, String(u"disk full"));
  ASSERT_EQ(r.processor->entries.size(), 1u);
  const Reference<ILogEntry>& entry = r.processor->entries[0];
  // Comparing the whole list also shows that the fields switched off by default are absent, not
  // merely empty.
  EXPECT_EQ(sortedNames(entry), (std::vector<std::u16string>{u"level", u"name", u"text"}));
  EXPECT_EQ(field<Integer32>(entry, u"level")->longValue(), 20);
  EXPECT_EQ(text(*field<String>(entry, u"text")), u"disk full");
  EXPECT_EQ(text(*field<String>(entry, u"name")), u"vq.test");
}

TEST(Logger, EverySwitchOnGivesTheSixFieldsWithTheirTypes) {
  Recorded r;
  // The other three fields are on by default, so these switches complete the six.
  for (const char16_t* name : {u"sequence", u"thread", u"timestamp"}) r.logger->setFieldEnabled(String(name), true);
  // Two clock readings bracket the call. The entry's stamp must lie between them, which checks the
  // time without knowing it exactly.
  VQTimeRecord before{}, after{};
  ASSERT_EQ(VQTimeGetLocal(&before), 0);
  r.logger->log(String(u"plain"));
  ASSERT_EQ(VQTimeGetLocal(&after), 0);
  ASSERT_EQ(r.processor->entries.size(), 1u);
  const Reference<ILogEntry>& entry = r.processor->entries[0];
  EXPECT_EQ(sortedNames(entry),
            (std::vector<std::u16string>{u"level", u"name", u"sequence", u"text", u"thread", u"timestamp"}));
  EXPECT_EQ(field<Integer32>(entry, u"level")->longValue(), 0) << "log(text) is the default level";
  EXPECT_EQ(field<Integer32>(entry, u"sequence")->longValue(), 0);
  EXPECT_EQ(field<UInteger32>(entry, u"thread")->longValue(), gettid());
  // The three times are compared as decimal text, with both ends allowed to be equal because the
  // clock may not advance between readings.
  std::u16string stamp = text(field<TimeStamp>(entry, u"timestamp")->toDecimalString());
  EXPECT_LE(text(TimeStamp(before).toDecimalString()), stamp) << "the local time";
  EXPECT_LE(stamp, text(TimeStamp(after).toDecimalString()));
}

TEST(Logger, FieldNamesAreMatchedIgnoringCaseAndUnknownNamesChangeNothing) {
  struct Case {
    const char16_t* name;
    bool on;
    std::vector<std::u16string> fields;
  };
  // The first three cases hit a real field, two of them in another letter case. The last three
  // must leave the default fields alone: a longer name, a name with a trailing space and an empty
  // one show that the whole name has to match.
  const Case cases[] = {
      {u"TIMESTAMP", true, {u"level", u"name", u"text", u"timestamp"}},
      {u"Text", false, {u"level", u"name"}},
      {u"name", false, {u"level", u"text"}},
      {u"levelName", true, {u"level", u"name", u"text"}},
      {u"level ", false, {u"level", u"name", u"text"}},
      {u"", true, {u"level", u"name", u"text"}},
  };
  for (const Case& c : cases) {
    // The pointer difference is the index of the case, which googletest prints with a failure.
    SCOPED_TRACE(&c - cases);
    // A new logger for each case, so that switches from earlier cases do not carry over.
    Recorded r;
    r.logger->setFieldEnabled(String(c.name), c.on);
    r.logger->log(1, String(u"x"));
    ASSERT_EQ(r.processor->entries.size(), 1u);
    EXPECT_EQ(sortedNames(r.processor->entries[0]), c.fields);
  }
}

TEST(Logger, SequenceStartsAtZeroAndADisabledLoggerNeitherLogsNorCounts) {
  Recorded r;
  r.logger->setFieldEnabled(String(u"sequence"), true);
  r.logger->setEnabled(false);
  r.logger->log(0, String(u"dropped"));
  EXPECT_TRUE(r.processor->entries.empty());
  r.logger->setEnabled(true);
  r.logger->log(0, String(u"first"));
  r.logger->log(0, String(u"second"));
  ASSERT_EQ(r.processor->entries.size(), 2u);
  // The dropped call took no number: the first entry after enabling still gets 0.
  EXPECT_EQ(field<Integer32>(r.processor->entries[0], u"sequence")->longValue(), 0);
  EXPECT_EQ(field<Integer32>(r.processor->entries[1], u"sequence")->longValue(), 1);
}

TEST(Logger, TheCounterAdvancesAlsoWhileSequenceIsOff) {
  Recorded r;
  // This call uses up number 0 although its entry has no "sequence" field, so the next one carries
  // 1.
  r.logger->log(0, String(u"uncounted field"));
  r.logger->setFieldEnabled(String(u"sequence"), true);
  r.logger->log(0, String(u"counted"));
  EXPECT_EQ(field<Integer32>(r.processor->entries.back(), u"sequence")->longValue(), 1);
}

TEST(Logger, OnlyTheProcessorSetLastGetsEntries) {
  Reference<Logger> logger = Logger::create(String(u"vq.test"));
  // A new logger starts with an empty processor list, so this call completes and its entry is
  // simply released.
  logger->log(0, String(u"vanishes before any processor"));
  Reference<RecordingProcessor> first(new RecordingProcessor()), second(new RecordingProcessor());
  logger->setProcessor(first.get());
  // Replaces the list that holds `first`; nothing is added to the existing one.
  logger->setProcessor(second.get());
  logger->log(0, String(u"x"));
  EXPECT_TRUE(first->entries.empty());
  EXPECT_EQ(second->entries.size(), 1u);
  EXPECT_EQ(first->getRefCount(), 1) << "the replaced list released it";
  // Null leaves an empty list in place, so logging still works but reaches no processor.
  logger->setProcessor(nullptr);
  logger->log(0, String(u"nowhere"));
  EXPECT_EQ(second->entries.size(), 1u);
}

// Adds the field "levelName" from the level, as products do.
class NamingLogger : public Logger {
 public:
  NamingLogger() : Logger(String(u"vq.naming")) {}
  void prepareEntry(ILogEntry* entry) override {
    // The "level" field can be switched off, and getField would then throw out of the log call.
    if (!entry->hasField(String(u"level"))) return;
    int64_t level = dynamic_cast<Number*>(entry->getField(String(u"level")).get())->longValue();
    // Level 20 becomes "ERR" and any other level "INFO". The entry takes its own reference, so the
    // temporary one may end with this statement.
    entry->setField(String(u"levelName"), Reference<String>(new String(level == 20 ? u"ERR" : u"INFO")).get());
  }
};

TEST(Logger, PrepareEntrySeesTheFieldsAndAddsItsOwnBeforeProcessing) {
  Reference<NamingLogger> logger(new NamingLogger());
  Reference<RecordingProcessor> processor(new RecordingProcessor());
  logger->setProcessor(processor.get());
  logger->log(20, String(u"x"));
  ASSERT_EQ(processor->entries.size(), 1u);
  // The processor saw the added field, so prepareEntry ran before the entry was handed on.
  EXPECT_EQ(text(*field<String>(processor->entries[0], u"levelName")), u"ERR");
}

TEST(Logger, AProcessorFailurePassesOutAfterTheCounterAdvanced) {
  Recorded r;
  r.logger->setFieldEnabled(String(u"sequence"), true);
  r.processor->fail = true;
  // The counter moves before the processors run, so this failed call has already used number 0.
  EXPECT_THROW(r.logger->log(0, String(u"x")), Exception);
  r.processor->fail = false;
  r.logger->log(0, String(u"y"));
  // The first entry recorded carries 1: the failed call kept its number but left no entry behind.
  EXPECT_EQ(field<Integer32>(r.processor->entries.at(0), u"sequence")->longValue(), 1);
}

TEST(MultiProcessor, HandsEachEntryToEveryProcessorInInsertionOrder) {
  // Declared before the processors because they hold a reference to it and must not outlive it.
  std::vector<int> order;
  struct Numbered : RecordingProcessor {
    Numbered(std::vector<int>& order, int number) : order(order), number(number) {}
    void process(const ILogEntry* entry) override {
      // Notes the number first, then records the entry through the base class.
      order.push_back(number);
      RecordingProcessor::process(entry);
    }
    std::vector<int>& order;
    int number;
  };
  Reference<MultiProcessor> list = MultiProcessor::create();
  Reference<Numbered> one(new Numbered(order, 1)), two(new Numbered(order, 2)), three(new Numbered(order, 3));
  // Added as 2, 1, 3, so that insertion order differs from both creation order and numeric order.
  list->add(two.get());
  list->add(one.get());
  list->add(three.get());
  Reference<LogEntry> entry(new LogEntry());
  list->process(entry.get());
  EXPECT_EQ(order, (std::vector<int>{2, 1, 3}));
  // The processor received the caller's entry itself, not a copy.
  EXPECT_EQ(one->entries.at(0).get(), static_cast<ILogEntry*>(entry.get()));
}

TEST(MultiProcessor, AFailureSkipsTheRestAndReleasesTheLock) {
  Reference<MultiProcessor> list = MultiProcessor::create();
  Reference<RecordingProcessor> failing(new RecordingProcessor()), after(new RecordingProcessor());
  failing->fail = true;
  // The failing processor goes first, so `after` gets the entry only if the list carries on past
  // the exception.
  list->add(failing.get());
  list->add(after.get());
  Reference<LogEntry> entry(new LogEntry());
  EXPECT_THROW(list->process(entry.get()), Exception);
  EXPECT_TRUE(after->entries.empty());
  failing->fail = false;
  // The lock is recursive: only another thread shows that it was given back.
  std::thread([&] { list->process(entry.get()); }).join();
  // Just the entry from the second run: the first one stopped at the failing processor.
  EXPECT_EQ(after->entries.size(), 1u);
}

TEST(MultiProcessor, NullProcessorsAndEntriesAreRefused) {
  Reference<MultiProcessor> list = MultiProcessor::create();
  // Each call gets its null on its own, so add and process are shown to refuse it separately.
  EXPECT_EQ(resultThrownBy([&] { list->add(nullptr); }), E_POINTER);
  EXPECT_EQ(resultThrownBy([&] { list->process(nullptr); }), E_POINTER);
}

// Records the operations that reach it.
class RecordingWriter : public io::Writer {
 public:
  using io::Writer::write;
  // Logs the count as well as the text, so a test can tell one write of 8 characters from several
  // smaller ones.
  void write(const char16_t* characters, int32_t count) override {
    calls.push_back("write " + std::to_string(count));
    written.append(characters, static_cast<size_t>(count));
  }
  void flush() override { calls.push_back("flush"); }
  std::vector<std::string> calls;
  std::u16string written;
};

class FixedWriter : public AbstractLogWriter {
 public:
  using AbstractLogWriter::AbstractLogWriter;
  // Ignores the entry and returns fixed text, so these tests see the base class's handling alone,
  // or throws when `fail` is set.
  String format(const ILogEntry* entry) override {
    if (fail) throw Exception(String(u"format failed"));
    return String(u"line \u00e9\r\n");
  }
  bool fail = false;
};

TEST(AbstractLogWriter, WritesTheFormattedTextInOneCountedWriteThenFlushes) {
  Reference<RecordingWriter> target(new RecordingWriter());
  Reference<FixedWriter> writer(new FixedWriter(target.get()));
  Reference<LogEntry> entry(new LogEntry());
  writer->process(entry.get());
  // The text has 8 UTF-16 units: "line" is 4, then the space, the accented letter, the carriage
  // return and the line feed. The flush must come after the write.
  EXPECT_EQ(target->calls, (std::vector<std::string>{"write 8", "flush"}));
  EXPECT_EQ(target->written, u"line \u00e9\r\n");
  writer->flush();
  EXPECT_EQ(target->calls.back(), "flush");
}

TEST(AbstractLogWriter, AFormatFailureWritesNothingAndBadInputIsRefused) {
  Reference<RecordingWriter> target(new RecordingWriter());
  Reference<FixedWriter> writer(new FixedWriter(target.get()));
  writer->fail = true;
  Reference<LogEntry> entry(new LogEntry());
  EXPECT_THROW(writer->process(entry.get()), Exception);
  // Formatting comes before any output, so a failure leaves neither a partial line nor a flush.
  EXPECT_TRUE(target->calls.empty());
  EXPECT_EQ(resultThrownBy([&] { writer->process(nullptr); }), E_POINTER);
  // The constructor itself refuses a null target, so no writer without a target comes into being.
  EXPECT_EQ(resultThrownBy([&] { FixedWriter orphan(nullptr); }), E_POINTER);
}

TEST(AbstractLogWriter, EachEntryReachesTheStreamWhenLogReturns) {
  Reference<io::ByteArrayOutputStream> bytes(new io::ByteArrayOutputStream(256));
  Reference<io::OutputStreamWriter> utf8(new io::OutputStreamWriter(bytes.get(), u"UTF-8", 2048));
  Reference<Logger> logger = Logger::create(String(u"vq.test"));
  // The temporary reference ends with this statement; from then on the logger's processor list
  // keeps the writer alive.
  logger->setProcessor(Reference<LineLogWriter>(new LineLogWriter(utf8.get())).get());
  logger->log(10, String(u"h\u00e9llo"));
  // Read straight after log returns, with no flush by the test. The accented letter is one UTF-16
  // unit but two bytes, C3 A9, in UTF-8.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->getBytes()), bytes->getCount()),
            "[vq.test] [10] h\xC3\xA9llo\n");
  logger->log(0, String(u"again"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->getBytes()), bytes->getCount()),
            "[vq.test] [10] h\xC3\xA9llo\n[vq.test] [0] again\n");
}

// Counts the calls and throws when told to.
class CountingLevelLogger : public Object, public ILevelLogger {
 public:
  // As both bases declare the IVQUnknown operations, these overrides lead them to Object's one
  // implementation and one count.
  HRESULT QueryInterface(const IID& iid, void** out) override { return Object::QueryInterface(iid, out); }
  uint32_t AddRef() override { return InternalAddRef(); }
  uint32_t Release() override { return InternalRelease(); }
  void log(int32_t level, const String& message) override {
    // Recorded before the possible throw, so a failing call still shows up in the lists.
    levels.push_back(level);
    texts.push_back(text(message));
    if (fail) throw Exception(String(u"logger failed"));
  }
  bool fail = false;
  std::vector<int32_t> levels;
  std::vector<std::u16string> texts;
};

TEST(SyncLogger, ForwardsEachCallAndReleasesItsLockWhenTheCallThrows) {
  Reference<CountingLevelLogger> wrapped(new CountingLevelLogger());
  Reference<SyncLogger> logger(new SyncLogger(wrapped.get()));
  logger->log(4, String(u"a"));
  wrapped->fail = true;
  EXPECT_THROW(logger->log(2, String(u"b")), Exception);
  wrapped->fail = false;
  // Runs on another thread because a lock left held by this one would block it there, and the join
  // would not return.
  std::thread([&] { logger->log(1, String(u"c")); }).join();
  // The throwing call at level 2 is listed too: it reached the wrapped logger before it failed.
  EXPECT_EQ(wrapped->levels, (std::vector<int32_t>{4, 2, 1}));
  EXPECT_EQ(wrapped->texts, (std::vector<std::u16string>{u"a", u"b", u"c"}));
  // A wrapper needs a logger to forward to, so null is refused at construction and not at the
  // first log call.
  EXPECT_EQ(resultThrownBy([] { SyncLogger orphan(nullptr); }), E_POINTER);
}

}  // namespace
}  // namespace vq::log
