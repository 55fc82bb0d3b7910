// The open-file table's operations on whole files: delete and rename of files that are
// not held, exclusive opens, and the header query and view of a file nobody has open,
// which read it as its delta shows it without rolling the delta in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/vcde/store/delta_log.h"
#include "platform/vcde/store/open_file_table.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"

namespace vcde::store {
namespace {

using testing::keySegment;
using testing::makeSpec;
using testing::putInteger;

// The tests name the file to the table by this Windows path and pass its host path beside it as a
// separate argument.
const std::u16string kPath = u"C:\\Data\\A.dat";

// Gives each test one closed record file in a fresh folder and an empty table. The file is made
// through RecordFile directly, so the table first meets it in the test itself.
class OpenFileTableOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = root_.drive_c() + "/Data";
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
    host_ = folder_ + "/A.dat";
    // Key positions count from 1: the segment at 1 with length 4 covers bytes 0 to 3, where
    // insert() below writes the id.
    ASSERT_EQ(RecordFile::create(host_, makeSpec(16, 512, {{keySegment(1, 4, kKeyTypeInteger)}}), CreateMode::kOverwrite),
              kStatusSuccess);
  }
  // Checks the status itself, so a test that expects a refusal can ignore the result. A test that
  // goes on to use the file after an open that might fail must check the pointer first.
  std::shared_ptr<RecordFile> open(OpenFileTable::Sharing sharing = OpenFileTable::Sharing::kShared,
                                   Status expected = kStatusSuccess) {
    std::shared_ptr<RecordFile> file;
    EXPECT_EQ(table_.open(kPath, host_, &file, {}, sharing), expected);
    return file;
  }
  static void insert(RecordFile& file, int32_t id) {
    std::vector<uint8_t> r(16, uint8_t(id));
    putInteger(r, 0, 4, id);
    ASSERT_EQ(file.insert(r, -1, nullptr), kStatusSuccess);
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(folder_ + "/" + name); }

  // Members are destroyed in reverse order, so the table lets go of its files before the temporary
  // root goes away. Keep root_ ahead of table_.
  vqwin::testing::TempRoot root_;
  std::string folder_, host_;
  OpenFileTable table_;
};

// Goes through three ways a file can be held, one at a time: an open handle, continuous operation
// without a handle, and a delta lying on disk. Each is lifted before the next is set up, so each
// refusal has a single cause.
TEST_F(OpenFileTableOperationsTest, DeleteAndRenameWaitUntilNothingHoldsTheFile) {
  const std::string other = folder_ + "/B.dat";
  auto file = open();
  EXPECT_EQ(table_.remove(kPath, host_), kStatusFileInUse) << "open";
  EXPECT_EQ(table_.rename(kPath, host_, other, other), kStatusFileInUse);
  table_.close(file);
  ASSERT_EQ(table_.startContinuousOperation(kPath, host_, {}), kStatusSuccess);
  EXPECT_EQ(table_.remove(kPath, host_), kStatusFileInUse) << "in continuous operation, open nowhere";
  EXPECT_EQ(table_.rename(kPath, host_, other, other), kStatusFileInUse);
  ASSERT_EQ(table_.endContinuousOperation(kPath), kStatusSuccess);
  // The table knows nothing of this delta from its own calls; finding a file at the delta's path
  // is enough to refuse.
  vqwin::testing::write_file(DeltaLog::pathFor(host_), "left by a crash");
  EXPECT_EQ(table_.remove(kPath, host_), kStatusFileInUse) << "a delta beside it";
  EXPECT_EQ(table_.rename(kPath, host_, other, other), kStatusFileInUse);
  std::filesystem::remove(DeltaLog::pathFor(host_));
  EXPECT_TRUE(exists("A.dat"));

  // With the last holder gone the same call succeeds, which shows that the six refusals above left
  // no state behind.
  ASSERT_EQ(table_.rename(kPath, host_, other, other), kStatusSuccess);
  EXPECT_FALSE(exists("A.dat"));
  EXPECT_EQ(table_.remove(kPath, host_), kStatusFileNotFound);
  EXPECT_EQ(table_.rename(kPath, host_, other, other), kStatusFileNotFound);
  ASSERT_EQ(table_.remove(u"C:\\Data\\B.dat", other), kStatusSuccess);
  EXPECT_FALSE(exists("B.dat"));
  EXPECT_EQ(table_.remove(u"C:\\Data", folder_), kStatusFileNotFound) << "a folder is no file";
}

// The third argument of rename is the host path found for the new name, the fourth the path with
// the spelling asked for. The two differ when a file already exists under another letter case.
TEST_F(OpenFileTableOperationsTest, RenameRefusesTakenNamesAndMissingFolders) {
  const std::string taken = folder_ + "/b.dat";
  vqwin::testing::write_file(taken, "another file");
  // The mapping found "b.dat" for "B.DAT": the name leads to another file.
  EXPECT_EQ(table_.rename(kPath, host_, taken, folder_ + "/B.DAT"), kStatusFileExists);
  EXPECT_EQ(table_.rename(kPath, host_, taken, taken), kStatusFileExists);
  EXPECT_EQ(table_.rename(kPath, host_, folder_ + "/none/x.dat", folder_ + "/none/x.dat"), kStatusDirectoryError);
  // Here the new name itself is free and only a delta is in the way. Were the rename to go
  // through, that stray log would lie where the renamed file's own delta belongs.
  vqwin::testing::write_file(DeltaLog::pathFor(folder_ + "/c.dat"), "stray");
  EXPECT_EQ(table_.rename(kPath, host_, folder_ + "/c.dat", folder_ + "/c.dat"), kStatusFileInUse)
      << "a delta waits beside the new name";
  EXPECT_TRUE(exists("A.dat"));
  EXPECT_EQ(vqwin::testing::read_file(taken), "another file");
}

