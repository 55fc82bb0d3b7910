// The page layer in continuous operation: writes go to the delta file while the data
// file stays byte-identical, reads see them, the end rolls them in, and a delta left
// by a crash is recovered up to its torn tail.
#include "platform/vcde/store/delta_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/vcde/store/host_page_storage.h"
#include "platform/vcde/store/page_file.h"
#include "platform/vcde/store/testing/faulty_storage.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"

namespace vcde::store {
namespace {

using testing::FaultyStorage;

constexpr uint32_t kPageSize = 512;
// A page record is 12 bytes of record header and the 512-byte page, 524 in all, so a log of n page
// records and nothing else is 24 + 524n bytes long.
constexpr size_t kRecordBytes = DeltaLog::kRecordHeaderBytes + kPageSize;

// A page whose content bytes (after the page layer's 24-byte header) are all `fill`.
std::vector<uint8_t> page(uint8_t fill) {
  std::vector<uint8_t> p(kPageSize, fill);
  // The bytes before kFirstPagePayload are the page layer's own header space, so only the bytes
  // after it carry the fill; fillOf therefore looks at the last byte of a page and not at the
  // first.
  std::fill(p.begin(), p.begin() + PageFile::kFirstPagePayload, uint8_t(0));
  return p;
}

// Gives each test a data file of three pages, 'a', 'b' and 'c', in a temporary folder, and the
// path where its delta belongs. The helpers go through PageFile, so the tests see the log as the
// page layer uses it and turn to delta() only for its counts.
class DeltaLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = root_.path() + "/pages.dat";
    delta_ = DeltaLog::pathFor(path_);
    std::unique_ptr<PageStorage> storage;
    ASSERT_EQ(HostPageStorage::create(path_, true, &storage), kStatusSuccess);
    auto pages = PageFile::format(std::move(storage), kPageSize);
    for (uint8_t i = 0; i < 3; ++i) {
      auto p = page(uint8_t('a' + i));
      ASSERT_EQ(pages->writePage(i, p), kStatusSuccess);
    }
  }

  // The pointer left in `faults` does not own the storage, which moves into the page file: it may
  // be used only while that page file lives. The check on open is an EXPECT because gtest's ASSERT
  // needs a function that returns void.
  std::unique_ptr<PageFile> openPages(FaultyStorage** faults = nullptr) {
    std::unique_ptr<PageStorage> storage;
    EXPECT_EQ(HostPageStorage::open(path_, &storage), kStatusSuccess);
    if (faults) {
      auto faulty = std::make_unique<FaultyStorage>(std::move(storage));
      *faults = faulty.get();
      storage = std::move(faulty);
    }
    std::unique_ptr<PageFile> pages;
    EXPECT_EQ(PageFile::open(std::move(storage), &pages), kStatusSuccess);
    return pages;
  }
  // With `faults`, the delta's storage is a FaultyStorage left there.
  void startDelta(PageFile& pages, const DeltaSettings& settings = {}, FaultyStorage** faults = nullptr) {
    // The storage is wrapped before the log starts, but a test can arm a fault only afterwards, so
    // writing the log's header is not disturbed.
    std::unique_ptr<PageStorage> delta;
    ASSERT_EQ(HostPageStorage::create(delta_, true, &delta), kStatusSuccess);
    if (faults) {
      auto faulty = std::make_unique<FaultyStorage>(std::move(delta));
      *faults = faulty.get();
      delta = std::move(faulty);
    }
    ASSERT_EQ(pages.startDelta(std::move(delta), settings), kStatusSuccess);
  }
  // Returns the status instead of checking it, so that a test can also expect a refusal.
  Status adoptDelta(PageFile& pages) {
    std::unique_ptr<PageStorage> delta;
    EXPECT_EQ(HostPageStorage::open(delta_, &delta), kStatusSuccess);
    return pages.adoptDelta(std::move(delta));
  }
  // The fill byte of page `n` as read through the page layer, or '-' when unreadable.
  static char fillOf(PageFile& pages, uint32_t n) {
    std::vector<uint8_t> p(kPageSize);
    return pages.readPage(n, p) == kStatusSuccess ? char(p[kPageSize - 1]) : '-';
  }
  // One character for each page up to the logical size, so comparing the string checks the page
  // count as well as the contents.
  static std::string fills(PageFile& pages) {
    std::string s;
    for (uint32_t n = 0; n < pages.pageCount(); ++n) s += fillOf(pages, n);
    return s;
  }
  static void write(PageFile& pages, uint32_t n, uint8_t fill) {
    auto p = page(fill);
    ASSERT_EQ(pages.writePage(n, p), kStatusSuccess);
  }
  std::string dataBytes() const { return vqwin::testing::read_file(path_); }

