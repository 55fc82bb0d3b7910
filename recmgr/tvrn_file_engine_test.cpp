// CTvrnFile through the binding to the engine stand-in: what reaches the engine (its
// trace), and what the engine's answers make of files, owners, indexes, the engine's
// capabilities and the locations built for them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "backup/api/vcde_interface.h"
#include "recmgr/client_identifier.h"
#include "recmgr/engine_capabilities.h"
#include "recmgr/status_codes.h"
#include "recmgr/testing/recmgr_engine_fixture.h"
#include "recmgr/tvrn_file.h"

namespace {

using recmgr::testing::kDefaultProfile;
using recmgr::testing::kServerProfile;
using recmgr::testing::kUriProfile;
using recmgr::testing::RecmgrEngineFixture;
using recmgr::testing::TraceLine;

// Fixed length of every record here, and so also the offset at which the long-value tests begin
// their variable part.
constexpr uint16_t kRecordLength = 97;

// Low byte first: 512 becomes 00 02.
void put16(uint8_t* at, uint16_t v) {
  at[0] = uint8_t(v);
  at[1] = uint8_t(v >> 8);
}

// A 16-byte key segment of a create form or an index specification.
void segment(uint8_t* at, uint16_t position, uint16_t length, uint16_t flags, uint8_t type) {
  // Positions count from 1, so position 5 is byte 4 of the record.
  put16(at, position);
  put16(at + 2, length);
  // The added 0x0100 marks an extended type, which is the one stored at byte 10. Flags of 0x0401
  // thus go out as 0x0501.
  put16(at + 4, uint16_t(flags | 0x0100));
  at[10] = type;
}

constexpr uint8_t kTypeString = 0;
constexpr uint8_t kTypeUnsigned = 14;

// Records of 97 bytes, pages of 512, two keys: a unique 4-byte number at 1 and a
// 10-byte text with duplicates at 5.
std::array<uint8_t, 473> createForm(uint8_t version) {
  // A 16-byte header is followed by one 16-byte segment per key, at 16 and 32; what is not set
  // stays zero.
  std::array<uint8_t, 473> form{};
  put16(form.data(), kRecordLength);
  put16(form.data() + 2, 512);
  form[4] = 2;
  // Version 0 leaves the choice to the engine, which then makes a 0x60 file.
  form[5] = version;
  segment(form.data() + 16, 1, 4, 0, kTypeUnsigned);
  segment(form.data() + 32, 5, 10, 0x0001, kTypeString);
  return form;
}

// Text and third are cut to 10 and 8 bytes and padded with blanks. Third starts at byte 14, which
// is position 15, where the table test builds its extra index.
std::vector<uint8_t> record(uint32_t number, const std::string& text, const std::string& third = "") {
  std::vector<uint8_t> r(kRecordLength, ' ');
  std::memcpy(r.data(), &number, 4);
  std::memcpy(r.data() + 4, text.data(), std::min<size_t>(text.size(), 10));
  std::memcpy(r.data() + 14, third.data(), std::min<size_t>(third.size(), 8));
  return r;
}

// Adds a C:\db folder and one client record, shared by all files of a test, to the running engine
// of the base fixture.
class TvrnFileEngineTest : public RecmgrEngineFixture {
 protected:
  void SetUp() override {
    RecmgrEngineFixture::SetUp();
    std::filesystem::create_directories(hostPath("C:\\db\\"));
  }
  // A new file at `path`, opened in `file`.
  void createAndOpen(CTvrnFile& file, const std::string& path, uint8_t version = 0) {
    // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well.
    std::array<uint8_t, 473> form = createForm(version);
    ASSERT_EQ(file.CreateFile(form.data(), path.c_str()), 0) << path;
    ASSERT_EQ(file.Open(nullptr, path.c_str(), "", "", "", "", 0, nullptr), 0) << path;
  }
  CClientIdentifier id_{4};
};

// What each method sends, as the engine records it: operation with bias, key number,
// data and key lengths in.
TEST_F(TvrnFileEngineTest, EveryMethodReachesTheEngineAsItsTableSays) {
  onWorker([&] {
    CTvrnFile file;
    file.Init(id_.record());
    // A second file of version 0x50 is needed because DropIndex sends key -126 for a newer file
    // but the index number itself for an older one. It is also the file that gets closed, renamed
    // and deleted, which leaves the first one open throughout.
    CTvrnFile old;
    old.Init(id_.record());
    ASSERT_NO_FATAL_FAILURE(createAndOpen(file, "C:\\db\\t.dat"));
    ASSERT_NO_FATAL_FAILURE(createAndOpen(old, "C:\\db\\old.dat", 0x50));
    std::vector<uint8_t> one = record(1, "alpha");
    // Inserted before tracing starts, so that the reads find exactly one record and the trace
    // holds only the rows' own requests.
    ASSERT_EQ(file.Insert(one.data(), kRecordLength, 0), 0);
    traceOn();
    std::array<uint8_t, 512> buffer{};
    uint8_t key[4] = {1, 0, 0, 0};
    uint8_t position[4] = {};
    // A case-insensitive text with duplicates.
    std::vector<uint8_t> index(16, 0);
    segment(index.data(), 15, 8, 0x0401, kTypeString);
    std::vector<uint8_t> oldIndex(16, 0);
    segment(oldIndex.data(), 15, 8, 0x0001, kTypeString);
    // Run must return 0 for the row to pass. A row that expects another status turns it into 0
    // itself, as GetNext and GetPrevious do with 9, the end of a file holding one record.
    struct Row {
      const char* name;
      std::function<int32_t()> run;
      std::vector<std::string> lines;  // the prefixes of the trace lines it makes
    };
    // The order matters, since the rows share state: GetEqual sets the place GetPosition reports,
    // GetDirect uses that position, an index is created before it is dropped, and the old file is
    // closed, renamed and then deleted under its new name. Lengths are given as in/out, and a path
    // counts its terminator: C:\db\t.dat has 11 characters and gives keylen=12. In the rename the
    // old name travels as data (14) and the new one as key (16).
    const Row rows[] = {
        {"Stat", [&] { return file.Stat(nullptr); }, {"op=15 key=-1 datalen=473/"}},
        {"GetEqual", [&] { return file.GetEqual(buffer.data(), 512, key, 4, 0, 0); },
         {"op=5 key=0 datalen=512/97 keylen=4/"}},
        {"GetPosition", [&] { return file.GetPosition(position); }, {"op=22 key=0 datalen=4/4 keylen=0/"}},
        {"GetDirect", [&] { return file.GetDirect(buffer.data(), 512, position, 254, 0); },
         {"op=23 key=-1 datalen=512/97 keylen=255/"}},
        {"GetFirst -2", [&] { return file.GetFirst(buffer.data(), 512, 254, 0); }, {"op=33 key=0 datalen=512/97 keylen=0/"}},
        {"GetLast -2", [&] { return file.GetLast(buffer.data(), 512, 254, 0); }, {"op=34 key=0 "}},
        {"GetNext -2", [&] { return file.GetNext(buffer.data(), 512, 254, 0) == 9 ? 0 : -1; }, {"op=24 key=0 "}},
        {"GetPrevious -2", [&] { return file.GetPrevious(buffer.data(), 512, 254, 0) == 9 ? 0 : -1; },
         {"op=35 key=0 "}},
        {"FindPercentage -2", [&] { return file.FindPercentage(position, 254); },
         {"op=22 key=0 datalen=4/4 ", "op=45 key=-1 datalen=4/4 keylen=255/"}},
        {"GetByPercentage -2", [&] { return file.GetByPercentage(buffer.data(), 512, 0, 254, 0); },
         {"op=44 key=-1 datalen=512/97 "}},
        {"Insert -2", [&] {
           // Number 2, because the first key is unique and 1 is already taken.
           std::vector<uint8_t> two = record(2, "beta");
           return file.Insert(two.data(), kRecordLength, 254);
         },
         {"op=2 key=-1 datalen=97/97 keylen=255/"}},
        {"ReadSecurityRecord", [&] { return file.ReadSecurityRecord(buffer.data(), 248); },
         {"op=41 key=-5 datalen=248/0 keylen=255/"}},
        {"CreateIndex", [&] { return file.CreateIndex(index.data(), 16, 2); }, {"op=31 key=-126 datalen=16/"}},
        {"DropIndex", [&] { return file.DropIndex(2, false); }, {"op=32 key=-126 datalen=0/0 keylen=0/"}},
        {"CreateIndex old", [&] { return old.CreateIndex(oldIndex.data(), 16, 2); }, {"op=31 key=-126 datalen=16/"}},
        {"DropIndex old", [&] { return old.DropIndex(2, false); }, {"op=32 key=2 "}},
        {"QueryFile", [&] { return file.QueryFile("C:\\db\\t.dat", nullptr, nullptr); },
         {"op=14 key=-126 datalen=10/10 keylen=12/"}},
        {"Version", [&] { return file.Version(buffer.data(), 15); }, {"op=26 key=0 datalen=15/15 keylen=0/"}},
        {"Close", [&] { return old.Close(); }, {"op=1 key=0 datalen=0/0 keylen=0/"}},
        {"RenameFile", [&] { return old.RenameFile("C:\\db\\old.dat", "C:\\db\\older.dat"); },
         {"op=14 key=-127 datalen=14/14 keylen=16/"}},
        {"DeleteFile", [&] { return old.DeleteFile("C:\\db\\older.dat"); }, {"op=14 key=-128 datalen=0/0 keylen=16/"}},
    };
    // The trace keeps growing, so each row's lines are those past the count seen after the row
    // before.
    size_t seen = 0;
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      EXPECT_EQ(row.run(), 0);
      std::vector<TraceLine> lines = traceLines();
      // The exact count catches an extra request as well as a missing one, and as an ASSERT it
      // protects the indexing below.
      ASSERT_EQ(lines.size(), seen + row.lines.size());
      for (size_t i = 0; i < row.lines.size(); ++i) {
        const std::string& text = lines[seen + i].text;
        // A search backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(text.rfind(row.lines[i], 0), 0u) << text;
      }
      seen = lines.size();
    }
  });
}

