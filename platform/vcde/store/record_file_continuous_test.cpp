// Record files and the open-file table in continuous operation: the records change
// while the data file does not, the state outlives every close, a leftover delta is
// adopted at open and rolled in, and the owner name is kept in the header page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/vcde/store/delta_log.h"
#include "platform/vcde/store/open_file_table.h"
#include "platform/vcde/store/record_file.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"

namespace vcde::store {
namespace {

using testing::keySegment;
using testing::makeSpec;
using testing::putInteger;

constexpr uint16_t kRecordLength = 64;
// The tests name the file twice: this Windows path is what the table looks files up by, and host_
// is where the bytes lie on disk.
const std::u16string kPath = u"C:\\Data\\A.dat";

// Fills the record with the low byte of the id, then writes the id itself over bytes 0 to 3.
// row(109) is thus the integer 109 followed by 60 bytes of 0x6D, so comparing a whole record
// checks more than its key. Ids 256 apart share the filler and differ only in the key.
std::vector<uint8_t> row(int32_t id) {
  std::vector<uint8_t> r(kRecordLength, uint8_t(id));
  putInteger(r, 0, 4, id);
  return r;
}

// Creates an empty file on disk before each test. The open-file table is left to the test, because
// several tests let a table go out of scope to stand for an engine that has gone.
class ContinuousRecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = root_.drive_c() + "/a.dat";
    // Segment positions count from 1, so this key covers bytes 0 to 3, where row() puts the id.
    spec_ = makeSpec(kRecordLength, 512, {{keySegment(1, 4, kKeyTypeInteger)}});
    spec_.version = 0x61;
    ASSERT_EQ(RecordFile::create(host_, spec_, CreateMode::kKeepExisting), kStatusSuccess);
  }

  // Uses EXPECT because a fatal assertion can't be used in a function that returns a value. After
  // a failed open the test goes on with whatever pointer the table left.
  std::shared_ptr<RecordFile> open(OpenFileTable& table, std::chrono::milliseconds delay = {}) {
    std::shared_ptr<RecordFile> file;
    EXPECT_EQ(table.open(kPath, host_, &file, delay), kStatusSuccess);
    return file;
  }
  // Inserts the ids from `from` up to but not including `to`. A failed ASSERT leaves only this
  // helper, not the test that called it, so a later count is what shows a shortfall there.
  static void insert(RecordFile& file, int32_t from, int32_t to) {
    for (int32_t id = from; id < to; ++id) ASSERT_EQ(file.insert(row(id), -1, nullptr), kStatusSuccess);
  }
  std::string data() const { return vqwin::testing::read_file(host_); }
  bool deltaExists() const { return std::filesystem::exists(DeltaLog::pathFor(host_)); }

  vqwin::testing::TempRoot root_;
  std::string host_;
  FileSpec spec_;
};

TEST_F(ContinuousRecordFileTest, RecordsChangeWhileTheDataFileStaysIdenticalUntilTheEnd) {
  OpenFileTable table;
  auto file = open(table);
  insert(*file, 0, 10);
  // Taken before the start, so the comparison further down also covers anything the start itself
  // would write to the data file.
  const std::string before = data();
  ASSERT_EQ(table.startContinuousOperation(kPath, host_, {}), kStatusSuccess);
  EXPECT_EQ(file->continuousState(), ContinuousState::kContinuous);
  EXPECT_TRUE(deltaExists());
  insert(*file, 10, 110);
  std::vector<uint8_t> record(kRecordLength);
  GetResult result;
  ASSERT_EQ(file->get(KeyOp::kLast, 0, {}, nullptr, record, &result), kStatusSuccess);
  EXPECT_EQ(record, row(109));
  // Ids 0 to 109 make 110 records. Removing the last, found by the get above, leaves 109, so a
  // removal goes through the delta as well as inserts.
  ASSERT_EQ(file->remove(result.position), kStatusSuccess);
  EXPECT_EQ(file->recordCount(), 109u);
  EXPECT_EQ(data(), before);

  ASSERT_EQ(table.endContinuousOperation(kPath), kStatusSuccess);
  EXPECT_EQ(file->continuousState(), ContinuousState::kNormal);
  EXPECT_FALSE(deltaExists());
  EXPECT_NE(data(), before);
  // Opened past the table while `file` is still open, so the count comes from what the roll-in put
  // on disk and not from the state of the shared object.
  std::unique_ptr<RecordFile> fresh;
  ASSERT_EQ(RecordFile::open(host_, &fresh), kStatusSuccess);
  EXPECT_EQ(fresh->recordCount(), 109u);
}

