// CTvrnFile against the recording twin: what each method sends, and how it reads
// what comes back.
#include "recmgr/tvrn_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/components/testing/component_registration.h"
#include "platform/vcde/owner_name_scramble.h"
#include "platform/win32/testing/temp_root.h"
#include "recmgr/client_identifier.h"
#include "recmgr/engine_capabilities.h"
#include "recmgr/recmgr_allocated.h"
#include "recmgr/status_codes.h"
#include "recmgr/testing/recording_record_call.h"

namespace {

using recmgr::testing::RecordedRequest;
using recmgr::testing::RecordingRecordCall;
using recmgr::testing::ScriptedAnswer;

std::vector<uint8_t> bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }
// Gives the form that paths and owner names take in a request, where the final zero counts in the
// length. "C:\\d\\x.dat" has 10 characters, so DeleteFile is expected to send a key length of 11.
std::vector<uint8_t> terminated(const std::string& text) {
  std::vector<uint8_t> b = bytes(text);
  b.push_back(0);
  return b;
}

// The version answer with which the twin makes the first Init decide URI naming.
std::vector<uint8_t> uriVersionAnswer() { return {11, 0, 30, 0, 'N', 11, 0, 30, 0, 'W', 0, 0, 0, 0, 0}; }

// Each test gets a CTvrnFile that is already initialised against the twin, with the requests of
// Init cleared away. The capability decision is kept outside the file object, so the fixture drops
// it before and after a test; otherwise a test that turns URI naming on would change what later
// tests see from Open.
class TvrnFileTest : public ::testing::Test {
 protected:
  // The order matters: Init decides the capabilities, so an earlier decision has to be forgotten
  // first. With no scripted version answer both capabilities end up off, which is the state the
  // plain-path tests rely on.
  void SetUp() override {
    TvrnForgetCapabilities();
    initialise();
  }
  // Resets the allocation failure that some tests arm with 1, so that one still pending cannot
  // reach the next test.
  void TearDown() override {
    RecmgrFailAllocationAfter(0);
    TvrnForgetCapabilities();
  }
  // Init, deciding the capabilities from two scripted version answers (none: both off).
  void initialise(std::optional<std::vector<uint8_t>> version = std::nullopt) {
    if (version) {
      twin_.answer({0, version});
      twin_.answer({0, version});
    }
    // Init sends requests of its own when it decides the capabilities. Clearing the twin
    // afterwards lets the tests count and index requests from 0.
    file_.Init(id_.record());
    twin_.clear();
  }
  // An open that leaves the file at `version` (statistics byte 5).
  void openAtVersion(uint8_t version) {
    // The first answer serves the open itself and the second the statistics request that follows a
    // successful open. The order in which answers are queued is the order in which the requests
    // take them.
    std::vector<uint8_t> stat(473, 0);
    stat[5] = version;
    twin_.answerStatus(0);
    twin_.answer({0, stat});
    // A failed ASSERT leaves this helper and not the calling test, which would then run on with
    // the wrong file version. The version check guards the tests whose expected requests depend on
    // being below or at 0x60.
    ASSERT_EQ(file_.Open(nullptr, "C:\\d\\t.dat", "", "", "", "", 0, nullptr), 0);
    ASSERT_EQ(file_.fileVersion(), version);
    twin_.clear();
  }
  uint8_t* own() { return file_.keyBuffer(); }

  // Members are built from top to bottom and destroyed in reverse. The twin is passed to the
  // file's constructor and the client record to Init, so both are declared before file_ and
  // outlive it.
  vqwin::testing::TempRoot root_;
  RecordingRecordCall twin_;
  CClientIdentifier id_{4};
  CTvrnFile file_{twin_};
};

// Which key buffer a request is expected to carry: a null pointer, the file's own buffer, or some
// other buffer that is neither of these.
enum class Key { kNone, kOwn, kOther };