// The transaction requests go as their table says; whether the engine serves them
// is its own matter.
TEST_F(TvrnFileEngineTest, TransactionRequestsReachTheEngineWithTheirBiasesAndKeys) {
  onWorker([&] {
    CTvrnFile file;
    file.Init(id_.record());
    ASSERT_NO_FATAL_FAILURE(createAndOpen(file, "C:\\db\\t.dat"));
    traceOn();
    uint8_t savepoint[4] = {1, 0, 0, 0};
    // The return values are left alone here; the statuses are checked from the trace at the end.
    file.BeginTransaction(1000, savepoint);
    file.BeginTransaction(300, nullptr);
    file.BeginTransaction(400, nullptr);
    file.EndTransaction(savepoint);
    file.EndTransaction(nullptr);
    file.AbortTransaction(savepoint);
    std::vector<TraceLine> lines = traceLines();
    // A begin is sent as 2019 plus its bias, so 1000 gives 3019 and 300 gives 2319, with key 0
    // even when a savepoint is passed. End and abort go as 2020 and 2021, with key 1 for a
    // savepoint and key 0 without one.
    const std::vector<std::pair<uint32_t, int32_t>> sent = {{3019, 0}, {2319, 0}, {2419, 0},
                                                            {2020, 1}, {2020, 0}, {2021, 1}};
    ASSERT_EQ(lines.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(lines[i].op, sent[i].first) << lines[i].text;
      EXPECT_EQ(lines[i].key, sent[i].second) << lines[i].text;
      EXPECT_EQ(lines[i].dataLengthIn, 0u) << lines[i].text;
    }
    // The end of the outermost level commits all, so nothing is left to end or abort.
    const std::vector<uint32_t> statuses = {0, 0, 0, 0, 39, 39};
    for (size_t i = 0; i < statuses.size(); ++i) EXPECT_EQ(lines[i].status, statuses[i]) << lines[i].text;
  });
}

