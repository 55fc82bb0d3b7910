// Op 42's continuous-operation keys, the file query and owner-checked opens, run
// through the dispatcher as the server runs them.
#include "platform/vcde/server/continuous_operation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/vcde/owner_name_scramble.h"
#include "platform/vcde/server/record_dispatcher.h"
#include "platform/vcde/server/testing/dispatcher_harness.h"
#include "platform/vcde/store/delta_log.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::server {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::bytesOf;
using testing::nameOf;

// The handler's form: the list text and 9 zero bytes of status room per file.
Bytes listOf(const std::vector<std::string>& names, size_t roomPerFile = 9) {
  // The one name C:\data\a.dat gives 15 characters with its quotes and then 9 zeros, 24 bytes. A
  // roomPerFile of 0 leaves the bare text, for a request that is to be refused for lack of room.
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "\"" : ",\"") + n + "\"";
  Bytes data = bytesOf(text);
  data.resize(data.size() + roomPerFile * names.size(), 0);
  return data;
}

class ContinuousOperationTest : public testing::DispatcherHarness {
 protected:
  // The controls are one instance shared by the whole test process. They are reset before each
  // test as well as after it, because a leftover fault or delay would change the next test's
  // answers.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DispatcherHarness::SetUp());
    resetControls();
  }
  void TearDown() override { resetControls(); }
  static void resetControls() {
    ContinuousOperationControls& c = ContinuousOperationControls::instance();
    c.setSupported(true);
    c.setRollInDelay(0);
    c.clearFaults();
  }

  Answer co(int32_t key, Bytes data) { return call(42, key, Block{}, std::move(data)); }

  std::string host(const std::string& name) const { return root_.drive_c() + "/data/" + name; }
  void create(const std::string& name, uint8_t version = 0) {
    ASSERT_EQ(call(14, -1, Block{}, oneKeySpec(version), 0, nameOf("C:\\data\\" + name)).status, 0);
  }
  // False for a file that is not in the table and also for one still rolling in. The name is
  // widened character by character, so it must be ASCII.
  bool inCo(const std::string& name) const {
    auto file = files_.find(u"C:\\data\\" + std::u16string(name.begin(), name.end()));
    return file && file->continuousState() == store::ContinuousState::kContinuous;
  }
  Answer open(const std::string& path, Bytes ownerData = {}) {
    return call(0, 0, Block{}, std::move(ownerData), 0, nameOf(path));
  }
  // Takes the 32-bit flags at byte 16 of op 65's reply: 0x04 for a file in continuous operation,
  // 0x08 while its delta is being rolled in. pos has to come from a successful open.
  uint32_t flags(const Block& pos) {
    Bytes data(20, 0);
    std::memcpy(data.data(), "ExSt", 4);
    wire::putU32(data.data() + 4, 4);
    Answer a = call(65, 0, pos, data, 20);
    EXPECT_EQ(a.status, 0);
    return wire::getU32(a.block.data.data() + 16);
  }
  // Gives `name` the owner name "KEEPER  " straight through the open-file table.
  void giveOwnerName(const std::string& name) {
    std::shared_ptr<store::RecordFile> file;
    ASSERT_EQ(files_.open(u"C:\\data\\" + std::u16string(name.begin(), name.end()), host(name), &file), 0);
    store::OwnerName owner;
    std::memcpy(owner.data(), "KEEPER  ", 8);
    ASSERT_EQ(file->setOwner(owner, 0), 0);
    files_.close(file);
  }
  // Leaves a delta beside `name`, as an engine killed in continuous operation does.
  void leaveDelta(const std::string& name) {
    // A table apart from files_, dropped at the end of this function without ending the operation.
    // The delta stays on disk, and files_ learns of it only when the file is opened there.
    store::OpenFileTable other;
    std::u16string path = u"C:\\data\\" + std::u16string(name.begin(), name.end());
    ASSERT_EQ(other.startContinuousOperation(path, host(name), {}), 0);
  }
};

