// CSession against the recording twin: what its creation, options, transactions and
// comparisons send and keep, and the compare-type rules.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "recmgr/compare_handles.h"
#include "recmgr/dict/recmgr_table.h"
#include "recmgr/engine_capabilities.h"
#include "recmgr/recmgr_allocated.h"
#include "recmgr/rova_api.h"
#include "recmgr/session.h"
#include "recmgr/status_codes.h"
#include "recmgr/testing/library_environment.h"
#include "recmgr/testing/recording_record_call.h"

namespace {

// The initialiser runs before main, so the environment is registered ahead of the first test; the
// test framework owns it and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new recmgr::testing::LibraryEnvironment);

using recmgr::testing::RecordingRecordCall;

// Gives each test a live session of type 4 whose engine requests go to twin_, where the test can
// queue answers and read back what was sent. Tests that count requests rely on the record being
// empty when their body starts.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Decided once here, so that sessions send no version queries to the twin.
    TvrnForgetCapabilities();
    TvrnDecideCapabilities([](uint8_t*, uint16_t) { return uint16_t(1); });
    // Creation itself sends a reset request to the twin, so the record is cleared right after;
    // otherwise each count of requests in the tests would be one too high.
    ASSERT_EQ(CSession::Create("alice", "pw", "DEMO", 4, &session_, twin_), 0);
    twin_.clear();
  }
  void TearDown() override {
    // Disarms an allocation failure that a test left set, as the one for a catalogue that cannot
    // be made does, before the session is ended.
    RecmgrFailAllocationAfter(0);
    // The pointer is null when creation failed, since TearDown runs even after a fatal failure in
    // SetUp. The session has to end here, while twin_ still exists, because ending sends a last
    // request to it.
    if (session_) session_->EndSession();
    TvrnForgetCapabilities();
  }
  // Option kind 3 takes a text of the form "Name,value", whose address travels through the integer
  // argument.
  int32_t option(const char* text) { return session_->SetOption(3, reinterpret_cast<intptr_t>(text), 0); }
  RecordingRecordCall twin_;
  CSession* session_ = nullptr;
};

TEST_F(SessionTest, CreationResetsUnderTheNewIdentityAndEndingStopsIt) {
  // Type 4 must set 0x0100 in the flags of the client record, and type 0 must leave them zero; the
  // rest of the record and the session's defaults are checked alike for both.
  for (uint32_t type : {4u, 0u}) {
    // A twin of its own keeps the fixture session's requests out of the counts: one after
    // creation, two after the end.
    RecordingRecordCall twin;
    CSession* session = nullptr;
    ASSERT_EQ(CSession::Create(nullptr, nullptr, nullptr, type, &session, twin), 0);
    ASSERT_EQ(twin.requests().size(), 1u);
    const auto& reset = twin.last();
    EXPECT_EQ(reset.operation, 28u);
    ASSERT_EQ(reset.client.size(), 32u);
    EXPECT_EQ(reset.client[0], 0x01);
    EXPECT_EQ(reset.client[1], 0x07);
    uint32_t flags = 0;
    // The flags are the four bytes at offset 4 of the 32-byte client record; copying them out
    // avoids a misaligned read.
    std::memcpy(&flags, reset.client.data() + 4, 4);
    EXPECT_EQ(flags, type == 4 ? 0x0100u : 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reset.client.data() + 28), 2), "LV");
    // Creation got null for the user, which must read back as an empty text and not as a null
    // pointer.
    EXPECT_STREQ(session->sessionUser(), "");
    EXPECT_STREQ(session->defaultDir(), ".");
    EXPECT_EQ(session->accessMode(), 2);
    EXPECT_TRUE(session->savepointFlag());
    EXPECT_TRUE(session->msAccessCompatible());
    EXPECT_EQ(session->EndSession(), 0);
    ASSERT_EQ(twin.requests().size(), 2u);
    EXPECT_EQ(twin.last().operation, 25u);
  }
}