TEST_F(TvrnFileTest, EachMethodSendsOneRequestAsItsTableSays) {
  // Version 0x60 matters to the index rows: DropIndex(2, false) sends key number 130 here, but
  // plain 2 for a file below 0x60. Without the open, the file would have no such version.
  openAtVersion(0x60);
  std::array<uint8_t, 64> buffer{};
  // Four of the eight bytes are passed as the key length. GetEqual declares just those 4 to the
  // engine, while the other keyed reads declare 255, the size of the own key buffer.
  std::array<uint8_t, 8> key{'A', 'B', 'C', 'D'};
  const uint8_t position[4] = {0, 0, 6, 2};
  const uint8_t savepoint[4] = {7, 0, 0, 0};
  uint8_t savepointOut[4] = {};
  // One call with the request it must produce. The lambdas hold the local buffers by reference, so
  // the rows are valid only while this test's locals live.
  struct Row {
    const char* name;
    std::function<int32_t(CTvrnFile&)> run;
    // The last argument of the read methods is added to the base operation: GetGreater is 8, so 8
    // + 100 gives 108, and GetFirst gives 12 + 300 = 312. Transactions start from 2019, so
    // BeginTransaction(1000) gives 3019.
    uint32_t op;
    // Not always the caller's key number. CreateIndex adds 128 to it (2 becomes 130), the file
    // operations that share operation 14 are told apart by 128, 129 and 130, and EndTransaction
    // sends 1 with an identifier and 0 without.
    int32_t keyNumber;
    // For names this includes the terminator. RenameFile sends the old name as data, 10 + 1 = 11,
    // and the new name as key, 11 + 1 = 12. SetOwner sends "Secret1" with its zero in both places,
    // hence 8 and 8.
    uint32_t dataLength;
    uint32_t keyLength;
    Key key;
  };
  const Row rows[] = {
      {"Close", [](CTvrnFile& f) { return f.Close(); }, 1, 0, 0, 0, Key::kNone},
      {"Insert", [&](CTvrnFile& f) { return f.Insert(buffer.data(), 40, 1); }, 2, 1, 40, 255, Key::kOwn},
      {"Update", [&](CTvrnFile& f) { return f.Update(buffer.data(), 40); }, 3, 0, 40, 255, Key::kOwn},
      {"Delete", [](CTvrnFile& f) { return f.Delete(); }, 4, 0, 0, 0, Key::kNone},
      {"GetEqual", [&](CTvrnFile& f) { return f.GetEqual(buffer.data(), 64, key.data(), 4, 0, 0); }, 5, 0, 64, 4,
       Key::kOwn},
      {"GetGreater", [&](CTvrnFile& f) { return f.GetGreater(buffer.data(), 64, key.data(), 4, 1, 100); }, 108, 1, 64,
       255, Key::kOwn},
      {"GetGreaterOrEqual", [&](CTvrnFile& f) { return f.GetGreaterOrEqual(buffer.data(), 64, key.data(), 4, 0, 0); },
       9, 0, 64, 255, Key::kOwn},
      {"GetLessOrEqual", [&](CTvrnFile& f) { return f.GetLessOrEqual(buffer.data(), 64, key.data(), 4, 0, 200); }, 211,
       0, 64, 255, Key::kOwn},
      {"GetNext", [&](CTvrnFile& f) { return f.GetNext(buffer.data(), 64, 1, 0); }, 6, 1, 64, 255, Key::kOwn},
      {"GetPrevious", [&](CTvrnFile& f) { return f.GetPrevious(buffer.data(), 64, 1, 0); }, 7, 1, 64, 255, Key::kOwn},
      {"GetFirst", [&](CTvrnFile& f) { return f.GetFirst(buffer.data(), 64, 0, 300); }, 312, 0, 64, 255, Key::kOwn},
      {"GetLast", [&](CTvrnFile& f) { return f.GetLast(buffer.data(), 64, 0, 0); }, 13, 0, 64, 255, Key::kOwn},
      {"GetNextExtended", [&](CTvrnFile& f) { return f.GetNextExtended(buffer.data(), 64, 0, 0); }, 36, 0, 64, 255,
       Key::kOwn},
      {"GetPreviousExtended", [&](CTvrnFile& f) { return f.GetPreviousExtended(buffer.data(), 64, 0, 0); }, 37, 0, 64,
       255, Key::kOwn},
      {"StepNext", [&](CTvrnFile& f) { return f.StepNext(buffer.data(), 64, 0); }, 24, 0, 64, 0, Key::kNone},
      {"StepFirst", [&](CTvrnFile& f) { return f.StepFirst(buffer.data(), 64, 400); }, 433, 0, 64, 0, Key::kNone},
      {"StepLast", [&](CTvrnFile& f) { return f.StepLast(buffer.data(), 64, 0); }, 34, 0, 64, 0, Key::kNone},
      {"StepPrevious", [&](CTvrnFile& f) { return f.StepPrevious(buffer.data(), 64, 0); }, 35, 0, 64, 0, Key::kNone},
      {"StepNextExtended", [&](CTvrnFile& f) { return f.StepNextExtended(buffer.data(), 64, 0); }, 38, 0, 64, 0,
       Key::kNone},
      {"StepPreviousExtended", [&](CTvrnFile& f) { return f.StepPreviousExtended(buffer.data(), 64, 0); }, 39, 0, 64, 0,
       Key::kNone},
      {"GetPosition", [&](CTvrnFile& f) { return f.GetPosition(buffer.data()); }, 22, 0, 4, 0, Key::kNone},
      {"GetDirect", [&](CTvrnFile& f) { return f.GetDirect(buffer.data(), 64, position, 2, 0); }, 23, 2, 64, 255,
       Key::kOwn},
      {"GetByPercentage", [&](CTvrnFile& f) { return f.GetByPercentage(buffer.data(), 64, 5000, 0, 0); }, 44, 0, 64,
       255, Key::kOwn},
      {"FindPercentage", [&](CTvrnFile& f) { return f.FindPercentage(buffer.data(), 1); }, 45, 1, 4, 255, Key::kOwn},
      {"CreateIndex", [&](CTvrnFile& f) { return f.CreateIndex(buffer.data(), 16, 2); }, 31, 130, 16, 255, Key::kNone},
      {"DropIndex", [](CTvrnFile& f) { return f.DropIndex(2, false); }, 32, 130, 0, 0, Key::kNone},
      {"DropIndex kept", [](CTvrnFile& f) { return f.DropIndex(2, true); }, 32, 2, 0, 0, Key::kNone},
      {"SetOwner", [](CTvrnFile& f) { return f.SetOwner("Secret1", 1); }, 29, 1, 8, 8, Key::kOwn},
      {"ClearOwner", [](CTvrnFile& f) { return f.ClearOwner(); }, 30, 0, 0, 0, Key::kNone},
      {"ReadSecurityRecord", [&](CTvrnFile& f) { return f.ReadSecurityRecord(buffer.data(), 64); }, 41, 251, 64, 255,
       Key::kOwn},
      {"WriteSecurityRecord", [&](CTvrnFile& f) { return f.WriteSecurityRecord(buffer.data(), 10); }, 41, 0, 10, 255,
       Key::kOwn},
      {"Version", [&](CTvrnFile& f) { return f.Version(buffer.data(), 15); }, 26, 0, 15, 0, Key::kNone},
      {"Reset", [](CTvrnFile& f) { return f.Reset(); }, 28, 0, 0, 0, Key::kNone},
      {"Stop", [](CTvrnFile& f) { return f.Stop(); }, 25, 0, 0, 0, Key::kNone},
      {"BeginTransaction", [&](CTvrnFile& f) { return f.BeginTransaction(1000, savepointOut); }, 3019, 0, 0, 8,
       Key::kOwn},
      {"EndTransaction id", [&](CTvrnFile& f) { return f.EndTransaction(savepoint); }, 2020, 1, 0, 8, Key::kOwn},
      {"EndTransaction", [](CTvrnFile& f) { return f.EndTransaction(nullptr); }, 2020, 0, 0, 8, Key::kOwn},
      {"AbortTransaction id", [&](CTvrnFile& f) { return f.AbortTransaction(savepoint); }, 2021, 1, 0, 8, Key::kOwn},
      {"Stat", [](CTvrnFile& f) { return f.Stat(nullptr); }, 15, 255, 473, 0, Key::kOther},
      {"DeleteFile", [](CTvrnFile& f) { return f.DeleteFile("C:\\d\\x.dat"); }, 14, 128, 0, 11, Key::kOther},
      {"RenameFile", [](CTvrnFile& f) { return f.RenameFile("C:\\d\\x.dat", "C:\\d\\yy.dat"); }, 14, 129, 11, 12,
       Key::kOther},
      {"QueryFile", [](CTvrnFile& f) { return f.QueryFile("C:\\d\\x.dat", nullptr, nullptr); }, 14, 130, 10, 11,
       Key::kOther},
  };
  // The rows share one open file and run in order. Close comes first, yet CreateIndex further down
  // still sends 130, so the version read at the open has to survive a Close.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Clearing for each row makes the count of 1 below mean that this call sent exactly one
    // request. An unscripted request is answered with status 0, so the rows need no answers of
    // their own.
    twin_.clear();
    EXPECT_EQ(row.run(file_), 0);
    ASSERT_EQ(twin_.requests().size(), 1u);
    const RecordedRequest& r = twin_.last();
    EXPECT_EQ(r.operation, row.op);
    EXPECT_EQ(r.keyNumber, row.keyNumber);
    EXPECT_EQ(r.dataLength, row.dataLength);
    // The declared length and the size of the area handed over are recorded separately and must
    // agree, or the engine could be told of more room than there is.
    EXPECT_EQ(r.dataBufferSize, row.dataLength);
    EXPECT_EQ(r.keyLength, row.keyLength);
    // The size stays 255 even in rows with no key buffer or a key length of 0; what varies by
    // method is keyLength.
    EXPECT_EQ(r.keyBufferSize, 255u);
    EXPECT_EQ(r.positionBlock, file_.positionBlock());
    EXPECT_EQ(r.clientRecord, id_.record());
    switch (row.key) {
      case Key::kNone:
        EXPECT_EQ(r.keyBuffer, nullptr);
        break;
      case Key::kOwn:
        EXPECT_EQ(r.keyBuffer, own());
        break;
      case Key::kOther:
        // These calls must leave the own key buffer out of the request. Stat belongs here too: its
        // key length is 0, but it still passes a real buffer.
        EXPECT_NE(r.keyBuffer, nullptr);
        EXPECT_NE(r.keyBuffer, own());
        break;
    }
  }
}