TEST_F(ContinuousOperationTest, StartGoingOnReportsExactlyTheFailedEntriesAsSent) {
  // b.dat is not created, so its entry answers 12. c.dat is put in beforehand for 88, and d.dat is
  // kept rolling in for 85.
  for (const char* n : {"a.dat", "c.dat", "d.dat"}) create(n);
  ASSERT_EQ(co(4, listOf({"C:\\data\\c.dat"})).status, 0);
  leaveDelta("d.dat");
  // Has to be set before the open that starts the roll-in; without a delay d.dat could be finished
  // before the list is sent.
  ContinuousOperationControls::instance().setRollInDelay(60000);
  Answer d = open("C:\\data\\d.dat");  // rolling in, for a minute
  ASSERT_EQ(d.status, 0);
  EXPECT_EQ(flags(d.block.positionBlock), 0x08u);

  // The names differ in case from those the files were created with. They match all the same, and
  // the reply repeats them as sent.
  Answer a = co(4, listOf({"C:\\Data\\A.dat", "C:\\data\\b.dat", "c:\\DATA\\c.dat", "C:\\data\\d.dat"}));
  EXPECT_EQ(a.status, 12) << "the first failed entry's status";
  EXPECT_EQ(a.text(), "\"C:\\data\\b.dat\"12,\"c:\\DATA\\c.dat\"88,\"C:\\data\\d.dat\"85");
  EXPECT_EQ(a.block.data[a.block.dataLength], 0) << "a NUL behind the text";
  EXPECT_TRUE(inCo("a.dat"));
  EXPECT_TRUE(inCo("c.dat"));
  EXPECT_TRUE(std::filesystem::exists(host("a.dat") + ".vcdelta"));
  Answer opened = open("C:\\data\\a.dat");
  EXPECT_EQ(flags(opened.block.positionBlock), 0x04u);
}

TEST_F(ContinuousOperationTest, EndGoingOnReportsTheFilesThatStayed) {
  for (const char* n : {"a.dat", "b.dat", "c.dat"}) create(n);
  ASSERT_EQ(co(4, listOf({"C:\\data\\a.dat", "C:\\data\\c.dat"})).status, 0);
  std::string error;
  // The upper-case pattern matches c.dat, so case does not count here. It answers 2 once and is
  // used up before the second try below.
  ASSERT_TRUE(ContinuousOperationControls::instance().addFileFault(ContinuousOperationControls::Phase::kEnd,
                                                                   u"C:\\DATA\\C.*", 2, 1, &error));
  // a ends, b was not started and c meets the fault. A failure does not stop the list, and the
  // first one, 88, becomes the status of the whole request.
  Answer a = co(6, listOf({"C:\\data\\a.dat", "C:\\data\\b.dat", "C:\\data\\c.dat"}));
  EXPECT_EQ(a.status, 88) << "b was never in: 88 (ending a file not in continuous operation)";
  EXPECT_EQ(a.text(), "\"C:\\data\\b.dat\"88,\"C:\\data\\c.dat\"2");
  EXPECT_FALSE(inCo("a.dat"));
  EXPECT_TRUE(inCo("c.dat")) << "a failed end leaves the file in";
  EXPECT_FALSE(std::filesystem::exists(host("a.dat") + ".vcdelta"));
  Answer again = co(6, listOf({"C:\\data\\c.dat"}));
  EXPECT_EQ(again.status, 0) << "the fault was for one use";
  EXPECT_EQ(again.data(), listOf({"C:\\data\\c.dat"})) << "all ended: data untouched";
}