// Record 1 is inserted between the two begins and records 2 and 3 after the second, so an abort to
// the inner savepoint must take back only the last two.
TEST_F(TvrnFileEngineTest, ASavepointAbortUndoesTheInsertsAfterIt) {
  onWorker([&] {
    CTvrnFile file;
    file.Init(id_.record());
    ASSERT_NO_FATAL_FAILURE(createAndOpen(file, "C:\\db\\t.dat"));
    uint8_t outer[4] = {};
    uint8_t inner[4] = {};
    ASSERT_EQ(file.BeginTransaction(1000, outer), 0);
    std::vector<uint8_t> one = record(1, "one");
    ASSERT_EQ(file.Insert(one.data(), kRecordLength, 0), 0);
    ASSERT_EQ(file.BeginTransaction(1000, inner), 0);
    // Each level must get a token of its own, or the abort below could not tell the inner
    // savepoint from the outer.
    EXPECT_NE(std::memcmp(outer, inner, 4), 0);
    for (uint32_t n : {2u, 3u}) {
      std::vector<uint8_t> r = record(n, "later");
      ASSERT_EQ(file.Insert(r.data(), kRecordLength, 0), 0);
    }
    EXPECT_EQ(file.AbortTransaction(inner), 0);
    // Ending without a savepoint commits what is left of the transaction, which is record 1.
    EXPECT_EQ(file.EndTransaction(nullptr), 0);
    std::array<uint8_t, kRecordLength> buffer{};
    ASSERT_EQ(file.StepFirst(buffer.data(), kRecordLength, 0), 0);
    EXPECT_TRUE(std::equal(one.begin(), one.end(), buffer.begin()));
    // Status 9 right after the first record shows that neither 2 nor 3 survived.
    EXPECT_EQ(file.StepNext(buffer.data(), kRecordLength, 0), 9);
  });
}