TEST_F(SessionTest, ASessionWithoutMemoryIsNotMade) {
  // Each pass lets creation get one allocation further before the failure, so its steps fail in
  // turn. Once n exceeds what creation allocates, it succeeds and the session only has to be
  // ended.
  for (int64_t n = 1; n <= 16; ++n) {
    RecordingRecordCall twin;
    // A non-null start value, never dereferenced, shows that a failed creation itself writes null
    // to the caller's pointer.
    CSession* session = reinterpret_cast<CSession*>(this);
    RecmgrFailAllocationAfter(n);
    int32_t status = CSession::Create("u", "p", "t", 4, &session, twin);
    RecmgrFailAllocationAfter(0);
    if (status == 0) {
      session->EndSession();
      continue;
    }
    EXPECT_EQ(status, kRecmgrNoMemory) << n;
    EXPECT_EQ(session, nullptr) << n;
  }
}

TEST_F(SessionTest, NamedOptionsAsTheirRulesSay) {
  struct Case {
    const char* text;
    int32_t openMode;
    // The file version option is given in tenths and kept as a whole number: 70 gives 7, and 95
    // gives 9 because the remainder is dropped.
    uint8_t fileVersion;
    const char* defaultDir;
  };
  // Names match without regard to case, and a value ends at the next comma, so "C:\\a,ignored"
  // keeps only "C:\\a". A positive open mode, an unknown name and a missing value change nothing,
  // yet still answer 0.
  const Case cases[] = {
      {"OpenMode,-2", -2, 0, "."},
      {"openmode,3", 0, 0, "."},
      {"File Version,70", 0, 7, "."},
      {"File Version,60", 0, 6, "."},
      {"FILE VERSION,95", 0, 9, "."},
      {"DefaultDir,C:\\x", 0, 0, "C:\\x"},
      {"DefaultDir,C:\\a,ignored", 0, 0, "C:\\a"},
      {"Unknown,5", 0, 0, "."},
      {"OpenMode", 0, 0, "."},
      {"OpenMode,", 0, 0, "."},
      {"", 0, 0, "."},
  };
  for (const Case& c : cases) {
    CSession* s = nullptr;
    // Options stay set for the life of a session, so each row needs a fresh one; otherwise the -2
    // of the first row would still show in the later ones.
    ASSERT_EQ(CSession::Create("", "", "", 4, &s, twin_), 0);
    EXPECT_EQ(s->SetOption(3, reinterpret_cast<intptr_t>(c.text), 0), 0) << c.text;
    EXPECT_EQ(s->openMode(), c.openMode) << c.text;
    EXPECT_EQ(s->fileVersion(), c.fileVersion) << c.text;
    EXPECT_STREQ(s->defaultDir(), c.defaultDir) << c.text;
    s->EndSession();
  }
  // The flags, read as decimal numbers.
  EXPECT_EQ(option("Legacy,1"), 0);
  // 12 turns the flag on as 1 would: a number other than zero counts as true.
  EXPECT_EQ(option("UseBookmarks,12"), 0);
  // This flag starts out on, so only switching it off can show that the option is read.
  EXPECT_EQ(option("MSAccessCompatible,0"), 0);
  EXPECT_TRUE(session_->legacy());
  EXPECT_TRUE(session_->useBookmarks());
  EXPECT_FALSE(session_->msAccessCompatible());
  EXPECT_EQ(option("Legacy,0"), 0);
  EXPECT_FALSE(session_->legacy());
}

TEST_F(SessionTest, NamedOptionsLeaveTheCallersTextAndCutLongValues) {
  // A literal sits in read-only memory: splitting it in place would fault.
  EXPECT_EQ(option("DefaultDir,D:\\data"), 0);
  EXPECT_STREQ(session_->defaultDir(), "D:\\data");
  // A writable array does not fault when it is split in place, so the comparison after the call is
  // what would reveal a comma overwritten by a terminator.
  char text[] = "OpenMode,-18";
  EXPECT_EQ(option(text), 0);
  EXPECT_STREQ(text, "OpenMode,-18");
  EXPECT_EQ(session_->openMode(), -18);
  // The value of 10000 characters must be cut to 255 and still be accepted with status 0.
  std::string longDir = "DefaultDir," + std::string(10000, 'd');
  EXPECT_EQ(option(longDir.c_str()), 0);
  EXPECT_EQ(std::strlen(session_->defaultDir()), 255u);
  // A name this long, with no comma at all, must be passed over without touching the directory
  // kept before; the last check of the test covers that.
  std::string longName(10000, 'n');
  EXPECT_EQ(option(longName.c_str()), 0);
  EXPECT_EQ(session_->SetOption(3, 0, 0), 0) << "a null text is ignored";
  EXPECT_EQ(std::strlen(session_->defaultDir()), 255u);
}