TEST_F(ContinuousOperationTest, TheKeysThatStopOrUndo) {
  for (const char* n : {"a.dat", "b.dat", "c.dat"}) create(n);
  Bytes list = listOf({"C:\\data\\a.dat", "C:\\data\\none.dat", "C:\\data\\b.dat"});
  // none.dat fails after a.dat has gone in, which makes key 0 take a.dat out again.
  Answer zero = co(0, list);
  EXPECT_EQ(zero.status, 12);
  EXPECT_EQ(zero.data(), list) << "key 0 leaves the data as it was";
  EXPECT_FALSE(inCo("a.dat")) << "all or nothing: a was ended again";
  EXPECT_FALSE(std::filesystem::exists(host("a.dat") + ".vcdelta"));
  EXPECT_EQ(co(0, listOf({"C:\\data\\a.dat", "C:\\data\\b.dat"})).status, 0);
  EXPECT_TRUE(inCo("a.dat") && inCo("b.dat"));

  // a and b are in, c is not. a ends, c answers 88 and b behind it is not reached. Unlike key 0,
  // key 2 does not undo what it did before the failure.
  Answer two = co(2, listOf({"C:\\data\\a.dat", "C:\\data\\c.dat", "C:\\data\\b.dat"}));
  EXPECT_EQ(two.status, 88) << "key 2 stops at c";
  EXPECT_FALSE(inCo("a.dat"));
  EXPECT_TRUE(inCo("b.dat"));

  // With b still in from above, three files are now in. Key 1 gets two zero bytes in place of a
  // list and ends them.
  ASSERT_EQ(co(4, listOf({"C:\\data\\a.dat", "C:\\data\\c.dat"})).status, 0);
  EXPECT_EQ(co(1, {0, 0}).status, 0) << "key 1 ends every file, engine-wide";
  EXPECT_TRUE(files_.continuousFiles().empty());
  EXPECT_EQ(files_.size(), 0u) << "files no client has open leave the table";
}

TEST_F(ContinuousOperationTest, EndAllGoingOnNamesTheFilesByTheirPaths) {
  for (const char* n : {"a.dat", "b.dat"}) create(n);
  ASSERT_EQ(co(4, listOf({"c:\\data\\a.dat", "C:\\data\\b.dat"})).status, 0);
  std::string error;
  ASSERT_TRUE(ContinuousOperationControls::instance().addFileFault(ContinuousOperationControls::Phase::kEnd,
                                                                   u"**\\b.dat", 85, 0, &error));
  EXPECT_EQ(co(5, {0}).status, 22) << "one byte cannot hold the worst-case reply for two files";
  EXPECT_TRUE(inCo("a.dat")) << "refused before any file was touched";
  // No names are sent, so the one in the reply comes from the engine. a.dat is ended although
  // b.dat fails, so key 5 does not undo its work.
  Answer five = co(5, Bytes(64, 0));
  EXPECT_EQ(five.status, 85);
  EXPECT_EQ(five.text(), "\"C:\\data\\b.dat\"85");
  EXPECT_FALSE(inCo("a.dat"));
}

TEST_F(ContinuousOperationTest, RequestLevelRefusalsTouchNoFile) {
  create("a.dat");
  const Bytes list = listOf({"C:\\data\\a.dat"});
  const std::string text = "\"C:\\data\\a.dat\"";
  ContinuousOperationControls& controls = ContinuousOperationControls::instance();

  controls.setSupported(false);
  for (int32_t key : {0, 1, 2, 4, 5, 6}) {
    Answer a = co(key, list);
    EXPECT_EQ(a.status, 41) << "key " << key;
    EXPECT_EQ(a.data(), list) << "key " << key << ": data untouched";
  }
  controls.setSupported(true);
  controls.setRequestFault(101, 1);
  EXPECT_EQ(co(4, list).status, 101);
  EXPECT_FALSE(inCo("a.dat"));

  // text + 5 per file + 1 is the least a start going on takes.
  Bytes tight = bytesOf(text);
  // 15 characters + 5 = 20 bytes, one less than the 21 needed.
  tight.resize(text.size() + 5, 0);
  for (int32_t key : {4, 6}) EXPECT_EQ(co(key, tight).status, 22) << "key " << key;
  EXPECT_FALSE(inCo("a.dat"));
  // Key 0 puts a.dat in and key 2 takes it out again, so that the last start below does not answer
  // 88.
  EXPECT_EQ(co(0, tight).status, 0) << "key 0 writes no reply, so any length does";
  EXPECT_EQ(co(2, tight).status, 0);
  tight.push_back(0);
  EXPECT_EQ(co(4, tight).status, 0);
  EXPECT_TRUE(inCo("a.dat"));
}