// Long values in the variable part of a record, through the chunk requests.
class TvrnFileChunkEngineTest : public TvrnFileEngineTest {
 protected:
  // A variable-length file of `version` at C:\db\v.dat with one record of the fixed
  // length, current in `file`.
  void createWithRecord(CTvrnFile& file, uint8_t version) {
    std::array<uint8_t, 473> form = createForm(version);
    // This flag makes the records variable in length, which lets a value follow the 97 fixed
    // bytes.
    form[10] = 0x01;
    ASSERT_EQ(file.CreateFile(form.data(), "C:\\db\\v.dat"), 0);
    ASSERT_EQ(file.Open(nullptr, "C:\\db\\v.dat", "", "", "", "", 0, nullptr), 0);
    // The version must be passed explicitly: with 0 the engine would choose 0x60 and this check
    // would fail.
    ASSERT_EQ(file.fileVersion(), version);
    std::vector<uint8_t> r = record(1, "one");
    ASSERT_EQ(file.Insert(r.data(), kRecordLength, 0), 0);
    std::array<uint8_t, kRecordLength> buffer{};
    // The chunk methods work on the current record, so one has to be read first.
    ASSERT_EQ(file.StepFirst(buffer.data(), kRecordLength, 0), 0);
  }
  // The term i * 13 alone repeats every 256 bytes, which would hide a piece misplaced by 4096.
  // Adding i / 251 makes bytes that far apart differ by 16 or 17.
  static std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 13 + i / 251);
    return v;
  }
};

TEST_F(TvrnFileChunkEngineTest, WrittenPiecesReachTheEngineInlineAndReadBackWhole) {
  onWorker([&] {
    CTvrnFile file;
    file.Init(id_.record());
    ASSERT_NO_FATAL_FAILURE(createWithRecord(file, 0x60));
    std::vector<uint8_t> value = pattern(10000, 3);
    traceOn();
    EXPECT_EQ(file.WriteChunk(value.data(), 10000, kRecordLength), 0);
    std::vector<uint32_t> writes;
    // The trace may hold other requests, so only chunk updates, operation 53 with key -2, are
    // counted.
    for (const TraceLine& line : traceLines())
      if (line.op == 53 && line.key == -2) writes.push_back(line.dataLengthIn);
    // Each length is 16 bytes of descriptor plus the piece itself: 4096 + 16 twice, then 1808 +
    // 16. Had the reference been passed on as it stands, all three would be the 1608 bytes of the
    // write area.
    EXPECT_EQ(writes, (std::vector<uint32_t>{4112, 4112, 1824}));
    std::vector<uint8_t> back(10000, 0);
    uint32_t total = 0;
    EXPECT_EQ(file.ReadChunk(back.data(), 10000, kRecordLength, &total), 0);
    EXPECT_EQ(total, 10000u);
    EXPECT_EQ(back, value);
    // A read that runs past the end stops there; one past it brings nothing.
    EXPECT_EQ(file.ReadChunk(back.data(), 5000, kRecordLength + 8000, &total), 0);
    // From 8000 on, 2000 of the 10,000 bytes are left. The first piece asks for 4096, comes back
    // short and ends the loop.
    EXPECT_EQ(total, 2000u);
    EXPECT_TRUE(std::equal(value.begin() + 8000, value.end(), back.begin()));
    EXPECT_EQ(file.ReadChunk(back.data(), 100, kRecordLength + 20000, &total), 0);
    // The result is 0 here too, so only the total shows that nothing was read.
    EXPECT_EQ(total, 0u);
    // A truncate ends the record where it says.
    EXPECT_EQ(file.TruncateChunk(kRecordLength + 100), 0);
    EXPECT_EQ(file.ReadChunk(back.data(), 5000, kRecordLength, &total), 0);
    EXPECT_EQ(total, 100u);
    // Truncating can only shorten: the record now ends 100 bytes past its fixed part, so a cut at
    // 200 is refused.
    EXPECT_EQ(file.TruncateChunk(kRecordLength + 200), 103);
  });
}

