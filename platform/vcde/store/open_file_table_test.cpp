/*
 * Exercises the open-file table as sessions use it: opens of one path share a single RecordFile,
 * creates are checked against open and existing files, and files enter and leave continuous
 * operation. Several tests run threads against one file and then count the records, so a lost or
 * doubled insert shows up in the total. Others first leave a delta behind by destroying a table in
 * continuous operation, then open the file through the fixture's table and watch the delayed
 * roll-in. Open calls are paired with table_.close where a test expects the table to end up empty.
 */
#include "platform/vcde/store/open_file_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "platform/vcde/store/delta_log.h"

#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/win32/testing/temp_root.h"

namespace vcde::store {
namespace {

using testing::getInteger;
using testing::keySegment;
using testing::makeSpec;
using testing::putInteger;

constexpr uint16_t kRecordLength = 16;

// Builds the form that create() takes: 16-byte records on 1024-byte pages with two keys. Key 0,
// the 8-byte id, is unique; key 1, the 4-byte number behind it, allows duplicates, which the
// concurrent inserts below rely on.
std::vector<uint8_t> specBytes() {
  std::vector<uint8_t> bytes =
      makeSpec(kRecordLength, 1024,
               {{keySegment(1, 8, kKeyTypeInteger)}, {keySegment(9, 4, kKeyTypeUnsignedBinary)}},
               {false, true})
          .serialise();
  bytes.resize(473, 0);
  return bytes;
}

class OpenFileTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = root_.drive_c() + "/a.dat";
    // The folder is new, so kKeepExisting succeeds; it would fail with kStatusFileExists if a file
    // were already there.
    ASSERT_EQ(table_.create(u"C:\\Data\\A.dat", host_, specBytes(), CreateMode::kKeepExisting),
              kStatusSuccess);
  }
  vqwin::testing::TempRoot root_;
  std::string host_;
  OpenFileTable table_;
};

// Follows one entry through its life: two spellings of the path lead to one object, the count
// falls with each close, and the entry disappears at zero.
TEST_F(OpenFileTableTest, OpensOfOnePathShareOneFileAndCount) {
  std::shared_ptr<RecordFile> a, b;
  ASSERT_EQ(table_.open(u"C:\\Data\\A.dat", host_, &a), kStatusSuccess);
  ASSERT_EQ(table_.open(u"c:\\data\\a.DAT", host_, &b), kStatusSuccess);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->openCount(), 2u);
  EXPECT_NE(a->fileId(), 0u);
  EXPECT_EQ(table_.size(), 1u);
  EXPECT_EQ(table_.find(u"C:\\DATA\\A.DAT"), a);
  // Only the ASCII letters are raised; "ä" stays as it is. Paths that differ in the case of such a
  // letter therefore get different keys.
  EXPECT_EQ(OpenFileTable::keyOf(u"c:\\dätä\\a.dat"), u"C:\\DäTä\\A.DAT");

  table_.close(b);
  EXPECT_EQ(a->openCount(), 1u);
  EXPECT_EQ(table_.find(u"C:\\Data\\A.dat"), a);
  table_.close(a);
  EXPECT_EQ(table_.find(u"C:\\Data\\A.dat"), nullptr);
  EXPECT_EQ(table_.size(), 0u);
  table_.close(a);  // a stale close is ignored
  EXPECT_EQ(a->openCount(), 0u);

  std::shared_ptr<RecordFile> c;
  ASSERT_EQ(table_.open(u"C:\\Data\\A.dat", host_, &c), kStatusSuccess);
  // The test still holds the old object through a, so its address cannot be reused and the
  // comparison really tells two objects apart.
  EXPECT_NE(c, a);
  EXPECT_NE(c->fileId(), a->fileId());
  std::shared_ptr<RecordFile> missing;
  EXPECT_EQ(table_.open(u"C:\\Data\\B.dat", root_.drive_c() + "/b.dat", &missing),
            kStatusFileNotFound);
  // The failed open of B.dat left no entry; the one counted here is c.
  EXPECT_EQ(table_.size(), 1u);
}