  vqwin::testing::TempRoot root_;
  std::string path_;
  std::string delta_;
};

TEST_F(DeltaLogTest, WritesGoToTheDeltaReadsSeeThemAndTheEndRollsThemIn) {
  const std::string before = dataBytes();
  auto pages = openPages();
  startDelta(*pages);
  write(*pages, 1, 'X');
  write(*pages, 3, 'Y');  // growth
  write(*pages, 1, 'Z');  // the newest image wins
  EXPECT_EQ(fills(*pages), "aZcY");
  EXPECT_EQ(dataBytes(), before) << "the data file is never written in continuous operation";
  EXPECT_EQ(pages->delta()->pagesHeld(), 2u);
  // The default floor of 4 MiB is far away, so nothing is compacted and the replaced image 'X'
  // still takes its room: two pages held but three records, 24 + 3 * 524 = 1596 bytes. The space
  // reserved ahead must not show in the file's size.
  EXPECT_EQ(std::filesystem::file_size(delta_), DeltaLog::kHeaderBytes + 3 * kRecordBytes);

  ASSERT_EQ(pages->endDelta(), kStatusSuccess);
  EXPECT_FALSE(pages->inDelta());
  EXPECT_FALSE(std::filesystem::exists(delta_));
  EXPECT_EQ(std::filesystem::file_size(path_), 4 * kPageSize);
  // The delta is gone by now, so the fresh page file can answer from the data file alone.
  pages.reset();
  auto reopened = openPages();
  EXPECT_EQ(fills(*reopened), "aZcY");
}

// Rewrites of a few pages, a growth and a truncation: past the floor the log never
// holds more than twice its compacted form, and what it holds reads, recovers and
// rolls in as the appended log would.
TEST_F(DeltaLogTest, TheLogIsCompactedPastTwiceItsPagesAndReadsRecoversAndRollsInTheSame) {
  const std::string before = dataBytes();
  // The floor is 24 + 8 * 524 = 4216 bytes, just under twice the compacted form of four pages, 2 *
  // 2120 = 4240. The ninth page record would make 4740 bytes, so that append compacts the log back
  // to 2120.
  const uint64_t floor = DeltaLog::kHeaderBytes + 8 * kRecordBytes;
  auto pages = openPages();
  startDelta(*pages, {.compactionFloorBytes = floor});
  uint64_t largest = 0;
  for (int i = 0; i < 200; ++i) {
    write(*pages, uint32_t(i % 4), uint8_t('A' + i % 26));  // page 3 grows the file
    // Write 150 went to page 2. The truncation drops page 3, and write 151 grows the file by it
    // again.
    if (i == 150) {
      ASSERT_EQ(pages->setPageCount(3), kStatusSuccess);
    }
    uint64_t size = std::filesystem::file_size(delta_);
    ASSERT_EQ(size, pages->delta()->bytes());
    ASSERT_LE(size, std::max(floor, 2 * pages->delta()->compactedBytes())) << i;
    largest = std::max(largest, size);
  }
  // Page records alone peak at exactly 4216 bytes, which is the floor and not above it. The
  // 12-byte truncation record shifts one round: 2120 + 2 * 524 + 12 + 2 * 524 = 4228, still within
  // 4240. Without the truncation this check would fail.
  EXPECT_GT(largest, floor) << "the floor was passed";
  // The last four writes, 196 to 199, decide the result: 196 % 26 is 14, so the pages read "OPQR".
  const std::string expected = fills(*pages);
  EXPECT_EQ(expected.size(), 4u);
  EXPECT_EQ(dataBytes(), before) << "a compaction never writes the data file";
  EXPECT_FALSE(std::filesystem::exists(HostPageStorage::replacementPathFor(delta_)));

  auto recovered = openPages();
  ASSERT_EQ(adoptDelta(*recovered), kStatusSuccess) << "the compacted file is a delta log";
  EXPECT_EQ(fills(*recovered), expected);
  // Let go without endDelta, so the delta file stays for `pages` to roll in.
  recovered.reset();
  ASSERT_EQ(pages->endDelta(), kStatusSuccess);
  pages.reset();
  EXPECT_EQ(fills(*openPages()), expected);
}