// Every move is repeated with memmove on a copy in memory, and the whole record is compared after
// each one, so an error also shows in bytes the move should have left alone.
TEST_F(TvrnFileChunkEngineTest, AMoveLeavesTheRecordAsMemmoveDoes) {
  onWorker([&] {
    CTvrnFile file;
    file.Init(id_.record());
    ASSERT_NO_FATAL_FAILURE(createWithRecord(file, 0x60));
    std::vector<uint8_t> model(kRecordLength, 0);
    uint32_t total = 0;
    ASSERT_EQ(file.ReadChunk(model.data(), kRecordLength, 0, &total), 0);
    std::vector<uint8_t> tail = pattern(6100, 7);
    ASSERT_EQ(file.WriteChunk(tail.data(), 6100, kRecordLength), 0);
    // The model is now 97 + 6100 = 6197 bytes, and every move below ends inside it, so the length
    // must not change.
    model.insert(model.end(), tail.begin(), tail.end());
    struct Move {
      uint32_t from, to, count;
    };
    // The cases are an overlap upwards, which must be copied backwards, an overlap downwards, a
    // move without overlap, and equal offsets, which return at once. The 6000-byte moves need two
    // pieces, so a wrong order of pieces would spoil the data. All offsets lie past byte 13, where
    // the second key ends, so no key changes.
    for (Move m : {Move{30, 130, 6000}, Move{130, 30, 6000}, Move{100, 5000, 1000}, Move{40, 40, 6000}}) {
      SCOPED_TRACE(m.from);
      EXPECT_EQ(file.MoveChunk(m.from, m.to, m.count), 0);
      std::memmove(model.data() + m.to, model.data() + m.from, m.count);
      // Ten bytes more than expected are asked for, so that a record grown by mistake would show
      // in the total.
      std::vector<uint8_t> back(model.size() + 10, 0);
      ASSERT_EQ(file.ReadChunk(back.data(), uint32_t(back.size()), 0, &total), 0);
      ASSERT_EQ(total, model.size());
      back.resize(total);
      EXPECT_EQ(back, model);
    }
  });
}

// Below version 6.0 no chunk requests are used: a read fetches the record and copies a part of it,
// and a write sends the changed record back through Update.
TEST_F(TvrnFileChunkEngineTest, AnOlderFileReadsAndRewritesTheWholeRecord) {
  onWorker([&] {
    CTvrnFile file;
    file.Init(id_.record());
    ASSERT_NO_FATAL_FAILURE(createWithRecord(file, 0x50));
    std::vector<uint8_t> out(100, 0xEE);
    // Starts at a value other than 0, so that the 0 below must have been written by ReadChunk.
    uint32_t total = 9;
    EXPECT_EQ(file.ReadChunk(out.data(), 100, kRecordLength + 10, &total), 0);
    EXPECT_EQ(total, 0u);
    // Offset 107 would leave a gap after the 97-byte record, so the write is refused. Offset 97 in
    // the next call is exactly the end and appends.
    EXPECT_EQ(file.WriteChunk("abc", 3, kRecordLength + 10), 103);
    EXPECT_EQ(file.WriteChunk("abc", 3, kRecordLength), 0);
    EXPECT_EQ(file.ReadChunk(out.data(), 100, 0, &total), 0);
    // The read asks for 100 bytes and the record now has exactly 97 + 3.
    EXPECT_EQ(total, kRecordLength + 3u);
    EXPECT_EQ(std::memcmp(out.data() + kRecordLength, "abc", 3), 0);
  });
}