// With the file open, the answer depends on the mode: kOverwrite is refused as in use, while
// kKeepExisting still reports that the file exists. After the close the overwrite goes through.
TEST_F(OpenFileTableTest, CreateChecksTheSpecAndOpenFiles) {
  std::vector<uint8_t> bytes = specBytes();
  EXPECT_EQ(table_.create(u"C:\\Data\\A.dat", host_, bytes, CreateMode::kKeepExisting),
            kStatusFileExists);
  std::shared_ptr<RecordFile> a;
  ASSERT_EQ(table_.open(u"C:\\Data\\A.dat", host_, &a), kStatusSuccess);
  EXPECT_EQ(table_.create(u"C:\\DATA\\A.DAT", host_, bytes, CreateMode::kOverwrite),
            kStatusFileInUse);
  EXPECT_EQ(table_.create(u"C:\\DATA\\A.DAT", host_, bytes, CreateMode::kKeepExisting),
            kStatusFileExists);
  table_.close(a);
  EXPECT_EQ(table_.create(u"C:\\DATA\\A.DAT", host_, bytes, CreateMode::kOverwrite),
            kStatusSuccess);

  std::string other = root_.drive_c() + "/other.dat";
  EXPECT_EQ(table_.create(u"C:\\o", other, std::span(bytes).first(20), CreateMode::kOverwrite),
            kStatusDataBufferTooShort);
  // The page size is stored low byte first, so 1024 (0x0400) becomes 0x0401, which is not a
  // multiple of 512.
  bytes[2] = 0x01;  // page size 1025
  EXPECT_EQ(table_.create(u"C:\\o", other, bytes, CreateMode::kOverwrite), kStatusPageSize);
  // Both bad forms were refused before anything was created on disk, even with kOverwrite.
  EXPECT_FALSE(std::filesystem::exists(other));
}

// Six threads each open the file, insert 300 records and check each one at once, while the others
// keep changing the same pages and keys.
TEST_F(OpenFileTableTest, ConcurrentSessionsInsertIntoOneFile) {
  constexpr int kThreads = 6;
  constexpr int kPerThread = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      std::shared_ptr<RecordFile> file;
      // Odd and even threads spell the path differently, so the test also fails if the two
      // spellings lead to separate files.
      ASSERT_EQ(table_.open(t % 2 ? u"C:\\Data\\A.dat" : u"C:\\DATA\\a.dat", host_, &file),
                kStatusSuccess);
      std::vector<uint8_t> buffer(kRecordLength);
      for (int i = 0; i < kPerThread; ++i) {
        std::vector<uint8_t> r(kRecordLength, 0);
        // The thread number keeps ids apart: thread 2 at i = 5 writes 200005, and no thread
        // reaches the next one's range with 300 records.
        putInteger(r, 0, 8, int64_t(t) * 100000 + i);
        // The second key takes just the values 0 to 6, so threads constantly insert duplicates of
        // each other's values.
        putInteger(r, 8, 4, i % 7);
        RecordPosition position;
        ASSERT_EQ(file->insert(r, 1, &position), kStatusSuccess);
        GetResult result;
        ASSERT_EQ(file->read(position.address, 0, buffer, &result), kStatusSuccess);
        ASSERT_EQ(buffer, r);
        // A duplicate of the unique key is refused whoever races with it.
        ASSERT_EQ(file->insert(r, -1, nullptr), kStatusDuplicateKey);
        GetResult first;
        // This cannot come back empty: the thread's own record is already in, and nothing removes
        // records here.
        Status s = file->get(KeyOp::kFirst, 1, {}, nullptr, buffer, &first);
        ASSERT_EQ(s, kStatusSuccess);
        (void)file->stat();
      }
      table_.close(file);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(table_.size(), 0u);

  std::shared_ptr<RecordFile> file;
  ASSERT_EQ(table_.open(u"C:\\Data\\A.dat", host_, &file), kStatusSuccess);
  EXPECT_EQ(file->recordCount(), uint32_t(kThreads * kPerThread));
  std::set<int64_t> ids;
  std::vector<uint8_t> buffer(kRecordLength);
  GetResult result;
  // The loop has no step expression; the body fetches the next status, and the walk ends at the
  // first one that is not success.
  for (Status s = file->get(KeyOp::kFirst, 0, {}, nullptr, buffer, &result); s == kStatusSuccess;) {
    ids.insert(getInteger(buffer, 0, 8));
    // The position is copied because the next call reads it as its starting point and writes
    // result at the same time.
    RecordPosition from = result.position;
    s = file->get(KeyOp::kNext, 0, {}, &from, buffer, &result);
  }
  // A set drops repeats, so 1800 entries mean that the walk along the key met 1800 different ids
  // and not some of them twice.
  EXPECT_EQ(ids.size(), size_t(kThreads * kPerThread));
}