TEST_F(SessionTest, AccessModeAndSavepointFlag) {
  // 4 is not an accepted access mode: the answer is a positive warning, not an error, and the mode
  // stays at 2.
  EXPECT_EQ(session_->SetOption(2, 4, 0), kRecmgrOptionsIgnored);
  EXPECT_EQ(session_->accessMode(), 2);
  EXPECT_EQ(session_->SetOption(2, 8, 0), 0);
  EXPECT_EQ(session_->accessMode(), 8);
  // Only the low 32 bits count.
  EXPECT_EQ(session_->SetOption(2, intptr_t((int64_t(1) << 32) | 2), 0), 0);
  // The mode was 8 before this call, so reading 2 proves that the value was taken and not merely
  // ignored.
  EXPECT_EQ(session_->accessMode(), 2);
  EXPECT_EQ(session_->SetOption(6, 0, 0), 0);
  EXPECT_FALSE(session_->savepointFlag());
  EXPECT_EQ(session_->SetOption(6, 7, 0), 0);
  EXPECT_TRUE(session_->savepointFlag());
  // An unknown option kind is passed over with status 0, unlike a bad access mode, which warns.
  EXPECT_EQ(session_->SetOption(99, 7, 0), 0);
}

TEST_F(SessionTest, BeginSendsTheBiasOfTheModesAndKeepsTheIdentifier) {
  struct Case {
    int32_t accessMode;
    int32_t savepointFlag;
    uint32_t operation;
  };
  // The operation is 19 plus a bias. Access mode 2 adds 3000 whatever the savepoint flag says;
  // mode 8 adds 2300 with the flag on and 2400 with it off, giving 2319 and 2419.
  const Case cases[] = {{2, 1, 3019}, {8, 1, 2319}, {8, 0, 2419}, {2, 0, 3019}};
  uint8_t id = 1;
  for (const Case& c : cases) {
    ASSERT_EQ(session_->SetOption(2, c.accessMode, 0), 0);
    ASSERT_EQ(session_->SetOption(6, c.savepointFlag, 0), 0);
    twin_.clear();
    // Queues the answer to the coming begin: success, with an identifier whose first byte is id.
    // The session must store these bytes with the level, because ending the level sends them back.
    twin_.answer({0, std::nullopt, std::nullopt, std::vector<uint8_t>{id, 0, 0, 0}, 4u});
    // The levels of the four rows pile up in one session, so each needs a name of its own or the
    // begin would be refused as a duplicate.
    std::string name = "SP" + std::to_string(id);
    ASSERT_EQ(session_->BeginTransaction(name.c_str()), 0);
    ASSERT_EQ(twin_.requests().size(), 1u);
    EXPECT_EQ(twin_.last().operation, c.operation);
    EXPECT_EQ(twin_.last().keyLength, 8u);
    EXPECT_EQ(twin_.last().keyNumber, 0);
    RecmgrSavepoint level{};
    // Levels are indexed from zero in the order they were begun, so identifier 1 sits at index 0.
    ASSERT_TRUE(session_->savepointAt(id - 1, &level));
    EXPECT_STREQ(level.name, name.c_str());
    EXPECT_EQ(level.identifier[0], id);
    ++id;
  }
}