// The library does not stop the request itself: the single trace line with status 3 shows that the
// answer is the engine's.
TEST_F(TvrnFileEngineTest, ARequestOnAClosedFileReachesTheEngineAndAnswers3) {
  onWorker([&] {
    CTvrnFile file;
    file.Init(id_.record());
    ASSERT_NO_FATAL_FAILURE(createAndOpen(file, "C:\\db\\t.dat"));
    ASSERT_EQ(file.Close(), 0);
    traceOn();
    std::array<uint8_t, 97> buffer{};
    EXPECT_EQ(file.StepFirst(buffer.data(), 97, 0), 3);
    std::vector<TraceLine> lines = traceLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].status, 3u);
  });
}

TEST_F(TvrnFileEngineTest, AFileOpensWithTheVersionOfItsStatistics) {
  onWorker([&] {
    for (uint8_t version : {uint8_t(0), uint8_t(0x50)}) {
      CTvrnFile file;
      file.Init(id_.record());
      const std::string path = version ? "C:\\db\\v50.dat" : "C:\\db\\v60.dat";
      ASSERT_NO_FATAL_FAILURE(createAndOpen(file, path, version));
      // A form with version 0 yields 0x60, while 0x50 is kept as asked.
      EXPECT_EQ(file.fileVersion(), version ? 0x50 : 0x60);
      EXPECT_EQ(file.statistics()[5], file.fileVersion());
      // Only the low byte of the record length is compared, which is enough for 97.
      EXPECT_EQ(file.statistics()[0], kRecordLength);
      EXPECT_EQ(file.statistics()[4], 2);
      // An existing file is kept, not overwritten.
      std::array<uint8_t, 473> form = createForm(version);
      EXPECT_EQ(file.CreateFile(form.data(), path.c_str()), 59);
    }
  });
}

TEST_F(TvrnFileEngineTest, QueryFileGivesTheOwnerNameAndVersion) {
  onWorker([&] {
    CTvrnFile file;
    file.Init(id_.record());
    ASSERT_NO_FATAL_FAILURE(createAndOpen(file, "C:\\db\\owned.dat"));
    CTvrnFile plain;
    plain.Init(id_.record());
    ASSERT_NO_FATAL_FAILURE(createAndOpen(plain, "C:\\db\\plain.dat"));
    // The owner is set while the file is open; the second file stays without one for comparison.
    ASSERT_EQ(file.SetOwner("Secret1", 1), 0);

    // Eight characters of owner name and a terminator. Secret1 has seven, so the field is trimmed
    // before it is compared.
    char owner[9];
    uint8_t version = 0;
    ASSERT_EQ(file.QueryFile("C:\\db\\owned.dat", owner, &version), 0);
    CTvrnFile::TrimRight(owner, 8);
    EXPECT_STREQ(owner, "Secret1");
    EXPECT_EQ(version, 0x60);
    ASSERT_EQ(file.QueryFile("C:\\db\\plain.dat", owner, &version), 0);
    CTvrnFile::TrimRight(owner, 8);
    EXPECT_STREQ(owner, "");
    EXPECT_EQ(file.QueryFile("C:\\db\\missing.dat", owner, &version), 12);
    // The engine's answers for a file it cannot find by that name are a missing file.
    for (const char* status : {"25", "116"}) {
      // Makes the next name query answer with this status once. The file does exist, so a result
      // of 12 can only come from the library's translation.
      ASSERT_EQ(control({"fault", "op", "14", "--key", "-126", status, "1"}), 0);
      EXPECT_EQ(file.QueryFile("C:\\db\\owned.dat", owner, &version), 12) << status;
    }
    // The owner name keeps others out, and lets its holder in.
    CTvrnFile other;
    other.Init(id_.record());
    EXPECT_EQ(other.Open(nullptr, "C:\\db\\owned.dat", "", "", "", "", 0, "Wrong1"), 51);
    // The same object opens the file after the refusal, so a failed open does not spoil it for the
    // next try.
    EXPECT_EQ(other.Open(nullptr, "C:\\db\\owned.dat", "", "", "", "", 0, "Secret1"), 0);
  });
}