// Writers of long variable records, steppers, owner and security-record writers and
// readers of the layout race on one file: every record reads back whole, and the
// header ends as its last writer left it.
TEST(OpenFileTableRaceTest, LongRecordsHeaderChangesAndStepsRaceOnOneFile) {
  vqwin::testing::TempRoot root;
  const std::string host = root.drive_c() + "/v.dat";
  FileSpec spec = makeSpec(8, 512, {{keySegment(1, 8, kKeyTypeInteger)}});
  spec.fileFlags = kFileVariableRecords;
  std::vector<uint8_t> form = spec.serialise();
  form.resize(FileSpec::kCreateFormBytes, 0);
  OpenFileTable table;
  ASSERT_EQ(table.create(u"C:\\v.dat", host, form, CreateMode::kKeepExisting), kStatusSuccess);
  auto record = [](int64_t id) {
    // The content follows from the id alone, so a reader can rebuild what it should see. Lengths
    // run from 8 to at most 3007 bytes: id 30 gives 8 + 2910 = 2918, far more than a 512-byte
    // page, while id 31 gives 8 + 7 = 15.
    std::vector<uint8_t> r(size_t(8 + (id * 97) % 3000), uint8_t(id));
    putInteger(r, 0, 8, id);
    return r;
  };
  constexpr int kWriters = 3, kPerWriter = 60;
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kWriters; ++t) {
    threads.emplace_back([&, t] {
      std::shared_ptr<RecordFile> file;
      ASSERT_EQ(table.open(u"C:\\v.dat", host, &file), kStatusSuccess);
      for (int i = 0; i < kPerWriter; ++i) {
        RecordPosition at;
        ASSERT_EQ(file->insert(record(t * 1000 + i), -1, &at), kStatusSuccess);
        if (i % 3 == 0) {
          // The update writes the same content again, so the stepping thread can expect one fixed
          // image per id whether it comes before or after the update.
          ASSERT_EQ(file->update(at, record(t * 1000 + i), -1, nullptr), kStatusSuccess);
        }
      }
      table.close(file);
    });
  }
  threads.emplace_back([&] {
    std::shared_ptr<RecordFile> file;
    ASSERT_EQ(table.open(u"C:\\v.dat", host, &file), kStatusSuccess);
    OwnerName owner;
    owner.fill('o');
    for (int i = 0; !done.load(); ++i) {
      // Lengths cycle from 0 to 248, so the stored record keeps growing and then drops back to
      // empty.
      ASSERT_EQ(file->setSecurityRecord(std::vector<uint8_t>(size_t(i % 249), uint8_t(i))), kStatusSuccess);
      ASSERT_EQ(file->setOwner(i % 2 ? std::optional(owner) : std::nullopt, 1), kStatusSuccess);
      // The layout must not move while the header is rewritten: (512 - 6) / 14 gives 36 slots in
      // each round.
      EXPECT_EQ(file->recordLength(), 8);
      EXPECT_EQ(file->geometry().slotsPerPage(), (512u - 6) / (2 + 8 + 4));
    }
    table.close(file);
  });
  threads.emplace_back([&] {
    std::shared_ptr<RecordFile> file;
    ASSERT_EQ(table.open(u"C:\\v.dat", host, &file), kStatusSuccess);
    // Larger than the longest record, so no record is cut short for want of room.
    std::vector<uint8_t> buffer(4096);
    while (!done.load()) {
      GetResult result;
      // Steps from address to address without a key. Records may be added during the pass, so it
      // checks the content of what it meets and not how many there are.
      for (Status s = file->step(KeyOp::kFirst, std::nullopt, buffer, &result); s == kStatusSuccess;
           s = file->step(KeyOp::kNext, result.position.address, buffer, &result)) {
        ASSERT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + result.copied),
                  record(getInteger(buffer, 0, 8)));
      }
      FileHeader header;
      ASSERT_EQ(table.queryHeader(u"C:\\v.dat", host, &header), kStatusSuccess);
    }
    table.close(file);
  });
  // The first kWriters threads in the vector are the writers, so they must be started first. They
  // are joined before done is set, which keeps the other two threads running for as long as
  // anything is written.
  for (int t = 0; t < kWriters; ++t) threads[size_t(t)].join();
  done.store(true);
  for (size_t t = kWriters; t < threads.size(); ++t) threads[t].join();
  std::unique_ptr<RecordFile> reopened;
  // Opened without the table, so the count of 180 comes from what reached the disk.
  ASSERT_EQ(RecordFile::open(host, &reopened), kStatusSuccess);
  EXPECT_EQ(reopened->recordCount(), uint32_t(kWriters * kPerWriter));
}