TEST_F(ContinuousRecordFileTest, StartAndEndStatuses) {
  OpenFileTable table;
  EXPECT_EQ(table.endContinuousOperation(kPath), kStatusContinuousOperationState) << "not in: 88";
  EXPECT_EQ(table.startContinuousOperation(u"C:\\Data\\none.dat", root_.drive_c() + "/none.dat", {}),
            kStatusFileNotFound);
  ASSERT_EQ(table.startContinuousOperation(kPath, host_, {}), kStatusSuccess);
  EXPECT_EQ(table.startContinuousOperation(u"c:\\data\\A.DAT", host_, {}), kStatusContinuousOperationState)
      << "already in, under any spelling: 88";
  ASSERT_EQ(table.endContinuousOperation(kPath), kStatusSuccess);
  EXPECT_EQ(table.endContinuousOperation(kPath), kStatusContinuousOperationState);

  // Takes the delta's name with a file that is no delta. The start must refuse it, leave its
  // content alone and add no entry to the table.
  vqwin::testing::write_file(DeltaLog::pathFor(host_), "stray");
  EXPECT_EQ(table.startContinuousOperation(kPath, host_, {}), kStatusFileExists)
      << "a delta waiting for its roll-in (or a stray file): 59, nothing touched";
  EXPECT_EQ(vqwin::testing::read_file(DeltaLog::pathFor(host_)), "stray");
  EXPECT_EQ(table.size(), 0u);
}

TEST_F(ContinuousRecordFileTest, ContinuousOperationOutlivesEveryCloseAndEndsForAFileNobodyHasOpen) {
  OpenFileTable table;
  ASSERT_EQ(table.startContinuousOperation(kPath, host_, {}), kStatusSuccess) << "a file no client has open";
  ASSERT_EQ(table.size(), 1u);
  auto file = open(table);
  insert(*file, 0, 5);
  // Closes the only client's use. The local pointer still refers to the object, which lets the
  // next lines check that the table kept this same one and hands it out again.
  table.close(file);
  EXPECT_EQ(table.find(kPath), file) << "still in the table: it is in continuous operation";
  ASSERT_EQ(table.continuousFiles().size(), 1u);
  EXPECT_EQ(table.continuousFiles()[0].windowsPath, kPath);
  // The suffix is spelled out here instead of taken from DeltaLog::pathFor, so a change of the
  // delta's name on disk fails this test.
  EXPECT_EQ(table.continuousFiles()[0].deltaHostPath, host_ + ".vcdelta");
  auto again = open(table);
  EXPECT_EQ(again, file);
  EXPECT_EQ(again->recordCount(), 5u);
  table.close(again);
  // No client has the file open now, so the end must roll the delta in and also drop the table's
  // entry.
  ASSERT_EQ(table.endContinuousOperation(kPath), kStatusSuccess);
  EXPECT_EQ(table.size(), 0u);
  EXPECT_TRUE(table.continuousFiles().empty());
  std::unique_ptr<RecordFile> fresh;
  ASSERT_EQ(RecordFile::open(host_, &fresh), kStatusSuccess);
  EXPECT_EQ(fresh->recordCount(), 5u);
}

TEST_F(ContinuousRecordFileTest, ALeftoverDeltaIsAdoptedAtOpenAndRolledIn) {
  const std::string pristine = data();
  {
    OpenFileTable table;
    auto file = open(table);
    ASSERT_EQ(table.startContinuousOperation(kPath, host_, {}), kStatusSuccess);
    insert(*file, 0, 40);
  }  // the engine goes without ending it: the delta stays
  ASSERT_TRUE(deltaExists());
  EXPECT_EQ(data(), pristine);

  std::unique_ptr<RecordFile> direct;
  ASSERT_EQ(RecordFile::open(host_, &direct), kStatusSuccess);
  EXPECT_EQ(direct->continuousState(), ContinuousState::kRollingIn);
  EXPECT_EQ(direct->recordCount(), 40u) << "the figures read at once, from the adopted delta";
  // While an adopted delta waits for its roll-in, both the start and the end are refused with the
  // same status. Only rollIn() leads back to the normal state.
  EXPECT_EQ(direct->startContinuousOperation({}), kStatusFileInUse);
  EXPECT_EQ(direct->endContinuousOperation(), kStatusFileInUse);
  ASSERT_EQ(direct->rollIn(), kStatusSuccess);
  EXPECT_EQ(direct->continuousState(), ContinuousState::kNormal);
  EXPECT_FALSE(deltaExists());
  EXPECT_EQ(direct->rollIn(), kStatusInvalidOperation);
  // Lets go of the object before opening again, so the 40 records are read from the data file
  // alone, the delta being gone.
  direct.reset();
  ASSERT_EQ(RecordFile::open(host_, &direct), kStatusSuccess);
  EXPECT_EQ(direct->recordCount(), 40u);
}

TEST_F(ContinuousRecordFileTest, ANewFileOverAnOldNameDropsTheOldFilesDelta) {
  {
    OpenFileTable table;
    auto file = open(table);
    ASSERT_EQ(table.startContinuousOperation(kPath, host_, {}), kStatusSuccess);
    insert(*file, 0, 7);
  }
  ASSERT_TRUE(deltaExists());
  // Were the old delta left behind, the next open would adopt it and show its 7 records in a file
  // that was just created empty.
  ASSERT_EQ(RecordFile::create(host_, spec_, CreateMode::kOverwrite), kStatusSuccess);
  EXPECT_FALSE(deltaExists());
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(RecordFile::open(host_, &file), kStatusSuccess);
  EXPECT_EQ(file->continuousState(), ContinuousState::kNormal);
  EXPECT_EQ(file->recordCount(), 0u);
}