TEST_F(ContinuousOperationTest, MalformedListsAnswer2AndChangeNothing) {
  create("a.dat");
  // Several of these begin with a well-formed entry for a.dat. Acting on entries before the whole
  // list is parsed would leave a.dat in, which the inCo check would show.
  const char* lists[] = {
      "\"C:\\data\\a.dat",                       // unterminated quote
      "C:\\data\\a.dat",                         // no quotes
      "\"C:\\data\\a.dat\",C:\\data\\b.dat",     // the second without
      "\"C:\\data\\a.dat\",",                    // a comma with nothing after it
      "\"C:\\data\\a.dat\" ,\"C:\\data\\b.dat\"",  // a blank between entries
      "\"C:\\data\\a.dat\"\"C:\\data\\b.dat\"",  // no comma
  };
  for (const char* text : lists) {
    for (int32_t key : {0, 2, 4, 6}) {
      Bytes data = bytesOf(text);
      // Room for two files, so that the answer is 2 for the form and not 22 for the length.
      data.resize(data.size() + 18, 0);
      Answer a = co(key, data);
      EXPECT_EQ(a.status, 2) << text << " key " << key;
      EXPECT_EQ(a.data(), data) << text;
      EXPECT_FALSE(inCo("a.dat")) << text;
    }
  }
  EXPECT_EQ(co(4, {0, 0}).status, 0) << "the handler's empty request";
  Answer oneByte = call(42, 4, Block{}, Bytes{0}, 2);
  EXPECT_EQ(oneByte.status, 0);
}

TEST_F(ContinuousOperationTest, NamesThatCannotBePathsAnswer12Each) {
  create("a.dat");
  // The prefix has 8 characters, so 8 + 253 = 261 is one over the limit and 8 + 252 = 260 just
  // within it. Both answer 12, and neither keeps a.dat between them from starting.
  std::string longName = "C:\\data\\" + std::string(253, 'x');  // 261 characters
  std::string atLimit = "C:\\data\\" + std::string(252, 'x');   // 260: a name, just missing
  Answer a = co(4, listOf({longName, "C:\\data\\a.dat", atLimit, "Q:\\unmapped.dat"}));
  EXPECT_EQ(a.status, 12);
  EXPECT_EQ(a.text(), "\"" + longName + "\"12,\"" + atLimit + "\"12,\"Q:\\unmapped.dat\"12");
  EXPECT_TRUE(inCo("a.dat"));
}

TEST_F(ContinuousOperationTest, TenThousandMissingFilesAnswer12EachOr22) {
  std::vector<std::string> names;
  for (int i = 0; i < 10000; ++i) names.push_back("C:\\data\\missing" + std::to_string(i) + ".dat");
  Answer a = co(4, listOf(names));
  EXPECT_EQ(a.status, 12);
  std::string expected;
  for (const std::string& n : names) expected += (expected.empty() ? "\"" : ",\"") + n + "\"12";
  EXPECT_EQ(a.text(), expected);
  EXPECT_EQ(co(4, listOf(names, 0)).status, 22) << "no room for the statuses";
}