TEST_F(SessionTest, SavepointNamesCollideWithoutRegardToCaseAndAfterThirtyCharacters) {
  ASSERT_EQ(session_->BeginTransaction("SP1"), 0);
  twin_.clear();
  EXPECT_EQ(session_->BeginTransaction("sp1"), kRecmgrSavepointExists);
  // Both names have 100 characters but first differ, other than in case, at the 31st. Names are
  // cut to 30 characters before they are compared, so the second counts as a repeat of the first.
  std::string a = std::string(30, 'x') + "A" + std::string(69, 'a');
  std::string b = std::string(30, 'X') + "B" + std::string(69, 'b');
  EXPECT_EQ(session_->BeginTransaction(a.c_str()), 0);
  EXPECT_EQ(session_->BeginTransaction(b.c_str()), kRecmgrSavepointExists);
  // Of the three begins since the record was cleared only one reached the engine: a colliding name
  // is refused before anything is sent.
  EXPECT_EQ(twin_.requests().size(), 1u);
  RecmgrSavepoint level{};
  ASSERT_TRUE(session_->savepointAt(1, &level));
  EXPECT_EQ(std::strlen(level.name), 30u);
  // The transaction itself is the empty name, which collides too.
  EXPECT_EQ(session_->BeginTransaction(nullptr), 0);
  EXPECT_EQ(session_->BeginTransaction(""), kRecmgrSavepointExists);
}

TEST_F(SessionTest, EndingALevelRemovesItAndTheNewerOnesBeforeTheRequest) {
  // The three answers are used up in order, so the unnamed transaction gets identifier 1, SP1 gets
  // 2 and SP2 gets 3.
  for (uint8_t id = 1; id <= 3; ++id) twin_.answer({0, std::nullopt, std::nullopt, std::vector<uint8_t>{id, 0, 0, 0}, 4u});
  ASSERT_EQ(session_->BeginTransaction(nullptr), 0);
  ASSERT_EQ(session_->BeginTransaction("SP1"), 0);
  ASSERT_EQ(session_->BeginTransaction("SP2"), 0);
  twin_.clear();
  // An unknown name is refused on the session's side: no request goes out and all three levels
  // stay.
  EXPECT_EQ(session_->CommitTransaction("SP9"), kRecmgrSavepointUnknown);
  EXPECT_TRUE(twin_.requests().empty());
  EXPECT_EQ(session_->savepointCount(), 3);

  EXPECT_EQ(session_->RollbackTransaction("sp1"), 0);
  ASSERT_EQ(twin_.requests().size(), 1u);
  EXPECT_EQ(twin_.last().operation, 2021u);
  EXPECT_EQ(twin_.last().keyNumber, 1);
  // The key carries identifier 2, that of SP1, though SP2 was the newest level. SP1 and SP2 are
  // both dropped, which leaves one level of three.
  EXPECT_EQ(twin_.last().key[0], 2);
  EXPECT_EQ(session_->savepointCount(), 1);

  // A failing end still has removed its levels, and answers the folded status.
  twin_.answerStatus(39);
  // Status 39 folds to 39 - 4999 = -4960.
  EXPECT_EQ(session_->CommitTransaction(nullptr), RecmgrMapStatus(39));
  EXPECT_EQ(twin_.last().operation, 2020u);
  EXPECT_EQ(twin_.last().key[0], 1);
  EXPECT_EQ(session_->savepointCount(), 0);

  // No level at all: no key.
  EXPECT_EQ(session_->CommitTransaction(nullptr), 0);
  EXPECT_EQ(twin_.last().keyNumber, 0);
}

TEST_F(SessionTest, AFailedBeginKeepsNoLevel) {
  twin_.answerStatus(37);
  EXPECT_EQ(session_->BeginTransaction("SP1"), RecmgrMapStatus(37));
  EXPECT_EQ(session_->savepointCount(), 0);
}

TEST_F(SessionTest, ABeginWhoseLevelCannotBeKeptAbortsIt) {
  twin_.answer({0, std::nullopt, std::nullopt, std::vector<uint8_t>{7, 0, 0, 0}, 4u});
  // Makes the allocation for the new level fail after the engine has already begun the
  // transaction.
  RecmgrFailAllocationAfter(1);
  EXPECT_EQ(session_->BeginTransaction(nullptr), kRecmgrNoMemory);
  RecmgrFailAllocationAfter(0);
  // The begin is followed by an abort that carries the identifier just received, 7. Without it the
  // engine would keep a transaction open that the session has no level for and so could not end.
  ASSERT_EQ(twin_.requests().size(), 2u);
  EXPECT_EQ(twin_.last().operation, 2021u);
  EXPECT_EQ(twin_.last().keyNumber, 1);
  EXPECT_EQ(twin_.last().key[0], 7);
  EXPECT_EQ(session_->savepointCount(), 0);
}