TEST_F(ContinuousRecordFileTest, TheOwnerNameIsKeptInTheHeaderArea) {
  OwnerName owner;
  // Copies exactly eight characters, the name padded with two blanks and no terminating null.
  std::memcpy(owner.data(), "KEEPER  ", 8);
  {
    std::unique_ptr<RecordFile> file;
    ASSERT_EQ(RecordFile::open(host_, &file), kStatusSuccess);
    EXPECT_FALSE(file->ownerName());
    EXPECT_EQ(file->version(), 0x61);
    ASSERT_EQ(file->setOwner(owner, 0), kStatusSuccess);
    insert(*file, 0, 3);
  }
  // Read by path after the file object is gone, so the owner and the version must have reached the
  // header on disk.
  FileHeader header;
  ASSERT_EQ(RecordFile::queryHeader(host_, &header), kStatusSuccess);
  EXPECT_EQ(header.ownerName, owner);
  EXPECT_EQ(header.spec.version, 0x61);
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(RecordFile::open(host_, &file), kStatusSuccess);
  EXPECT_EQ(file->ownerName(), owner);
  EXPECT_EQ(file->recordCount(), 3u) << "the records are where they were";
  ASSERT_EQ(file->setOwner(std::nullopt, 0), kStatusSuccess);
  file.reset();
  ASSERT_EQ(RecordFile::queryHeader(host_, &header), kStatusSuccess);
  EXPECT_FALSE(header.ownerName);
  EXPECT_EQ(RecordFile::queryHeader(root_.drive_c() + "/none.dat", &header), kStatusFileNotFound);
}

// 10,000 inserts of 64-byte records in continuous operation touch about 180 pages of
// 4 KiB: with every page image appended the delta grew to 41 MB. It stays within twice
// the compacted size of the pages touched (or the floor, below which it is never
// compacted), and every record reads back after the end.
TEST(ContinuousRecordFileBoundTest, TenThousandInsertsLeaveADeltaOfAtMostTwiceThePagesTheyTouched) {
  // Runs once with a floor of 256 KiB and once with the default. About 180 touched pages come to
  // some 737,000 bytes, well over 256 KiB, so in the first round the page bound is the one that
  // counts.
  for (uint64_t floor : {uint64_t(256) << 10, DeltaSettings::kDefaultCompactionFloor}) {
    vqwin::testing::TempRoot root;
    const std::string host = root.drive_c() + "/bound.dat";
    ASSERT_EQ(RecordFile::create(host, makeSpec(kRecordLength, 4096, {{keySegment(1, 4, kKeyTypeInteger)}}),
                                 CreateMode::kOverwrite),
              kStatusSuccess);
    OpenFileTable table;
    std::shared_ptr<RecordFile> file;
    ASSERT_EQ(table.open(kPath, host, &file), kStatusSuccess);
    const std::string before = vqwin::testing::read_file(host);
    ASSERT_EQ(table.startContinuousOperation(kPath, host, {.compactionFloorBytes = floor}), kStatusSuccess);
    uint64_t largest = 0;
    for (int32_t id = 0; id < 10000; ++id) {
      ASSERT_EQ(file->insert(row(id), -1, nullptr), kStatusSuccess);
      // Sampled after every insert because compaction shrinks the delta. The size at the end alone
      // would miss a peak between two compactions.
      largest = std::max(largest, file->deltaBytes());
    }
    const uint64_t touched = file->pageCount() - 1;  // every record page; the header page is not
    // A compacted delta is counted as its header plus one record, with its own header and a 4 KiB
    // image, for each touched page. Twice that is the limit.
    const uint64_t bound = 2 * (DeltaLog::kHeaderBytes + touched * (DeltaLog::kRecordHeaderBytes + 4096));
    EXPECT_LE(largest, std::max(floor, bound)) << floor;
    // Checks the size on disk too, so the bound doesn't rest on the figure deltaBytes() reports.
    EXPECT_LE(std::filesystem::file_size(DeltaLog::pathFor(host)), std::max(floor, bound)) << floor;
    EXPECT_EQ(vqwin::testing::read_file(host), before) << "the data file stays as it was";
    ASSERT_EQ(table.endContinuousOperation(kPath), kStatusSuccess);
    file.reset();
    std::unique_ptr<RecordFile> reopened;
    ASSERT_EQ(RecordFile::open(host, &reopened), kStatusSuccess);
    EXPECT_EQ(reopened->recordCount(), 10000u) << floor;
  }
}

}  // namespace
}  // namespace vcde::store