TEST_F(ContinuousOperationTest, ContinuousOperationOutlivesResetStopAndTheSession) {
  create("a.dat");
  Answer opened = open("C:\\data\\a.dat");
  ASSERT_EQ(co(4, listOf({"C:\\data\\a.dat"})).status, 0);
  // A reset, a stop and the end of the connection, one after another: the session's cursor goes,
  // but the file's state belongs to the engine and must stay.
  EXPECT_EQ(call(28, 0, Block{}).status, 0);
  EXPECT_EQ(call(25, 0, Block{}).status, 0);
  sessions_.connectionOpened(kPid);
  sessions_.connectionClosed(kPid);
  EXPECT_TRUE(inCo("a.dat"));
  EXPECT_TRUE(sessions_.openCursorPaths().empty()) << "in continuous operation, but open for nobody";
  EXPECT_EQ(co(6, listOf({"C:\\data\\a.dat"})).status, 0);
}

TEST_F(ContinuousOperationTest, TheFileQueryAnswersTheScrambledOwnerNameAndTheVersion) {
  create("a.dat", 0x60);
  // The buffer is filled with 0xFF so that bytes the engine wrote can be told from bytes it left
  // alone.
  auto query = [&](uint32_t bufferSize, const std::string& path = "C:\\data\\a.dat") {
    return call(14, -126, Block{}, Bytes(bufferSize, 0xFF), bufferSize, nameOf(path));
  };
  // The reply takes 10 bytes, nine for the scrambled name and one for the version. A buffer of 9
  // is refused for its size, while one of 10 gets as far as the missing file.
  EXPECT_EQ(query(9).status, 22);
  EXPECT_EQ(query(10, "C:\\data\\none.dat").status, 12);
  EXPECT_EQ(call(14, 130, Block{}, Bytes(10, 0xFF), 10, nameOf("C:\\data\\none.dat")).status, 12)
      << "130, the record manager's byte, is the same key";

  Answer blank = query(11);
  ASSERT_EQ(blank.status, 0);
  // A file without an owner name answers as if the name were eight blanks: those and a NUL,
  // scrambled together, followed by the version byte given to create().
  uint8_t blanks[9] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0};
  scrambleOwnerName(blanks);
  Bytes expected(blanks, blanks + 9);
  expected.push_back(0x60);
  EXPECT_EQ(blank.data(), expected);
  EXPECT_EQ(blank.block.data[10], 0xFF) << "the rest untouched";

  ASSERT_NO_FATAL_FAILURE(giveOwnerName("a.dat"));

  Answer token = query(11);
  ASSERT_EQ(token.status, 0);
  uint8_t area[11];
  std::copy(token.block.data.begin(), token.block.data.begin() + 11, area);
  unscrambleOwnerName(area);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(area), 8), "KEEPER  ");
  EXPECT_EQ(token.block.data[9], 0x60);
}

TEST_F(ContinuousOperationTest, AFileWithAnOwnerNameOpensOnlyWithIt) {
  create("a.dat");
  create("b.dat");
  ASSERT_NO_FATAL_FAILURE(giveOwnerName("a.dat"));
  Bytes credential = bytesOf("KEEPER  ");
  credential.resize(11, 0);  // the handler's: the unscrambled name, a 16-bit zero, a zero
  struct Case {
    const char* label;
    Bytes data;
    uint16_t status;
  };
  // One changed letter or another case answers 51. The last entry lacks the two blanks that pad
  // the name to eight and still opens, so the padding does not count.
  const Case cases[] = {
      {"no owner data", {}, 51},
      {"another name", bytesOf("KEEPES  "), 51},
      {"another case", bytesOf("keeper  "), 51},
      {"the handler's credential", credential, 0},
      {"the record-access library's text", nameOf("KEEPER"), 0},
  };
  // Three of the five opens are refused. The two that succeed are not closed, which gives the
  // count of two below.
  for (const Case& c : cases) EXPECT_EQ(open("C:\\data\\a.dat", c.data).status, c.status) << c.label;
  EXPECT_EQ(sessions_.openCursorPaths().size(), 2u) << "refused opens hold nothing";
  EXPECT_EQ(open("C:\\data\\b.dat").status, 0) << "a file without one opens either way";
  EXPECT_EQ(open("C:\\data\\b.dat", credential).status, 0);
}

}  // namespace
}  // namespace vcde::server