// A record whose first key is the id and whose second is id % 7, so ids 3 and 10 share the value 3
// there.
std::vector<uint8_t> numbered(int64_t id) {
  std::vector<uint8_t> r(kRecordLength, 0);
  putInteger(r, 0, 8, id);
  putInteger(r, 8, 4, id % 7);
  return r;
}

// Leaves a delta holding `count` records behind, as an engine killed in continuous
// operation does.
void leaveDelta(const std::string& host, int count) {
  // The table goes out of scope with the file still open and continuous operation not ended. That
  // is what keeps the delta on disk; a call to endContinuousOperation would roll it in.
  OpenFileTable table;
  std::shared_ptr<RecordFile> file;
  ASSERT_EQ(table.open(u"C:\\Data\\A.dat", host, &file), kStatusSuccess);
  ASSERT_EQ(table.startContinuousOperation(u"C:\\Data\\A.dat", host, {}), kStatusSuccess);
  for (int i = 0; i < count; ++i) ASSERT_EQ(file->insert(numbered(i), -1, nullptr), kStatusSuccess);
}

TEST_F(OpenFileTableTest, RecordCallsWaitForTheRollInWhileTheFiguresAnswerAtOnce) {
  leaveDelta(host_, 30);
  using namespace std::chrono;
  // Long enough that a loaded machine still looks in before the delay is over; a look
  // that comes after it proves nothing and is skipped.
  const auto delay = milliseconds(2000);
  auto opened = steady_clock::now();
  std::shared_ptr<RecordFile> file;
  ASSERT_EQ(table_.open(u"C:\\Data\\A.dat", host_, &file, delay), kStatusSuccess);
  EXPECT_LT(steady_clock::now() - opened, delay) << "the open returns at once";
  EXPECT_EQ(file->continuousState(), ContinuousState::kRollingIn);
  // The 30 records are still in the delta alone, yet the count includes them before the roll-in
  // has begun.
  EXPECT_EQ(file->recordCount(), 30u);
  std::atomic<bool> inserted{false};
  ContinuousState seen = ContinuousState::kRollingIn;
  std::thread writer([&] {
    EXPECT_EQ(file->insert(numbered(100), -1, nullptr), kStatusSuccess);
    // Stored before the flag and read by the test after join(), so this plain variable needs no
    // lock.
    seen = file->continuousState();
    inserted = true;
  });
  std::this_thread::sleep_for(milliseconds(100));
  // The flag is read before the clock. If the delay has not passed at the later clock reading, it
  // had not passed at the flag's reading either, so the check below cannot fail through a slow
  // machine.
  const bool insertedEarly = inserted.load();
  if (steady_clock::now() - opened < delay) {
    EXPECT_FALSE(insertedEarly) << "the insert waits for the roll-in";
  }
  writer.join();
  EXPECT_EQ(seen, ContinuousState::kNormal);
  EXPECT_GE(steady_clock::now() - opened, delay);
  EXPECT_FALSE(std::filesystem::exists(DeltaLog::pathFor(host_)));
  table_.close(file);
  EXPECT_EQ(table_.size(), 0u);
  ASSERT_EQ(table_.open(u"C:\\Data\\A.dat", host_, &file), kStatusSuccess);
  // The 30 records from the delta and the one that waited are all in the data file now.
  EXPECT_EQ(file->recordCount(), 31u);
}