// Key number 254 asks for the order of positions instead of an index. First, last, next and
// previous turn into step operations with key number 0 and no key buffer, and GetNext with 100
// becomes 24 + 100 = 124. The other methods keep their operation and send 255, so 254 itself does
// not reach the engine from any row here.
TEST_F(TvrnFileTest, ThePositionOrderGoesToTheEngineAsPhysicalOrderOrItsSteps) {
  std::array<uint8_t, 64> buffer{};
  const uint8_t position[4] = {0, 0, 6, 2};
  struct Row {
    const char* name;
    std::function<int32_t(CTvrnFile&)> run;
    std::vector<std::pair<uint32_t, int32_t>> sent;  // operation and key number of each request
    Key key;
  };
  const Row rows[] = {
      {"GetFirst", [&](CTvrnFile& f) { return f.GetFirst(buffer.data(), 64, 254, 0); }, {{33, 0}}, Key::kNone},
      {"GetLast", [&](CTvrnFile& f) { return f.GetLast(buffer.data(), 64, 254, 0); }, {{34, 0}}, Key::kNone},
      {"GetNext", [&](CTvrnFile& f) { return f.GetNext(buffer.data(), 64, 254, 100); }, {{124, 0}}, Key::kNone},
      {"GetPrevious", [&](CTvrnFile& f) { return f.GetPrevious(buffer.data(), 64, 254, 0); }, {{35, 0}}, Key::kNone},
      {"GetNextExtended", [&](CTvrnFile& f) { return f.GetNextExtended(buffer.data(), 64, 254, 0); }, {{38, 0}},
       Key::kNone},
      {"GetPreviousExtended", [&](CTvrnFile& f) { return f.GetPreviousExtended(buffer.data(), 64, 254, 0); },
       {{39, 0}}, Key::kNone},
      {"GetDirect", [&](CTvrnFile& f) { return f.GetDirect(buffer.data(), 64, position, 254, 0); }, {{23, 255}},
       Key::kOwn},
      {"Insert", [&](CTvrnFile& f) { return f.Insert(buffer.data(), 40, 254); }, {{2, 255}}, Key::kOwn},
      {"GetByPercentage", [&](CTvrnFile& f) { return f.GetByPercentage(buffer.data(), 64, 10, 254, 0); }, {{44, 255}},
       Key::kOwn},
      {"FindPercentage", [&](CTvrnFile& f) { return f.FindPercentage(buffer.data(), 254); }, {{22, 0}, {45, 255}},
       Key::kOwn},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    twin_.clear();
    EXPECT_EQ(row.run(file_), 0);
    // ASSERT and not EXPECT, because the loop below indexes the recorded requests by the expected
    // count.
    ASSERT_EQ(twin_.requests().size(), row.sent.size());
    for (size_t i = 0; i < row.sent.size(); ++i) {
      EXPECT_EQ(twin_.requests()[i].operation, row.sent[i].first);
      EXPECT_EQ(twin_.requests()[i].keyNumber, row.sent[i].second);
    }
    // The key buffer is compared for the last request alone. That matters for FindPercentage,
    // whose preceding get position request has its own shape.
    const RecordedRequest& r = twin_.last();
    if (row.key == Key::kNone) {
      EXPECT_EQ(r.keyBuffer, nullptr);
      EXPECT_EQ(r.keyLength, 0u);
    } else {
      EXPECT_EQ(r.keyBuffer, own());
    }
  }
}

// In position order there is no key to measure, so the method first reads the current position
// (22) and then sends those 4 bytes as the data of the percentage request (45), using the caller's
// area for both.
TEST_F(TvrnFileTest, FindPercentageReadsThePositionIntoItsAreaAndClearsTheUpperHalf) {
  uint8_t area[4] = {9, 9, 9, 9};
  twin_.answer({0, std::vector<uint8_t>{0, 0, 6, 2}});
  // The low half is the result: 0x10 + 0x27 * 256 = 10000. The bytes 0x33 and 0x44 stand for
  // whatever the upper half may hold, and the method must zero them so that the caller can read
  // the area as a 32-bit number.
  twin_.answer({0, std::vector<uint8_t>{0x10, 0x27, 0x33, 0x44}});
  ASSERT_EQ(file_.FindPercentage(area, 254), 0);
  EXPECT_EQ(twin_.requests()[1].data, (std::vector<uint8_t>{0, 0, 6, 2}));
  EXPECT_EQ(twin_.requests()[1].dataBuffer, area);
  EXPECT_EQ(std::vector<uint8_t>(area, area + 4), (std::vector<uint8_t>{0x10, 0x27, 0, 0}));
  // A failing position read is the answer.
  twin_.clear();
  twin_.answerStatus(8);
  // The status comes back unchanged and no percentage request follows, since there would be no
  // position to send with it.
  EXPECT_EQ(file_.FindPercentage(area, 254), 8);
  EXPECT_EQ(twin_.requests().size(), 1u);
}