// On Windows names do not differ by case: a rename to another spelling of the same
// name changes only the spelling, and the file opens under it.
TEST_F(OpenFileTableOperationsTest, ARenameToAnotherLetterCaseKeepsTheFile) {
  auto file = open();
  insert(*file, 1);
  table_.close(file);
  const std::string spelled = folder_ + "/a.DAT";
  // The path found for the new name is the file itself, so the name does not count as taken,
  // unlike b.dat in the test above.
  ASSERT_EQ(table_.rename(kPath, host_, host_, spelled), kStatusSuccess);
  EXPECT_FALSE(exists("A.dat"));
  ASSERT_TRUE(exists("a.DAT"));
  std::shared_ptr<RecordFile> again;
  ASSERT_EQ(table_.open(u"C:\\Data\\a.DAT", spelled, &again), kStatusSuccess);
  EXPECT_EQ(again->recordCount(), 1u);
  table_.close(again);
  ASSERT_EQ(table_.rename(u"C:\\Data\\a.DAT", spelled, spelled, spelled), kStatusSuccess) << "the same name";
  EXPECT_TRUE(exists("a.DAT"));
}

// Covers both directions: an exclusive open fails while a shared one exists, and while the
// exclusive one lasts, opens of either kind fail.
TEST_F(OpenFileTableOperationsTest, AnExclusiveOpenKeepsOthersOutAndIsKeptOut) {
  auto shared = open();
  open(OpenFileTable::Sharing::kExclusive, kStatusFileInUse);
  table_.close(shared);
  auto exclusive = open(OpenFileTable::Sharing::kExclusive);
  ASSERT_TRUE(exclusive);
  EXPECT_TRUE(exclusive->exclusive());
  open(OpenFileTable::Sharing::kShared, kStatusFileInUse);
  open(OpenFileTable::Sharing::kExclusive, kStatusFileInUse);
  // The two refused opens must not have raised the count, or the single close below would leave
  // the file held.
  EXPECT_EQ(exclusive->openCount(), 1u);
  table_.close(exclusive);
  // The test's own pointer keeps the object alive after the close, so the cleared flag can still
  // be read.
  EXPECT_FALSE(exclusive->exclusive());
  auto a = open(), b = open();
  EXPECT_EQ(a->openCount(), 2u);
  table_.close(a);
  table_.close(b);
}

TEST_F(OpenFileTableOperationsTest, AFileNobodyHasOpenIsQueriedAndViewedAsItsDeltaShowsIt) {
  OwnerName owner;
  std::memcpy(owner.data(), "CHANGED ", 8);
  {
    // The scope ends without endContinuousOperation, so the delta stays on disk. The first insert
    // comes before the start and lands in the data file; the owner and the second insert go to the
    // delta alone.
    OpenFileTable engine;  // an engine that goes in continuous operation
    std::shared_ptr<RecordFile> file;
    ASSERT_EQ(engine.open(kPath, host_, &file), kStatusSuccess);
    insert(*file, 1);
    ASSERT_EQ(engine.startContinuousOperation(kPath, host_, {}), kStatusSuccess);
    ASSERT_EQ(file->setOwner(owner, 1), kStatusSuccess);
    insert(*file, 2);
  }
  // Both files are kept as bytes, to be compared after the queries: looking at a closed file must
  // change neither.
  const std::string data = vqwin::testing::read_file(host_), delta = vqwin::testing::read_file(DeltaLog::pathFor(host_));
  FileHeader header;
  ASSERT_EQ(table_.queryHeader(kPath, host_, &header), kStatusSuccess);
  EXPECT_EQ(header.ownerName, owner);
  EXPECT_EQ(header.ownerMode, 1);
  uint32_t records = 0;
  ContinuousState state = ContinuousState::kNormal;
  ASSERT_EQ(table_.inspect(kPath, host_,
                           [&](const RecordFile& f) {
                             records = f.recordCount();
                             state = f.continuousState();
                           }),
            kStatusSuccess);
  // One record comes from the data file and one from the delta; reading the data file alone would
  // give 1.
  EXPECT_EQ(records, 2u);
  EXPECT_EQ(state, ContinuousState::kContinuous);
  // The inspected file was not left in the table as an open one.
  EXPECT_EQ(table_.size(), 0u);
  EXPECT_EQ(vqwin::testing::read_file(host_), data) << "nothing rolled in";
  EXPECT_EQ(vqwin::testing::read_file(DeltaLog::pathFor(host_)), delta);

  // Once open, the answers come from the open file.
  auto file = open();
  ASSERT_EQ(file->setOwner(std::nullopt, 0), kStatusSuccess);
  // The path differs in letter case from the one opened, yet the query finds the open file and
  // sees the owner just cleared.
  ASSERT_EQ(table_.queryHeader(u"c:\\data\\a.DAT", host_, &header), kStatusSuccess);
  EXPECT_FALSE(header.ownerName);
  EXPECT_EQ(table_.queryHeader(u"C:\\Data\\none.dat", folder_ + "/none.dat", &header), kStatusFileNotFound);
  // The callback must not run when there is no file to show; FAIL() reports it if it does.
  EXPECT_EQ(table_.inspect(u"C:\\Data\\none.dat", folder_ + "/none.dat", [](const RecordFile&) { FAIL(); }),
            kStatusFileNotFound);
  table_.close(file);
}

}  // namespace
}  // namespace vcde::store