TEST_F(OpenFileTableTest, SeveralLeftoverDeltasRollInOneAfterAnother) {
  const std::string hostB = root_.drive_c() + "/b.dat";
  ASSERT_EQ(table_.create(u"C:\\Data\\B.dat", hostB, specBytes(), CreateMode::kKeepExisting), kStatusSuccess);
  leaveDelta(host_, 5);
  {
    OpenFileTable table;
    // Here continuous operation starts before anybody opens the file, and the open that follows
    // joins it; leaveDelta does it the other way round.
    ASSERT_EQ(table.startContinuousOperation(u"C:\\Data\\B.dat", hostB, {}), kStatusSuccess);
    std::shared_ptr<RecordFile> b;
    ASSERT_EQ(table.open(u"C:\\Data\\B.dat", hostB, &b), kStatusSuccess);
    ASSERT_EQ(b->insert(numbered(1), -1, nullptr), kStatusSuccess);
  }
  std::shared_ptr<RecordFile> a, b;
  ASSERT_EQ(table_.open(u"C:\\Data\\A.dat", host_, &a, std::chrono::milliseconds(50)), kStatusSuccess);
  ASSERT_EQ(table_.open(u"C:\\Data\\B.dat", hostB, &b, std::chrono::milliseconds(0)), kStatusSuccess);
  EXPECT_EQ(table_.continuousFiles().size(), 2u);
  // Each insert waits until its own file is rolled in.
  EXPECT_EQ(b->insert(numbered(2), -1, nullptr), kStatusSuccess);
  EXPECT_EQ(a->insert(numbered(6), -1, nullptr), kStatusSuccess);
  // Both inserts have returned, so both roll-ins are over and no file is listed as continuous.
  EXPECT_TRUE(table_.continuousFiles().empty());
  EXPECT_EQ(a->recordCount(), 6u);
  EXPECT_EQ(b->recordCount(), 2u);
  EXPECT_FALSE(std::filesystem::exists(DeltaLog::pathFor(host_)));
  EXPECT_FALSE(std::filesystem::exists(DeltaLog::pathFor(hostB)));
  table_.close(a);
  table_.close(b);
  EXPECT_EQ(table_.size(), 0u);
}

TEST_F(OpenFileTableTest, AStopDuringTheRollInDelayLeavesTheDeltaAsItIs) {
  leaveDelta(host_, 3);
  auto started = std::chrono::steady_clock::now();
  {
    OpenFileTable table;
    std::shared_ptr<RecordFile> file;
    // The delay is far longer than the test allows: the table's destructor must cut the wait short
    // instead of sitting out the 30 seconds.
    ASSERT_EQ(table.open(u"C:\\Data\\A.dat", host_, &file, std::chrono::seconds(30)), kStatusSuccess);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // The roll-in never began, so the delta has to be there for the next open.
  EXPECT_TRUE(std::filesystem::exists(DeltaLog::pathFor(host_)));
}

TEST_F(OpenFileTableTest, ContinuousOperationStartsAndEndsWhileWritersRace) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 150;
  std::atomic<int> done{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      std::shared_ptr<RecordFile> file;
      ASSERT_EQ(table_.open(u"C:\\Data\\A.dat", host_, &file), kStatusSuccess);
      for (int i = 0; i < kPerThread; ++i) {
        // The ids of the threads follow on from one another: thread 1 starts at 150, where thread
        // 0 stopped, so no insert meets a duplicate key.
        ASSERT_EQ(file->insert(numbered(t * kPerThread + i), -1, nullptr), kStatusSuccess);
      }
      table_.close(file);
      ++done;
    });
  }
  int rounds = 0;
  // At least four rounds run even if the writers finish first. Those late rounds start and end
  // continuous operation on a file nobody has open.
  while (done.load() < kThreads || rounds < 4) {
    Status start = table_.startContinuousOperation(u"C:\\Data\\A.dat", host_, {});
    ASSERT_EQ(start, kStatusSuccess);
    (void)table_.continuousFiles();
    ASSERT_EQ(table_.endContinuousOperation(u"c:\\data\\a.dat"), kStatusSuccess);
    ++rounds;
  }
  for (std::thread& t : writers) t.join();
  EXPECT_EQ(table_.size(), 0u);
  EXPECT_FALSE(std::filesystem::exists(DeltaLog::pathFor(host_)));
  std::unique_ptr<RecordFile> fresh;
  ASSERT_EQ(RecordFile::open(host_, &fresh), kStatusSuccess);
  // Each switch moves writes between the data file and the delta; the full 600 records show that
  // none was dropped on the way.
  EXPECT_EQ(fresh->recordCount(), uint32_t(kThreads * kPerThread));
}

}  // namespace
}  // namespace vcde::store