TEST_F(DeltaLogTest, ACompactionThatCannotBeMadeLeavesTheLogWholeAndIsTriedAgain) {
  FaultyStorage* faults = nullptr;
  auto pages = openPages();
  // The floor is 24 + 4 * 524 = 2120 bytes and one held page compacts to 536, so a compaction is
  // due from the fifth record on.
  const uint64_t floor = DeltaLog::kHeaderBytes + 4 * kRecordBytes;
  startDelta(*pages, {.compactionFloorBytes = floor}, &faults);
  faults->failReplacements = true;
  for (int i = 0; i < 20; ++i) write(*pages, 1, uint8_t('A' + i));
  EXPECT_EQ(std::filesystem::file_size(delta_), DeltaLog::kHeaderBytes + 20 * kRecordBytes) << "appends go on";
  EXPECT_EQ(fills(*pages), "aTc");
  // A compaction that succeeds gives the old storage away to be closed on another thread, so
  // `faults` must not be touched after the writes below.
  faults->failReplacements = false;
  // After a failure the log waits until it has grown by its compacted size, 536 bytes for the one
  // page held then. One record adds 524 and two add 1048, so the second of these writes compacts
  // at the latest.
  for (int i = 0; i < 3; ++i) write(*pages, 2, 'Z');
  EXPECT_LE(std::filesystem::file_size(delta_), DeltaLog::kHeaderBytes + 5 * kRecordBytes) << "compacted soon after";
  EXPECT_EQ(fills(*pages), "aTZ");
  auto recovered = openPages();
  ASSERT_EQ(adoptDelta(*recovered), kStatusSuccess);
  EXPECT_EQ(fills(*recovered), "aTZ");
}

TEST_F(DeltaLogTest, TruncationAndRegrowthAreRecordedAndRolledIn) {
  auto pages = openPages();
  startDelta(*pages);
  write(*pages, 2, 'X');
  ASSERT_EQ(pages->setPageCount(1), kStatusSuccess);
  EXPECT_EQ(pages->pageCount(), 1u);
  // Both the log and the data file were given bytes for page 2, so it is the logical size that
  // must stop the read.
  EXPECT_EQ(fillOf(*pages, 2), '-') << "beyond the logical end";
  write(*pages, 1, 'Q');
  EXPECT_EQ(fills(*pages), "aQ");
  EXPECT_EQ(std::filesystem::file_size(path_), 3 * kPageSize) << "the data file keeps its size meanwhile";
  ASSERT_EQ(pages->endDelta(), kStatusSuccess);
  // The roll-in shrinks the file from three pages to two: the image of page 2 that was cut off
  // must not come back.
  EXPECT_EQ(std::filesystem::file_size(path_), 2 * kPageSize);
  pages.reset();
  auto reopened = openPages();
  EXPECT_EQ(fills(*reopened), "aQ");
}