TEST_F(TvrnFileTest, PositionedReadsCarryTheirValueInTheBufferOrAScratch) {
  std::array<uint8_t, 64> buffer{};
  const uint8_t position[4] = {0, 0, 6, 2};
  ASSERT_EQ(file_.GetDirect(buffer.data(), 64, position, 0, 0), 0);
  EXPECT_EQ(twin_.last().dataBuffer, buffer.data());
  // The whole 64-byte buffer travels with the request, but only its first 4 bytes carry the
  // position, so the comparison stops there.
  EXPECT_EQ(std::vector<uint8_t>(twin_.last().data.begin(), twin_.last().data.begin() + 4),
            (std::vector<uint8_t>{0, 0, 6, 2}));
  // The percentage is written with its low byte first, so 0x01020304 goes out as 4, 3, 2, 1.
  ASSERT_EQ(file_.GetByPercentage(buffer.data(), 64, 0x01020304, 0, 0), 0);
  EXPECT_EQ(std::vector<uint8_t>(twin_.last().data.begin(), twin_.last().data.begin() + 4),
            (std::vector<uint8_t>{4, 3, 2, 1}));
  // Without a buffer (or one too short for the value) a 4-byte scratch goes, and 22
  // counts as success.
  for (uint16_t length : {0, 3}) {
    twin_.clear();
    uint8_t small[3] = {0xEE, 0xEE, 0xEE};
    twin_.answerStatus(22);
    EXPECT_EQ(file_.GetDirect(length ? small : nullptr, length, position, 0, 0), 0);
    EXPECT_NE(twin_.last().dataBuffer, small);
    EXPECT_EQ(twin_.last().dataLength, 4u);
    EXPECT_EQ(twin_.last().data, (std::vector<uint8_t>{0, 0, 6, 2}));
    // The caller's three bytes stay as they were: neither the position nor a part of the answer is
    // copied into them.
    EXPECT_EQ(small[0], 0xEE);
  }
  // With a usable buffer, 22 means that the record did not fit, and the caller has to hear of it.
  twin_.answerStatus(22);
  EXPECT_EQ(file_.GetDirect(buffer.data(), 64, position, 0, 0), 22);
}

TEST_F(TvrnFileTest, GetEqualPassesTheOwnKeyBufferAndCopiesBackWithinTheCallersLength) {
  uint8_t key[4] = {'k', 'e', 'y', '1'};
  uint8_t data[16];
  // The twin answers with a 40-byte key while the caller's array holds 4. The copy back has to
  // stop at the 4 given as key length, or it would run past the array.
  twin_.answer({0, std::vector<uint8_t>(16, 'r'), std::nullopt, std::vector<uint8_t>(40, 'K'), 40});
  ASSERT_EQ(file_.GetEqual(data, 16, key, 4, 0, 0), 0);
  EXPECT_EQ(twin_.last().keyBuffer, own());
  EXPECT_EQ(twin_.last().key, bytes("key1"));
  EXPECT_EQ(std::vector<uint8_t>(key, key + 4), bytes("KKKK"));
  EXPECT_EQ(file_.dataLength(), 16);
  // Without data, the engine's "data buffer too short" is a hit.
  twin_.answerStatus(22);
  // A caller without a data buffer is asking only whether the key exists. The engine reports 22
  // once it has found the record but has no room for it, so this becomes 0, while status 4 further
  // down passes through.
  EXPECT_EQ(file_.GetEqual(nullptr, 0, key, 4, 0, 0), 0);
  twin_.answerStatus(22);
  EXPECT_EQ(file_.GetEqual(data, 16, key, 4, 0, 0), 22);
  twin_.answerStatus(4);
  EXPECT_EQ(file_.GetEqual(nullptr, 0, key, 4, 0, 0), 4);
}