// A sequence that weighs letters without regard to case.
std::array<uint8_t, kRecmgrSequenceBytes> foldingSequence(uint8_t signature = 0xAC) {
  std::array<uint8_t, kRecmgrSequenceBytes> s{};
  s[0] = signature;
  // The 256 weights follow a header of 9 bytes, 265 in all. The letter 'a' (97) gets the weight 65
  // of 'A'; other bytes weigh their own value.
  for (int c = 0; c < 256; ++c) s[9 + c] = uint8_t(c >= 'a' && c <= 'z' ? c - 32 : c);
  return s;
}

TEST_F(SessionTest, StringCompareByModes) {
  uint32_t folding = RecmgrCompareHandleAdd(foldingSequence().data());
  struct Case {
    const char* a;
    int32_t mode;
    const char* b;
    int32_t result;
  };
  // Bytes compare as unsigned: 0xE9 is 233 and sorts after "e" (101), where a signed char would
  // sort it before. A null text reads as an empty one.
  const Case cases[] = {
      {"abc", 0, "abd", -1},   {"abc", 0, "abc", 0},  {"abc", 0, "ab", 1},      {"ab", 0, "abc", -1},
      {"\xE9", 0, "e", 1},     {nullptr, 0, "", 0},   {"ABC", 1, "abc", 0},     {nullptr, 1, nullptr, 0},
      {"abc", int32_t(folding), "ABD", -1}, {"ABC", int32_t(folding), "abc", 0}, {"abc", int32_t(folding), "ab", 1},
  };
  for (const Case& c : cases) {
    // 99 is no expected result, so a call that leaves the result unwritten fails the row.
    int32_t result = 99;
    EXPECT_EQ(session_->StringCompare(c.a, c.mode, c.b, &result), 0) << (c.a ? c.a : "(null)") << c.mode;
    EXPECT_EQ(result, c.result) << (c.a ? c.a : "(null)") << " " << c.mode << " " << (c.b ? c.b : "(null)");
  }
  // Mode 1 answers the runtime's value unchanged.
  int32_t result = 0;
  EXPECT_EQ(session_->StringCompare("b", 1, "A", &result), 0);
  // Both letters are lowered first, which gives 98 - 97 = 1; compared as they stand, "b" and "A"
  // would differ by 33.
  EXPECT_EQ(result, 'b' - 'a');
  RecmgrCompareHandleRemove(folding);
}

TEST_F(SessionTest, AnInvalidOrUnknownSequenceAnswers3097AndLeavesTheResult) {
  uint32_t bad = RecmgrCompareHandleAdd(foldingSequence(0xAD).data());
  uint32_t gone = RecmgrCompareHandleAdd(foldingSequence().data());
  RecmgrCompareHandleRemove(gone);
  // Any mode other than 0 and 1 is looked up as a compare handle. The rows are a sequence with a
  // wrong signature byte, a handle already removed, and two numbers not handed out here, of which
  // the first turns into -1 as a signed mode.
  for (uint32_t mode : {bad, gone, 0xFFFFFFFFu, 0x12345678u}) {
    int32_t result = 42;
    EXPECT_EQ(session_->StringCompare("a", int32_t(mode), "b", &result), kRecmgrBadCollatingSequence) << mode;
    EXPECT_EQ(result, 42);
  }
  RecmgrCompareHandleRemove(bad);
}