TEST_F(DeltaLogTest, AFailedEndKeepsTheFileInContinuousOperationAndCanBeRetried) {
  const std::string before = dataBytes();
  FaultyStorage* faults = nullptr;
  // The faults sit on the data file's storage, not the delta's. The writes below go to the delta,
  // so only the roll-in can meet them.
  auto pages = openPages(&faults);
  startDelta(*pages);
  write(*pages, 0, 'N');
  write(*pages, 2, 'M');
  struct Fault {
    const char* label;
    int writes;
    int syncs;
  };
  for (Fault f : {Fault{"a page write fails", 1, 0}, Fault{"the sync fails", 0, 1}}) {
    faults->failWrites = f.writes;
    faults->failSyncs = f.syncs;
    EXPECT_NE(pages->endDelta(), kStatusSuccess) << f.label;
    EXPECT_TRUE(pages->inDelta()) << f.label;
    EXPECT_TRUE(std::filesystem::exists(delta_)) << f.label;
    EXPECT_EQ(fills(*pages), "NbM") << f.label;
  }
  // The attempt whose sync failed had already written its pages. Reads still come from the delta,
  // and a retry writes the same images again, so a half-done roll-in does no harm.
  EXPECT_NE(dataBytes(), before) << "the partial roll-in did reach the data file";
  ASSERT_EQ(pages->endDelta(), kStatusSuccess);
  EXPECT_FALSE(std::filesystem::exists(delta_));
  pages.reset();
  auto reopened = openPages();
  EXPECT_EQ(fills(*reopened), "NbM");
}

TEST_F(DeltaLogTest, AFailedAppendLeavesTheLogAsItWas) {
  auto pages = openPages();
  std::unique_ptr<PageStorage> host;
  ASSERT_EQ(HostPageStorage::create(delta_, true, &host), kStatusSuccess);
  auto faulty = std::make_unique<FaultyStorage>(std::move(host));
  FaultyStorage* faults = faulty.get();
  ASSERT_EQ(pages->startDelta(std::move(faulty), {}), kStatusSuccess);
  write(*pages, 1, 'X');
  faults->failWrites = 1;
  // The failing write puts 100 of the record's 524 bytes into the file first; the append has to
  // cut them off, or the next record would follow a torn one.
  faults->shortBytes = 100;
  auto p = page('Y');
  EXPECT_EQ(pages->writePage(1, p), kStatusDiskFull);
  auto grown = page('G');
  // The second failure hits a growing write: the page count must stay at 3, which the length of
  // "aXc" shows.
  faults->failWrites = 1;
  EXPECT_EQ(pages->writePage(3, grown), kStatusDiskFull);
  EXPECT_EQ(fills(*pages), "aXc");
  EXPECT_EQ(std::filesystem::file_size(delta_), DeltaLog::kHeaderBytes + kRecordBytes) << "the short write is cut off";
}

TEST_F(DeltaLogTest, SyncedAppendsFailWhenTheSyncFails) {
  // The order matters, as both rounds share one data file. The synced round takes nothing and
  // leaves page 1 at 'b'; the other rolls 'S' in, and after it the 'b' expected below would no
  // longer be there.
  for (bool syncEachWrite : {true, false}) {
    auto pages = openPages();
    std::unique_ptr<PageStorage> host;
    ASSERT_EQ(HostPageStorage::create(delta_, true, &host), kStatusSuccess);
    auto faulty = std::make_unique<FaultyStorage>(std::move(host));
    FaultyStorage* faults = faulty.get();
    ASSERT_EQ(pages->startDelta(std::move(faulty), {.syncEachWrite = syncEachWrite}), kStatusSuccess);
    faults->failSyncs = 1;
    auto p = page('S');
    EXPECT_EQ(pages->writePage(1, p), syncEachWrite ? kStatusIoError : kStatusSuccess) << syncEachWrite;
    EXPECT_EQ(fillOf(*pages, 1), syncEachWrite ? 'b' : 'S') << "a failed append is not taken";
    // Without syncEachWrite the append never syncs, so the armed fault is still waiting and is
    // cleared here.
    faults->failSyncs = 0;
    ASSERT_EQ(pages->endDelta(), kStatusSuccess);
  }
}