TEST_F(TvrnFileTest, TheDataLengthFieldFollowsTheRequestsThatSendData) {
  std::array<uint8_t, 64> buffer{};
  twin_.answer({0, std::vector<uint8_t>(30, 1)});
  ASSERT_EQ(file_.StepFirst(buffer.data(), 64, 0), 0);
  // The field takes the length that came back, 30, and not the 64 that were offered.
  EXPECT_EQ(file_.dataLength(), 30);
  // Requests without data, and the raw call, leave it.
  ASSERT_EQ(file_.Delete(), 0);
  EXPECT_EQ(file_.dataLength(), 30);
  uint16_t slot = 20;
  twin_.answer({0, std::vector<uint8_t>(12, 2)});
  // The raw call uses the caller's slot for both directions: 20 goes out as the room available and
  // 12 comes back. The file's own length field keeps the 30 of the earlier read.
  ASSERT_EQ(file_.Call(105, buffer.data(), &slot, own(), 4, 0), 0);
  EXPECT_EQ(slot, 12);
  EXPECT_EQ(file_.dataLength(), 30);
  EXPECT_EQ(twin_.last().operation, 105u);
  EXPECT_EQ(twin_.last().dataLength, 20u);
  EXPECT_EQ(twin_.last().keyLength, 4u);
  // A null length slot is allowed and is sent as a length of 0.
  ASSERT_EQ(file_.Call(28, nullptr, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(twin_.last().dataLength, 0u);
}

TEST_F(TvrnFileTest, OpenByPathSendsTheOemPathWithItsTerminatorThenTheStatistics) {
  std::vector<uint8_t> stat(473, 0);
  stat[5] = 0x60;
  twin_.answerStatus(0);
  twin_.answer({0, stat});
  // URI naming is off here, so the database name and the four credential arguments appear nowhere
  // in the request. The path alone is the key, 254 passes through as the key number and the owner
  // name travels as data.
  ASSERT_EQ(file_.Open("DEMO", "C:\\d\\t.dat", "u", "p", "lu", "lp", 254, "Secret1"), 0);
  ASSERT_EQ(twin_.requests().size(), 2u);
  const RecordedRequest& open = twin_.requests()[0];
  EXPECT_EQ(open.operation, 0u);
  EXPECT_EQ(open.keyNumber, 254);
  EXPECT_EQ(open.key, terminated("C:\\d\\t.dat"));
  EXPECT_EQ(open.data, terminated("Secret1"));
  const RecordedRequest& stats = twin_.requests()[1];
  EXPECT_EQ(stats.operation, 15u);
  EXPECT_EQ(stats.keyNumber, 255);
  EXPECT_EQ(stats.dataLength, 473u);
  // The statistics land directly in the file's own block, which is where fileVersion() then finds
  // byte 5. This was also the last request with data, so dataLength() reads 473 afterwards.
  EXPECT_EQ(stats.dataBuffer, file_.statistics());
  EXPECT_EQ(file_.fileVersion(), 0x60);
  EXPECT_EQ(file_.dataLength(), 473);
  // A failed open reads no statistics; an unowned open sends no data.
  twin_.clear();
  twin_.answerStatus(12);
  EXPECT_EQ(file_.Open(nullptr, "C:\\d\\none.dat", "", "", "", "", 0, nullptr), 12);
  EXPECT_EQ(twin_.requests().size(), 1u);
  EXPECT_EQ(twin_.last().dataLength, 0u);
  EXPECT_EQ(twin_.last().dataBuffer, nullptr);
  // A location the area cannot take whole is refused before any request.
  twin_.clear();
  // The key area is 255 bytes, so 256 characters cannot fit. Refusing is better than cutting the
  // location short, which could name a different file.
  EXPECT_EQ(file_.Open(nullptr, std::string(256, 'x').c_str(), "", "", "", "", 0, nullptr), kRecmgrLocationTooLong);
  EXPECT_TRUE(twin_.requests().empty());
  // OpenPath composes the location with a database name even without URI naming.
  twin_.clear();
  // Here the path stands in the location unescaped and the terminator is sent. Under URI naming,
  // Open escapes the path and leaves the terminator out.
  ASSERT_EQ(file_.OpenPath("DEMO", "C:\\d\\t.dat", "", "", 0, nullptr), 0);
  EXPECT_EQ(twin_.requests()[0].key, terminated("tvrn:///DEMO?file=C:\\d\\t.dat&prompt=no"));
}

TEST_F(TvrnFileTest, UnderUriNamingARefusedLoginIsTriedOnceWithoutCredentials) {
  ASSERT_EQ(velqor::components::testing::registerDbUtility(), S_OK);
  // SetUp has already settled on no URI naming. That decision must be dropped before Init will
  // look at the scripted version answers.
  TvrnForgetCapabilities();
  initialise(uriVersionAnswer());
  ASSERT_TRUE(TvrnSupportsUri());
  struct Case {
    uint16_t first;
    size_t opens;
  };
  // The statuses 170, 94, 171 and 173 lead to a second open, while 2 and 51 stand as the answer
  // after the first. The retry drops the user from the URI and keeps the database and the file.
  for (Case c : {Case{170, 2}, Case{94, 2}, Case{171, 2}, Case{173, 2}, Case{2, 1}, Case{51, 1}}) {
    SCOPED_TRACE(c.first);
    twin_.clear();
    twin_.answerStatus(c.first);
    twin_.answerStatus(0);
    file_.Open("DEMO", "C:\\d\\t.dat", "dbuser", "dbpw", "lu", "lp", 0, nullptr);
    std::vector<RecordedRequest> opens;
    for (const RecordedRequest& r : twin_.requests()) {
      // A successful open is followed by a statistics request, so only operation 0 is counted
      // here.
      if (r.operation == 0) opens.push_back(r);
    }
    ASSERT_EQ(opens.size(), c.opens);
    // A URI goes without its terminator.
    const std::string first(opens[0].key.begin(), opens[0].key.end());
    // The colon and backslashes of the path are escaped as %3A and %5C. The user name dbuser
    // appears in the URI, but dbpw, lu and lp do not.
    EXPECT_EQ(first, "tvrn://dbuser@/DEMO?file=C%3A%5Cd%5Ct.dat&prompt=no");
    if (c.opens == 2) {
      const std::string second(opens[1].key.begin(), opens[1].key.end());
      EXPECT_EQ(second, "tvrn:///DEMO?file=C%3A%5Cd%5Ct.dat&prompt=no");
    }
  }
}

TEST_F(TvrnFileTest, QueryFileReadsOwnerAndVersion) {
  // The owner name is padded with a blank to 8 bytes and closed with a zero, then scrambled to the
  // form in which the reply carries it. QueryFile has to undo this before the caller sees the
  // name.
  uint8_t scrambled[9] = {'S', 'e', 'c', 'r', 'e', 't', '1', ' ', 0};
  vcde::scrambleOwnerName(scrambled);
  struct Case {
    uint16_t status;
    std::vector<uint8_t> reply;
    int32_t result;
    uint8_t version;
  };
  std::vector<uint8_t> ten(scrambled, scrambled + 9);
  ten.push_back(0x50);
  std::vector<uint8_t> unset(scrambled, scrambled + 9);
  unset.push_back(0xFF);
  const Case cases[] = {
      {0, ten, 0, 0x50},
      {0, unset, 0, 2},
      {0, std::vector<uint8_t>(scrambled, scrambled + 9), 0, 2},  // 9 bytes back
      {25, {}, 12, 0xAA},
      {116, {}, 12, 0xAA},
      {12, {}, 12, 0xAA},
      {94, {}, 94, 0xAA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    twin_.clear();
    twin_.answer({c.status, c.reply, uint32_t(c.reply.size())});
    char owner[9];
    std::memset(owner, 'x', sizeof owner);
    uint8_t version = 0xAA;
    EXPECT_EQ(file_.QueryFile("C:\\d\\t.dat", owner, &version), c.result);
    EXPECT_EQ(version, c.version);
    // The request area goes out filled with 0xFF. If the engine returns only 9 bytes, the tenth
    // still holds 0xFF, the same value as in the case of an unset version.
    EXPECT_EQ(twin_.last().data, std::vector<uint8_t>(10, 0xFF));
    if (c.result == 0) {
      // The name comes back padded to 8 characters, "Secret1 " with its blank, so it is trimmed
      // before the comparison.
      CTvrnFile::TrimRight(owner, 8);
      EXPECT_STREQ(owner, "Secret1");
    }
  }
}

TEST_F(TvrnFileTest, IndexesOfOlderFilesTurnCaseInsensitiveSegmentsIntoSequenceFlags) {
  // Segment flags: 0x0010 another segment follows, 0x0400 case-insensitive,
  // 0x0001 duplicates.
  auto spec = [](std::vector<uint16_t> flags) {
    std::vector<uint8_t> s(16 * flags.size(), 0);
    for (size_t i = 0; i < flags.size(); ++i) {
      s[16 * i + 4] = uint8_t(flags[i]);
      s[16 * i + 5] = uint8_t(flags[i] >> 8);
    }
    return s;
  };
  auto flagsSent = [&](size_t segments) {
    std::vector<uint16_t> out;
    for (size_t i = 0; i < segments; ++i) out.push_back(uint16_t(twin_.last().data[16 * i + 4] | twin_.last().data[16 * i + 5] << 8));
    return out;
  };
  struct Case {
    uint8_t version;
    std::vector<uint16_t> flags;
    std::vector<uint16_t> sent;
  };
  // Below 0x60, a segment loses 0x0400 and gains 0x0020, its other bits staying: 0x0410 becomes
  // 0x0030 and 0x0411 becomes 0x0031. In the second case 0x0401 lacks 0x0010, so the key ends
  // there and the third segment keeps 0x0400.
  const Case cases[] = {
      // A unique key of two segments: both rewritten.
      {0x50, {0x0410, 0x0400}, {0x0030, 0x0020}},
      // A duplicate key: its last segment ends the walk, the next key's stays.
      {0x50, {0x0411, 0x0401, 0x0400}, {0x0031, 0x0021, 0x0400}},
      {0x60, {0x0410, 0x0400}, {0x0410, 0x0400}},
  };
  for (const Case& c : cases) {
    // The same file object is opened again for each case, so the version decision has to follow
    // the latest statistics and not the first ones.
    openAtVersion(c.version);
    std::vector<uint8_t> s = spec(c.flags);
    ASSERT_EQ(file_.CreateIndex(s.data(), uint16_t(s.size()), 2), 0);
    EXPECT_EQ(twin_.last().keyNumber, 130);
    EXPECT_EQ(twin_.last().dataLength, s.size());
    EXPECT_EQ(flagsSent(c.flags.size()), c.sent);
    // The rewritten flags must go into a copy, because the caller may use the same specification
    // again for a file of another version.
    EXPECT_EQ(spec(c.flags), s) << "the caller's specification is left";
    // Dropping keeps the old files' numbering.
    ASSERT_EQ(file_.DropIndex(2, false), 0);
    // The two methods differ for old files: CreateIndex sent 130 above at either version, but
    // DropIndex sends plain 2 below 0x60.
    EXPECT_EQ(twin_.last().keyNumber, c.version < 0x60 ? 2 : 130);
  }
}

TEST_F(TvrnFileTest, TransactionIdentifiersTravelInTheOwnKeyBuffer) {
  uint8_t savepoint[4] = {};
  twin_.answer({0, std::nullopt, std::nullopt, std::vector<uint8_t>{5, 0, 0, 0}, 4});
  ASSERT_EQ(file_.BeginTransaction(300, savepoint), 0);
  EXPECT_EQ(twin_.last().operation, 2319u);
  // A begin sends 8 zero bytes, and the engine's 4-byte identifier comes back in the same buffer.
  // It is then copied to the caller's savepoint.
  EXPECT_EQ(twin_.last().key, std::vector<uint8_t>(8, 0));
  EXPECT_EQ(std::vector<uint8_t>(savepoint, savepoint + 4), (std::vector<uint8_t>{5, 0, 0, 0}));
  // The savepoint is optional; a caller that does not need the identifier may pass null.
  ASSERT_EQ(file_.BeginTransaction(400, nullptr), 0);
  EXPECT_EQ(twin_.last().operation, 2419u);
  ASSERT_EQ(file_.AbortTransaction(savepoint), 0);
  // The 4 bytes of the identifier are widened to 8 with zeros, so the buffer must not keep older
  // bytes in its second half.
  EXPECT_EQ(twin_.last().key, (std::vector<uint8_t>{5, 0, 0, 0, 0, 0, 0, 0}));
  // The abort just left 5 in the own key buffer. With a null identifier the method has to zero all
  // 8 bytes again, or the end would carry the old identifier.
  ASSERT_EQ(file_.EndTransaction(nullptr), 0);
  EXPECT_EQ(twin_.last().key, std::vector<uint8_t>(8, 0));
  EXPECT_EQ(twin_.last().keyNumber, 0);
}

TEST_F(TvrnFileTest, ALackOfMemoryAnswers101BeforeAnyRequest) {
  std::vector<uint8_t> s(16, 0);
  // A version below 0x60 makes CreateIndex work on a copy of the specification, and that copy is
  // the allocation which has to fail.
  openAtVersion(0x50);
  // The failure is armed afresh before each call, so that it strikes the first allocation that
  // call makes. For an open with an owner name, this comes before the request is sent.
  RecmgrFailAllocationAfter(1);
  EXPECT_EQ(file_.CreateIndex(s.data(), 16, 1), 101);
  RecmgrFailAllocationAfter(1);
  EXPECT_EQ(file_.SetOwner("Secret1", 1), 101);
  RecmgrFailAllocationAfter(1);
  EXPECT_EQ(file_.Open(nullptr, "C:\\d\\t.dat", "", "", "", "", 0, "Secret1"), 101);
  EXPECT_TRUE(twin_.requests().empty());
  // Without the statistics' key area the open still stands, without statistics.
  RecmgrFailAllocationAfter(1);
  // Without an owner name the first allocation comes after the open request, for the statistics.
  // The file is already open by then, so the method answers 0; an error would make the caller
  // believe there is nothing to close.
  EXPECT_EQ(file_.Open(nullptr, "C:\\d\\t.dat", "", "", "", "", 0, nullptr), 0);
  EXPECT_EQ(twin_.requests().size(), 1u);
}

// --- Long-value chunks.

uint32_t get32(const std::vector<uint8_t>& d, size_t at) {
  return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}
// Joins two 32-bit halves, the low one first, into the 64-bit address that a descriptor carries.
uint64_t reference(const std::vector<uint8_t>& d, size_t at) { return get32(d, at) | uint64_t(get32(d, at + 4)) << 32; }
// Neighbouring bytes differ by 7, so a piece shifted by one byte is noticed. The sequence repeats
// every 256 bytes, so pieces that start at multiples of 4096 are told apart by their seed.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
  return v;
}
const std::vector<uint8_t> kPosition{0x11, 0x22, 0x33, 0x44};

// At 0x60 a read first gets the position and then fetches pieces of at most 4096 bytes. The
// request area must hold a descriptor and declares 1612 bytes for a small piece, so the final 904
// bytes go through a scratch and are copied over.
TEST_F(TvrnFileTest, AChunkReadGoesInPiecesIntoTheDestinationOrThroughAScratch) {
  openAtVersion(0x60);
  std::vector<uint8_t> first = pattern(4096, 1), second = pattern(904, 9);
  twin_.answer({0, kPosition});
  twin_.answer({0, first});
  twin_.answer({0, second});
  std::vector<uint8_t> out(5000, 0xEE);
  uint32_t total = 77;
  EXPECT_EQ(file_.ReadChunk(out.data(), 5000, 30, &total), 0);
  EXPECT_EQ(total, 5000u);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), out.begin()));
  EXPECT_TRUE(std::equal(second.begin(), second.end(), out.begin() + 4096));
  ASSERT_EQ(twin_.requests().size(), 3u);
  EXPECT_EQ(twin_.requests()[0].operation, 22u);
  struct Piece {
    bool intoDestination;
    uint32_t declared, offset, length;
  };
  // 5000 bytes from offset 30 split into 4096 at 30 and 904 at 30 + 4096 = 4126. The first
  // declares its own 4096 bytes of the destination, the second the 1612 of the scratch.
  const Piece pieces[] = {{true, 4096, 30, 4096}, {false, 1612, 4126, 904}};
  for (size_t i = 0; i < 2; ++i) {
    const RecordedRequest& r = twin_.requests()[i + 1];
    SCOPED_TRACE(i);
    EXPECT_EQ(r.operation, 23u);
    EXPECT_EQ(r.keyNumber, 254);
    EXPECT_EQ(r.keyBuffer, nullptr);
    EXPECT_EQ(r.dataBuffer == out.data() + (i ? 4096 : 0), pieces[i].intoDestination);
    EXPECT_EQ(r.dataLength, pieces[i].declared);
    EXPECT_EQ(r.dataBufferSize, pieces[i].declared);
    // The descriptor begins with the position that the first request returned, so the piece is
    // taken from the current record.
    EXPECT_EQ(std::vector<uint8_t>(r.data.begin(), r.data.begin() + 4), kPosition);
    EXPECT_EQ(get32(r.data, 4), 0x80000000u);
    EXPECT_EQ(get32(r.data, 8), 1u);
    EXPECT_EQ(get32(r.data, 12), pieces[i].offset);
    EXPECT_EQ(get32(r.data, 16), pieces[i].length);
    // A zero reference goes with data that comes back in the request's own area. MoveChunk sends
    // an address here instead.
    EXPECT_EQ(reference(r.data, 20), 0u);
  }
  // The scratch is a zeroed area past its descriptor.
  const std::vector<uint8_t>& scratch = twin_.requests()[2].data;
  EXPECT_TRUE(std::all_of(scratch.begin() + 28, scratch.end(), [](uint8_t b) { return b == 0; }));
}