TEST_F(TvrnFileEngineTest, GetEqualWithoutDataFindsTheKey) {
  onWorker([&] {
    CTvrnFile file;
    file.Init(id_.record());
    ASSERT_NO_FATAL_FAILURE(createAndOpen(file, "C:\\db\\t.dat"));
    std::vector<uint8_t> one = record(7, "alpha");
    ASSERT_EQ(file.Insert(one.data(), kRecordLength, 0), 0);
    traceOn();
    uint8_t key[4] = {7, 0, 0, 0};
    // With no room for data the engine answers 22 although the key was found, and GetEqual turns
    // that into 0. A missing key keeps its own status, 4.
    EXPECT_EQ(file.GetEqual(nullptr, 0, key, 4, 0, 0), 0);
    uint8_t missing[4] = {8, 0, 0, 0};
    EXPECT_EQ(file.GetEqual(nullptr, 0, missing, 4, 0, 0), 4);
    std::vector<TraceLine> lines = traceLines();
    ASSERT_EQ(lines.size(), 2u);
    // Checked in the trace because the caller no longer sees the 22.
    EXPECT_EQ(lines[0].status, 22u) << lines[0].text;
  });
}

// The capability flags as the engine's version profiles make them, and how a file is
// then named.
TEST_F(TvrnFileEngineTest, TheVersionProfilesDecideTheCapabilities) {
  struct Case {
    recmgr::testing::VersionProfile profile;
    bool uri;
    bool local;
  };
  // The server profile sets the two answers apart: it names files by URI but is not taken for the
  // local version.
  const Case cases[] = {{kDefaultProfile, false, false}, {kUriProfile, true, true}, {kServerProfile, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile.second);
    setVersion(c.profile);
    // The capabilities are remembered between calls, so without this the later profiles would be
    // judged by the answers of the first.
    TvrnForgetCapabilities();
    onWorker([&] {
      CTvrnFile file;
      file.Init(id_.record());
      EXPECT_EQ(TvrnSupportsUri(), c.uri);
      EXPECT_EQ(TvrnIsVersion850(), c.local);
    });
  }
  // Without URI naming a file is opened by its OEM path, terminator counted.
  setVersion(kDefaultProfile);
  TvrnForgetCapabilities();
  onWorker([&] {
    CTvrnFile file;
    file.Init(id_.record());
    std::array<uint8_t, 473> form = createForm(0);
    ASSERT_EQ(file.CreateFile(form.data(), "C:\\db\\t.dat"), 0);
    traceOn();
    ASSERT_EQ(file.Open(nullptr, "C:\\db\\t.dat", "", "", "", "", 0, nullptr), 0);
    std::vector<TraceLine> lines = traceLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].op, 0u);
    // The 11 characters of the path and its terminator make 12; a URI would be longer.
    EXPECT_EQ(lines[0].keyLengthIn, std::strlen("C:\\db\\t.dat") + 1);
  });
}

// No URI profile is set here: OpenPath composes the URI itself, while CreateFile takes the plain
// path.
TEST_F(TvrnFileEngineTest, AFileInAFolderWithAnAmpersandOpensThroughTheComposedUri) {
  std::filesystem::create_directories(hostPath("C:\\R&D\\"));
  onWorker([&] {
    CTvrnFile file;
    file.Init(id_.record());
    std::array<uint8_t, 473> form = createForm(0);
    ASSERT_EQ(file.CreateFile(form.data(), "C:\\R&D\\t.dat"), 0);
    traceOn();
    ASSERT_EQ(file.OpenPath("<SYSTEM>", "C:\\R&D\\t.dat", "", "", 0, nullptr), 0);
    std::vector<TraceLine> lines = traceLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].path, "C:\\R&D\\t.dat") << lines[0].text;
    // The ampersand goes out as %26, because a bare one would end the file parameter and start
    // another. The engine's path above shows it turned back, and the length here counts the
    // escaped form.
    EXPECT_EQ(lines[0].keyLengthIn, std::strlen("tvrn:///<SYSTEM>?file=C:\\R%26D\\t.dat&prompt=no") + 1);
  });
}