// A delta the engine left behind when it died, damaged in the ways a crash or the
// disk can damage it, and what recovery makes of it.
TEST_F(DeltaLogTest, RecoveryKeepsValidRecordsUpToATornTail) {
  struct Case {
    const char* label;
    std::function<void(int fd)> damage;
    std::string fills;
  };
  // The log holds, in order: page 1 'X', page 3 'Y' (growth), page 1 'Z', size 3.
  const off_t record2 = off_t(DeltaLog::kHeaderBytes + kRecordBytes);
  // Byte offsets in the log: the third page record starts at 24 + 2 * 524 = 1072 and the size
  // record at 1596.
  const off_t record3 = off_t(DeltaLog::kHeaderBytes + 2 * kRecordBytes);
  const off_t sizeRecord = off_t(DeltaLog::kHeaderBytes + 3 * kRecordBytes);
  // Byte 300 of a record is byte 288 of its page, outside the record's CRC, so the page's own
  // checksum has to find that damage. Where 'Z' is cut off or damaged, page 1 falls back to 'X';
  // where the size record is lost, page 3 stays and the result has four characters. Byte 9 of the
  // header lies in the logical size, so its CRC fails and the data file's own three pages count.
  const Case cases[] = {
      {"intact", [](int) {}, "aZc"},
      {"the size record torn", [&](int fd) { ASSERT_EQ(::ftruncate(fd, sizeRecord + 5), 0); }, "aZcY"},
      {"the last page record torn",
       [&](int fd) { ASSERT_EQ(::ftruncate(fd, record3 + 100), 0); }, "aXcY"},
      {"a record with a bad CRC is skipped, later ones still count",
       [&](int fd) { ASSERT_EQ(::pwrite(fd, "!", 1, record2 + 300), 1); }, "aZc"},
      {"the bad CRC in the newest image of a page leaves the older one",
       [&](int fd) { ASSERT_EQ(::pwrite(fd, "!", 1, record3 + 300), 1); }, "aXc"},
      {"garbage where a record should start ends the log",
       [&](int fd) { ASSERT_EQ(::pwrite(fd, "JUNK", 4, record2), 1 * 4); }, "aXc"},
      {"a torn header: nothing was logged yet",
       [](int fd) { ASSERT_EQ(::ftruncate(fd, 10), 0); }, "abc"},
      {"a header failing its CRC is the same", [](int fd) { ASSERT_EQ(::pwrite(fd, "!", 1, 9), 1); }, "abc"},
  };
  // Each case rolls its delta into the data file and may even grow it, so the original bytes are
  // put back before the next one.
  const std::string pristine = dataBytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    {
      auto pages = openPages();
      startDelta(*pages);
      write(*pages, 1, 'X');
      write(*pages, 3, 'Y');
      write(*pages, 1, 'Z');
      ASSERT_EQ(pages->setPageCount(3), kStatusSuccess);
    }  // the engine dies: the delta stays
    int fd = ::open(delta_.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // An ASSERT inside the lambda leaves only the lambda, so the case runs on with the failure
    // recorded.
    c.damage(fd);
    ::close(fd);
    auto pages = openPages();
    ASSERT_EQ(adoptDelta(*pages), kStatusSuccess);
    EXPECT_EQ(fills(*pages), c.fills);
    ASSERT_EQ(pages->endDelta(), kStatusSuccess);
    pages.reset();
    auto reopened = openPages();
    EXPECT_EQ(fills(*reopened), c.fills);
    EXPECT_FALSE(std::filesystem::exists(delta_));
    vqwin::testing::write_file(path_, pristine);
  }
}

TEST_F(DeltaLogTest, AnIntactHeaderOfAnotherPageSizeIsRefused) {
  {
    auto pages = openPages();
    std::unique_ptr<PageStorage> delta;
    ASSERT_EQ(HostPageStorage::create(delta_, true, &delta), kStatusSuccess);
    std::unique_ptr<DeltaLog> log;
    // Writes a log of a header alone, with a valid CRC but pages of 1024 bytes. A broken header
    // would instead be taken as an empty log, so only an intact one can be refused.
    ASSERT_EQ(DeltaLog::start(std::move(delta), 1024, 3, {}, &log), kStatusSuccess);
  }
  auto pages = openPages();
  EXPECT_EQ(adoptDelta(*pages), kStatusNotARecordFile);
  EXPECT_FALSE(pages->inDelta());
}

}  // namespace
}  // namespace vcde::store