// The caller learns how much arrived from the total and not from the status, which is 0 in all
// these cases. A maintainer who changes this must look at callers that stop when the total is
// short.
TEST_F(TvrnFileTest, AChunkReadStopsAtAShortOrFailedPieceAndAnswers0) {
  openAtVersion(0x60);
  struct Case {
    std::vector<ScriptedAnswer> answers;
    uint32_t total;
    size_t requests;
  };
  // 9000 bytes would take three pieces. A piece of 4000 instead of 4096 ends the read after two
  // requests, and a failing second piece with length 0 leaves the 4096 already delivered.
  const Case cases[] = {
      {{{0, kPosition}, {0, pattern(4000, 3)}}, 4000, 2},
      {{{0, kPosition}, {0, pattern(4096, 3)}, {103, std::nullopt, 0}}, 4096, 3},
      // A failed piece that leaves the length as declared brings nothing.
      {{{0, kPosition}, {62}}, 0, 2},
      // A failed get position leaves a total of 0, whatever was there.
      {{{8}}, 0, 1},
  };
  for (const Case& c : cases) {
    twin_.clear();
    for (const ScriptedAnswer& a : c.answers) twin_.answer(a);
    std::vector<uint8_t> out(9000, 0xEE);
    uint32_t total = 12345;
    EXPECT_EQ(file_.ReadChunk(out.data(), 9000, 0, &total), 0);
    EXPECT_EQ(total, c.total);
    EXPECT_EQ(twin_.requests().size(), c.requests);
  }
}