TEST_F(SessionTest, CompareValuesAsItsRules) {
  struct Case {
    RecmgrTypeDescription a;
    RecmgrTypeDescription b;
    int32_t status;
  };
  // Codes 259 and 3843 pair up in either order, as do 260 and 3844, but not across the pairs. For
  // 359, 3687 and 4967 no attribute counts. For 1383 and 1639 the second attribute may differ by
  // one: 2 against 3 passes, 2 against 4 does not. The first attribute counts for 9, 10, 0x30A,
  // 104 and 106, but not for 11.
  const Case cases[] = {
      {{259, 1, 2, 3}, {3843, 1, 2, 3}, 0},
      {{3843, 1, 2, 3}, {259, 1, 2, 3}, 0},
      {{260, 1, 2, 3}, {3844, 1, 2, 3}, 0},
      {{3844, 1, 2, 3}, {260, 1, 2, 3}, 0},
      {{259, 1, 2, 3}, {260, 1, 2, 3}, kRecmgrTypeNotCompatible},
      {{259, 1, 2, 3}, {3844, 1, 2, 3}, kRecmgrTypeNotCompatible},
      {{359, 1, 2, 3}, {359, 4, 5, 6}, 0},
      {{3687, 1, 2, 3}, {3687, 4, 5, 6}, 0},
      {{4967, 1, 2, 3}, {4967, 4, 5, 6}, 0},
      {{300, 1, 2, 3}, {300, 1, 2, 4}, kRecmgrTypeThirdAttributeDiffers},
      {{1383, 1, 2, 3}, {1383, 1, 3, 3}, 0},
      {{1639, 1, 3, 3}, {1639, 1, 2, 3}, 0},
      {{1383, 1, 2, 3}, {1383, 1, 4, 3}, kRecmgrTypeSecondAttributeDiffers},
      {{300, 1, 2, 3}, {300, 1, 3, 3}, kRecmgrTypeSecondAttributeDiffers},
      {{10, 1, 2, 3}, {10, 5, 2, 3}, kRecmgrTypeFirstAttributeDiffers},
      {{0x30A, 1, 2, 3}, {0x30A, 5, 2, 3}, kRecmgrTypeFirstAttributeDiffers},
      {{9, 1, 2, 3}, {9, 5, 2, 3}, kRecmgrTypeFirstAttributeDiffers},
      {{104, 1, 2, 3}, {104, 5, 2, 3}, kRecmgrTypeFirstAttributeDiffers},
      {{106, 1, 2, 3}, {106, 5, 2, 3}, kRecmgrTypeFirstAttributeDiffers},
      {{11, 1, 2, 3}, {11, 5, 2, 3}, 0},
  };
  for (const Case& c : cases) {
    // Starting at 7 shows that the flag is written on both outcomes, 1 for a match and 0 for a
    // refusal.
    int32_t flag = 7;
    EXPECT_EQ(session_->CompareValues(&c.a, &c.b, &flag), c.status) << c.a.typeCode << " " << c.b.typeCode;
    EXPECT_EQ(flag, c.status == 0 ? 1 : 0) << c.a.typeCode;
  }
}

// A location the file layer refuses before any request answers its own code, not a
// folded engine status (which would read as success).
TEST_F(SessionTest, FileDataPassesTheLocationBuildersRefusalOn) {
  IRecmgrFileData* data = nullptr;
  ASSERT_EQ(session_->CreateFileData(&data), 0);
  const std::string tooLong(300, 'x');
  EXPECT_EQ(data->OpenPath(tooLong.c_str(), 0, nullptr), kRecmgrLocationTooLong);
  EXPECT_TRUE(twin_.requests().empty());
  data->Close();
}

TEST_F(SessionTest, TheTypeOperationsRefuseANullRecord) {
  EXPECT_EQ(session_->GetTypeCatalogInfo(nullptr), kRecmgrNoHandleSlot);
  EXPECT_EQ(session_->GetTypeInfo(nullptr), kRecmgrNoHandleSlot);
}

// The rows a type catalogue cursor yields through the cursor exports.
int countRows(uint32_t cursor) {
  int rows = 0;
  // The restart move already stands on the first row, so it counts as one; each further move steps
  // ahead until a status other than 0 ends the count. The cursor is then past its last row.
  for (int32_t status = RovaMove(0, cursor, kRecmgrMoveRestart, 0); status == 0; status = RovaMove(0, cursor, 1, 0))
    ++rows;
  return rows;
}