TEST_F(TvrnFileEngineTest, UnderUriNamingARefusedLoginIsOpenedAgainOnce) {
  setVersion(kUriProfile);
  // Open and Create need this component under URI naming; the next test leaves it out and gets
  // kRecmgrLoginComponentFailed.
  registerDbUtility();
  onWorker([&] {
    CTvrnFile file;
    file.Init(id_.record());
    ASSERT_TRUE(TvrnSupportsUri());
    std::array<uint8_t, 473> form = createForm(0);
    ASSERT_EQ(file.CreateFile(form.data(), "C:\\db\\t.dat"), 0);
    struct Case {
      const char* status;
      std::vector<uint32_t> opens;
      int32_t result;
    };
    // Status 170 leads to a second open, which succeeds because the fault strikes only once.
    // Status 2 is handed back after a single attempt.
    const Case cases[] = {{"170", {170, 0}, 0}, {"2", {2}, 2}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.status);
      // Closes what the case before may have opened. In the first round nothing is open yet, so
      // the result is not checked.
      file.Close();
      traceOn();
      ASSERT_EQ(control({"fault", "op", "0", c.status, "1"}), 0);
      EXPECT_EQ(file.Open("", "C:\\db\\t.dat", "dbu", "dbpw", "lu", "lupw", 0, nullptr), c.result);
      std::vector<uint32_t> opens;
      for (const TraceLine& line : traceLines()) {
        if (line.op == 0) opens.push_back(line.status);
        // Both passwords, dbpw and lupw, contain these two letters, so one search shows that
        // neither was written to the trace.
        EXPECT_EQ(line.text.find("pw"), std::string::npos) << line.text;
      }
      EXPECT_EQ(opens, c.opens);
    }
  });
}

TEST_F(TvrnFileEngineTest, UnderUriNamingWithoutTheComponentNothingIsSent) {
  setVersion(kUriProfile);
  onWorker([&] {
    CTvrnFile file;
    file.Init(id_.record());
    traceOn();
    EXPECT_EQ(file.Open("", "C:\\db\\t.dat", "", "", "", "", 0, nullptr), kRecmgrLoginComponentFailed);
    std::array<uint8_t, 473> form = createForm(0);
    EXPECT_EQ(file.Create(form.data(), "DEMO", "C:\\db\\t.dat", "", ""), kRecmgrLoginComponentFailed);
    // The empty trace proves that both calls fail before any request leaves the library.
    EXPECT_TRUE(traceLines().empty());
  });
}

// The binding lets the client interface go after the last session's stop; the
// library stays mapped, also once the thread that used it has ended (which would
// otherwise unmap it), so the next request only counts it in again.
TEST_F(TvrnFileEngineTest, AfterTheLastStopTheClientInterfaceStaysMapped) {
  // Declared outside the worker calls so that the same object, initialized once, serves the
  // request before the stop and the one after it.
  CTvrnFile file;
  std::array<uint8_t, 15> version{};
  onWorker([&] {
    file.Init(id_.record());
    // The request is what loads the client interface; without it the stop would have nothing to
    // let go.
    ASSERT_EQ(file.Version(version.data(), 15), 0);
    ASSERT_TRUE(VcdeInterface::process().isLoaded());
    ASSERT_EQ(file.Stop(), 0);
    EXPECT_FALSE(VcdeInterface::process().isLoaded());
  });
  // A close of the loader's is what unmaps a library nothing holds: look twice.
  for (int look = 0; look < 2; ++look) {
    // RTLD_NOLOAD returns a handle only if the library is already mapped, so the look cannot load
    // it. A successful look adds a reference, which dlclose gives back.
    void* mapped = dlopen(hostPath("C:\\KORDB\\bin\\libw64vcif.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(mapped, nullptr) << look;
    if (mapped) dlclose(mapped);
  }
  onWorker([&] {
    // Works without another Init, and the interface counts as loaded again afterwards.
    EXPECT_EQ(file.Version(version.data(), 15), 0);
    EXPECT_TRUE(VcdeInterface::process().isLoaded());
  });
}

}  // namespace