// A write needs no position request. Each piece names its offset, its length and the address of
// the source bytes, so the data itself is not copied into the 1608-byte area, and the source must
// stay in place during the call.
TEST_F(TvrnFileTest, AChunkWriteSendsReferencedPiecesInZeroedAreas) {
  openAtVersion(0x60);
  std::vector<uint8_t> source = pattern(10000, 5);
  EXPECT_EQ(file_.WriteChunk(source.data(), 10000, 30), 0);
  ASSERT_EQ(twin_.requests().size(), 3u);
  const uint32_t lengths[] = {4096, 4096, 1808};
  for (size_t i = 0; i < 3; ++i) {
    const RecordedRequest& r = twin_.requests()[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(r.operation, 53u);
    EXPECT_EQ(r.keyNumber, 254);
    EXPECT_EQ(r.keyBuffer, own());
    EXPECT_EQ(r.dataLength, 1608u);
    EXPECT_EQ(r.dataBufferSize, 1608u);
    EXPECT_EQ(get32(r.data, 0), 0x80000001u);
    EXPECT_EQ(get32(r.data, 4), 1u);
    // The offsets advance by the full piece size: 30, 4126 and 8222. The last length is what
    // remains, 10000 - 2 * 4096 = 1808.
    EXPECT_EQ(get32(r.data, 8), 30 + 4096 * i);
    EXPECT_EQ(get32(r.data, 12), lengths[i]);
    EXPECT_EQ(reference(r.data, 16), uint64_t(reinterpret_cast<uintptr_t>(source.data() + 4096 * i)));
    // The descriptor ends at byte 24, and the rest of the area must be zero so that no leftover
    // memory is sent along.
    EXPECT_TRUE(std::all_of(r.data.begin() + 24, r.data.end(), [](uint8_t b) { return b == 0; }));
  }
  // The first failing piece is the answer and ends the write.
  twin_.clear();
  twin_.answerStatus(0);
  twin_.answerStatus(84);
  // The third piece is not sent after the failure. The first piece has been accepted by then, so a
  // failed write can leave the record partly changed.
  EXPECT_EQ(file_.WriteChunk(source.data(), 10000, 30), 84);
  EXPECT_EQ(twin_.requests().size(), 2u);
}

TEST_F(TvrnFileTest, ATruncateSendsItsSubfunctionAndTheNewEnd) {
  openAtVersion(0x60);
  twin_.answerStatus(103);
  // The new end follows the subfunction directly, at byte 4, with no offset or length as in a
  // write. The engine's status is handed back as it is.
  EXPECT_EQ(file_.TruncateChunk(130), 103);
  ASSERT_EQ(twin_.requests().size(), 1u);
  const RecordedRequest& r = twin_.last();
  EXPECT_EQ(r.operation, 53u);
  EXPECT_EQ(r.keyNumber, 254);
  EXPECT_EQ(r.dataLength, 1608u);
  EXPECT_EQ(get32(r.data, 0), 0x80000004u);
  EXPECT_EQ(get32(r.data, 4), 130u);
}

TEST_F(TvrnFileTest, AMoveIntoItsOwnRangeCopiesFromTheEndThroughTheStagingArea) {
  openAtVersion(0x60);
  // Source and target are the same, so there is nothing to move and not even the position is read.
  EXPECT_EQ(file_.MoveChunk(40, 40, 6000), 0);
  EXPECT_TRUE(twin_.requests().empty());
  twin_.answer({0, kPosition});
  // The bytes of a move go to the staging area by reference, so the answer scripts a length and no
  // data. It must equal the piece asked for, or the move stops.
  twin_.answer({0, std::nullopt, 1904});
  twin_.answerStatus(0);
  twin_.answer({0, std::nullopt, 4096});
  twin_.answerStatus(0);
  // The ranges overlap with the target behind the source, so the tail goes first: 1904 bytes from
  // 4096 to 4196, then 4096 bytes from 0 to 100. Starting at the front would overwrite bytes 4096
  // to 4195 before they were read.
  EXPECT_EQ(file_.MoveChunk(0, 100, 6000), 0);
  ASSERT_EQ(twin_.requests().size(), 5u);
  const auto& q = twin_.requests();
  EXPECT_EQ(q[0].operation, 22u);
  const uint32_t from[] = {4096, 0}, to[] = {4196, 100}, length[] = {1904, 4096};
  for (size_t i = 0; i < 2; ++i) {
    // After the position request the reads and writes alternate, so piece i is read by request 1 +
    // 2i and written by request 2 + 2i.
    const RecordedRequest& read = q[1 + 2 * i];
    const RecordedRequest& write = q[2 + 2 * i];
    SCOPED_TRACE(i);
    EXPECT_EQ(read.operation, 23u);
    EXPECT_EQ(read.dataLength, 1612u);
    EXPECT_EQ(get32(read.data, 4), 0x80000001u);
    EXPECT_EQ(get32(read.data, 12), from[i]);
    EXPECT_EQ(get32(read.data, 16), length[i]);
    EXPECT_EQ(write.operation, 53u);
    EXPECT_EQ(get32(write.data, 8), to[i]);
    EXPECT_EQ(get32(write.data, 12), length[i]);
    // Both refer to the same staging area.
    EXPECT_EQ(reference(read.data, 20), reference(write.data, 16));
    EXPECT_NE(reference(read.data, 20), 0u);
  }
  // A piece that comes back short cannot be moved whole.
  twin_.clear();
  twin_.answer({0, kPosition});
  twin_.answer({0, std::nullopt, 10});
  // Only 10 of 50 bytes came back. The method answers 103 and sends no write, since the staging
  // area does not hold the full piece.
  EXPECT_EQ(file_.MoveChunk(100, 0, 50), 103);
  EXPECT_EQ(twin_.requests().size(), 2u);
}

// Below 0x60 there are no chunk requests. A read fetches the whole record and copies the part
// asked for; a write fetches it, changes the bytes in memory and sends it back with an ordinary
// update (3).
TEST_F(TvrnFileTest, OlderFilesReadAndRewriteTheWholeRecord) {
  openAtVersion(0x50);
  const std::vector<uint8_t> record = pattern(30, 1);
  // A read past the record's end brings nothing and answers 0.
  twin_.answer({0, kPosition});
  twin_.answer({0, record});
  std::vector<uint8_t> out(100, 0xEE);
  uint32_t total = 9;
  EXPECT_EQ(file_.ReadChunk(out.data(), 100, 40, &total), 0);
  EXPECT_EQ(total, 0u);
  ASSERT_EQ(twin_.requests().size(), 2u);
  EXPECT_EQ(twin_.requests()[1].operation, 23u);
  // Key number 255 asks for the whole record, where the chunk reads of newer files send 254.
  EXPECT_EQ(twin_.requests()[1].keyNumber, 255);
  // A read inside delivers up to the record's end.
  twin_.clear();
  twin_.answer({0, kPosition});
  twin_.answer({0, record});
  // The record has 30 bytes, so from offset 20 only 10 of the 100 requested bytes exist, and the
  // total says so.
  EXPECT_EQ(file_.ReadChunk(out.data(), 100, 20, &total), 0);
  EXPECT_EQ(total, 10u);
  EXPECT_TRUE(std::equal(record.begin() + 20, record.end(), out.begin()));
  // A write past the end answers 103 and rewrites nothing.
  twin_.clear();
  twin_.answer({0, kPosition});
  twin_.answer({0, record});
  // Offset 31 is beyond the 30-byte record and would leave a gap at byte 30, so the update is not
  // sent.
  EXPECT_EQ(file_.WriteChunk("abc", 3, 31), 103);
  EXPECT_EQ(twin_.requests().size(), 2u);
  // A write inside keeps the bytes after it.
  twin_.clear();
  twin_.answer({0, kPosition});
  twin_.answer({0, record});
  EXPECT_EQ(file_.WriteChunk("abc", 3, 10), 0);
  ASSERT_EQ(twin_.requests().size(), 3u);
  const RecordedRequest& rewrite = twin_.last();
  EXPECT_EQ(rewrite.operation, 3u);
  std::vector<uint8_t> expected = record;
  std::memcpy(expected.data() + 10, "abc", 3);
  // The update must carry all 30 bytes: the new ones at 10 to 12 and the old ones from 13 on.
  // Sending only the changed part would cut the record short.
  EXPECT_EQ(rewrite.data, expected);
  // A failed position is the answer.
  twin_.clear();
  twin_.answerStatus(8);
  // This differs from files at 0x60, where the same failed position read gives status 0 and a
  // total of 0.
  EXPECT_EQ(file_.ReadChunk(out.data(), 100, 0, &total), 8);
  RecmgrFailAllocationAfter(1);
  EXPECT_EQ(file_.WriteChunk("abc", 3, 10), 101);
}

TEST(TvrnFileHelpers, TrimPadAndScramble) {
  // The tail mixes blanks with a tab, a carriage return and a line feed, and TrimRight has to
  // remove the lot.
  char text[16] = "name \t\r\n ";
  CTvrnFile::TrimRight(text, std::strlen(text));
  EXPECT_STREQ(text, "name");
  char padded[12] = "ab";
  // Guards the byte just past the width. PadRight(padded, 8) replaces the zeros at 2 to 7 with
  // blanks and must stop before index 8, and the comparison takes 9 characters to include it.
  padded[8] = 'z';
  CTvrnFile::PadRight(padded, 8);
  EXPECT_EQ(std::string(padded, 9), "ab      z");
  // The third value covers a control byte and bytes above 0x7F. The letter z follows them because
  // it is not a hexadecimal digit and so ends the \x80 escape.
  for (const char* plain : {"Secret1 ", "MASTER  ", "\x01\xff\x80zzzzz"}) {
    uint8_t area[9];
    std::memcpy(area, plain, 8);
    // A nonzero ninth byte shows that the terminator at the end is written by the methods and was
    // not there before.
    area[8] = 0x77;
    CTvrnFile::ScramblePasswordB(area);
    // After ScramblePasswordB the 8 bytes are compared from area + 1, and the plain text must not
    // stand there. ScramblePasswordA then restores it from area itself and leaves byte 8 zero, so
    // the pair needs all nine bytes.
    EXPECT_NE(std::memcmp(area + 1, plain, 8), 0);
    CTvrnFile::ScramblePasswordA(area);
    EXPECT_EQ(std::memcmp(area, plain, 8), 0);
    EXPECT_EQ(area[8], 0);
  }
}

}  // namespace