TEST_F(SessionTest, ATypeCatalogueIsACursorOfItsOwnDescribedInTheRecord) {
  int32_t record[12];
  // The fill pattern shows which words of the record the call leaves alone: those at index 2 and
  // 11 must still hold it afterwards.
  std::memset(record, 0x5A, sizeof record);
  record[0] = 52;
  ASSERT_EQ(session_->GetTypeCatalogInfo(record), 0);
  const uint32_t cursor = uint32_t(record[1]);
  EXPECT_NE(cursor, 0u);
  EXPECT_EQ(record[2], 0x5A5A5A5A) << "offset 8 keeps what the caller put there";
  for (int i = 0; i < 8; ++i) EXPECT_EQ(record[3 + i], i + 1) << "offset " << 12 + 4 * i;
  EXPECT_EQ(record[11], 0x5A5A5A5A);
  EXPECT_EQ(countRows(cursor), 59);
  // Counting left the cursor at its end, so one more step finds nothing, and a restart is needed
  // before a column can be read.
  EXPECT_EQ(RovaMove(0, cursor, 1, 0), kRecmgrNoFurtherEntry);
  ASSERT_EQ(RovaMove(0, cursor, kRecmgrMoveRestart, 0), 0);
  char name[32];
  int32_t length = 0;
  EXPECT_EQ(RovaRetrieveColumn(0, cursor, 2, name, sizeof name, &length, 0), 0);
  EXPECT_STREQ(name, "BIT");
  uint8_t attribute6[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(RovaRetrieveColumn(0, cursor, 6, attribute6, sizeof attribute6, &length, 0), 0);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(attribute6[2], 0xEE) << "column 6 writes 2 bytes";

  // "Legacy" counts for the catalogues made afterwards only.
  ASSERT_EQ(option("Legacy,1"), 0);
  int32_t legacy[12] = {};
  ASSERT_EQ(session_->GetTypeCatalogInfo(legacy), 0);
  // The legacy table has 42 rows against 59 in the other; the cursor opened earlier must still
  // yield its 59 after the switch.
  EXPECT_EQ(countRows(uint32_t(legacy[1])), 42);
  ASSERT_EQ(RovaMove(0, uint32_t(legacy[1]), kRecmgrMoveRestart, 0), 0);
  int32_t code = 0;
  EXPECT_EQ(RovaRetrieveColumn(0, uint32_t(legacy[1]), 1, &code, 4, &length, 0), 0);
  EXPECT_EQ(code, 0x0F03);
  EXPECT_EQ(countRows(cursor), 59);

  for (uint32_t handle : {cursor, uint32_t(legacy[1])}) EXPECT_EQ(RovaCloseTable(0, handle), 0);
  // The closed handle, zero and an arbitrary number must all be refused alike by the move, the
  // column read and the close.
  for (uint32_t handle : {cursor, 0u, 12345u}) {
    EXPECT_EQ(RovaMove(0, handle, 1, 0), kRecmgrNotATable);
    EXPECT_EQ(RovaRetrieveColumn(0, handle, 2, name, sizeof name, &length, 0), kRecmgrNotATable);
    EXPECT_EQ(RovaCloseTable(0, handle), kRecmgrNotATable);
  }
}

TEST_F(SessionTest, ACatalogueThatCannotBeMadeAnswersWithoutMemory) {
  int32_t record[12] = {};
  RecmgrFailAllocationAfter(1);
  EXPECT_EQ(session_->GetTypeCatalogInfo(record), kRecmgrNoMemory);
  // The failed call must not leave a cursor handle in the record, so the word stays zero.
  EXPECT_EQ(record[1], 0);
}

TEST_F(SessionTest, TypeInformationComesFromTheSessionsOwnCatalogue) {
  RecmgrTypeInformation record{12, -1, 0, nullptr};
  EXPECT_EQ(session_->GetTypeInfo(&record), 0);
  EXPECT_STREQ(record.name, "LONGVARCHAR");
  EXPECT_EQ(record.maxLength, 2000000000);
  // The session's catalogue was made with "Legacy" off and keeps its table.
  ASSERT_EQ(option("Legacy,1"), 0);
  record.sqlType = 103;
  EXPECT_EQ(session_->GetTypeInfo(&record), 0);
  EXPECT_STREQ(record.name, "BIGINT") << "the alternate table's first would be CURRENCY";
  // A type that is not found answers a positive warning and clears the name and length, so the
  // BIGINT row of the previous lookup cannot be mistaken for its result.
  record.sqlType = -1;
  EXPECT_EQ(session_->GetTypeInfo(&record), kRecmgrValueOutOfRange);
  EXPECT_EQ(record.name, nullptr);
  EXPECT_EQ(record.maxLength, 0);
}

}  // namespace
