// A writer killed with SIGKILL loses no insert that had returned: in a plain write,
// inside an insert of many pages, and at each step of a compaction of the delta in
// continuous operation.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/vcde/store/delta_log.h"
#include "platform/vcde/store/host_page_storage.h"
#include "platform/vcde/store/page_file.h"
#include "platform/vcde/store/record_file.h"
#include "platform/vcde/store/testing/killing_storage.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/win32/testing/temp_root.h"

namespace vcde::store {
namespace {

using testing::CompactionStep;
using testing::getInteger;
using testing::keySegment;
using testing::makeSpec;
using testing::putInteger;

constexpr uint16_t kRecordLength = 64;

std::vector<uint8_t> plainRecord(int32_t i) {
  std::vector<uint8_t> r(kRecordLength, uint8_t(i));
  putInteger(r, 0, 4, i);
  return r;
}

// A storage that kills its own process with SIGKILL right after its n-th write.
class KillAtWriteStorage final : public PageStorage {
 public:
  KillAtWriteStorage(std::unique_ptr<PageStorage> inner, uint64_t n) : inner_(std::move(inner)), left_(n) {}
  Status readAt(uint64_t offset, std::span<uint8_t> out) override { return inner_->readAt(offset, out); }
  Status writeAt(uint64_t offset, std::span<const uint8_t> bytes) override {
    Status s = inner_->writeAt(offset, bytes);
    if (--left_ == 0) ::kill(::getpid(), SIGKILL);
    return s;
  }
  Status size(uint64_t* bytes) override { return inner_->size(bytes); }
  Status truncate(uint64_t bytes) override { return inner_->truncate(bytes); }
  void reserve(uint64_t offset, uint64_t bytes) override { inner_->reserve(offset, bytes); }
  Status sync() override { return inner_->sync(); }
  Status remove() override { return inner_->remove(); }
  Status createReplacement(std::unique_ptr<PageStorage>* out) override { return inner_->createReplacement(out); }
  Status install() override { return inner_->install(); }
  void syncFolder() const override { inner_->syncFolder(); }

 private:
  std::unique_ptr<PageStorage> inner_;
  uint64_t left_;
};

class RecordFileKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = root_.path() + "/killed.dat";
    ASSERT_EQ(RecordFile::create(path_, makeSpec(kRecordLength, 4096, {{keySegment(1, 4, kKeyTypeInteger)}}),
                                 CreateMode::kOverwrite),
              kStatusSuccess);
  }

  // Runs a writer child that opens the file with `open` and inserts records 0, 1, ...,
  // acknowledging each after it has returned, until it is killed: by the parent after
  // `killAfter` acknowledgements, or by itself (killAfter 0) within `limit` inserts.
  // Answers the last acknowledged record.
  int32_t runWriter(const std::function<std::unique_ptr<RecordFile>()>& open, int killAfter, int32_t limit,
                    const std::function<std::vector<uint8_t>(int32_t)>& make = plainRecord) {
    int acks[2];
    EXPECT_EQ(pipe(acks), 0);
    pid_t child = fork();
    EXPECT_GE(child, 0);
    if (child == 0) {
      close(acks[0]);
      std::unique_ptr<RecordFile> file = open();
      if (!file) _exit(2);
      for (int32_t i = 0; i < limit; ++i) {
        if (file->insert(make(i), -1, nullptr) != kStatusSuccess) _exit(3);
        if (write(acks[1], &i, sizeof i) != sizeof i) _exit(4);
      }
      _exit(5);
    }
    close(acks[1]);
    int32_t acknowledged = -1, next = 0;
    for (int n = 0; (killAfter == 0 || n < killAfter) && read(acks[0], &next, sizeof next) == ssize_t(sizeof next);
         ++n) {
      acknowledged = next;
    }
    if (killAfter > 0) kill(child, SIGKILL);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "exit status " << status;
    close(acks[0]);
    return acknowledged;
  }

  // Every record up to `acknowledged` is there, in order, and nothing else but later ones.
  void expectRecordsUpTo(RecordFile& file, int32_t acknowledged) {
    ASSERT_GE(file.recordCount(), uint32_t(acknowledged + 1));
    std::vector<uint8_t> buffer(kRecordLength);
    GetResult result;
    int32_t expected = 0;
    for (Status s = file.get(KeyOp::kFirst, 0, {}, nullptr, buffer, &result); s == kStatusSuccess; ++expected) {
      ASSERT_EQ(getInteger(buffer, 0, 4), expected);
      ASSERT_EQ(buffer[kRecordLength - 1], uint8_t(expected));
      RecordPosition from = result.position;
      s = file.get(KeyOp::kNext, 0, {}, &from, buffer, &result);
    }
    EXPECT_EQ(uint32_t(expected), file.recordCount());
  }

  vqwin::testing::TempRoot root_;
  std::string path_;
};

TEST_F(RecordFileKillTest, CompletedInsertsSurviveSigkill) {
  int32_t acknowledged = runWriter(
      [&] {
        std::unique_ptr<RecordFile> file;
        return RecordFile::open(path_, &file) == kStatusSuccess ? std::move(file) : nullptr;
      },
      500, INT32_MAX);
  ASSERT_EQ(acknowledged, 499);
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(RecordFile::open(path_, &file), kStatusSuccess);
  expectRecordsUpTo(*file, acknowledged);
}

// Records of 2,053 bytes (a 5-byte fixed part with the id, the rest in 5 overflow pages
// of 512) cost 6 writes each: the kill after write 6 x 300 + 3 lands inside the 301st
// insert, after 3 of its overflow pages. Those pages belong to no slot: the reopen finds
// them free and the next insert takes them.
TEST_F(RecordFileKillTest, AKillInsideAMultiPageInsertLosesNoRecordAndItsPagesAreReused) {
  FileSpec spec = makeSpec(5, 512, {{keySegment(1, 4, kKeyTypeInteger)}});
  spec.fileFlags = kFileVariableRecords;
  ASSERT_EQ(RecordFile::create(path_, spec, CreateMode::kOverwrite), kStatusSuccess);
  auto make = [](int32_t i) {
    std::vector<uint8_t> r(2053, uint8_t(i * 3));
    putInteger(r, 0, 4, i);
    return r;
  };
  int32_t acknowledged = runWriter(
      [&]() -> std::unique_ptr<RecordFile> {
        std::unique_ptr<PageStorage> data;
        std::unique_ptr<PageFile> pages;
        std::unique_ptr<RecordFile> file;
        if (HostPageStorage::open(path_, &data) != kStatusSuccess ||
            PageFile::open(std::make_unique<KillAtWriteStorage>(std::move(data), 6 * 300 + 3), &pages) !=
                kStatusSuccess ||
            RecordFile::open(std::move(pages), &file) != kStatusSuccess) {
          return nullptr;
        }
        return file;
      },
      0, 1000, make);
  ASSERT_EQ(acknowledged, 299);
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(RecordFile::open(path_, &file), kStatusSuccess);
  ASSERT_EQ(file->recordCount(), 300u);
  std::vector<uint8_t> buffer(4096);
  GetResult result;
  int32_t expected = 0;
  for (Status s = file->step(KeyOp::kFirst, std::nullopt, buffer, &result); s == kStatusSuccess;
       s = file->step(KeyOp::kNext, result.position.address, buffer, &result), ++expected) {
    ASSERT_EQ(result.copied, 2053u);
    ASSERT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 2053), make(expected));
  }
  EXPECT_EQ(expected, 300);
  // Page 0, 300 x 5 overflow pages, 14 record pages of 23 slots, and the 3 orphans.
  EXPECT_EQ(file->pageCount(), 1u + 1500 + 14 + 3);
  EXPECT_EQ(file->freePageCount(), 3u);
  ASSERT_EQ(file->insert(make(300), -1, nullptr), kStatusSuccess);
  EXPECT_EQ(file->freePageCount(), 0u);
  EXPECT_EQ(file->pageCount(), 1u + 1505 + 14) << "the orphans were taken before the file grew";
}

// A step of a compaction, in a log that syncs every write or in one that does not
// (which makes no sync of its own, so its steps are fewer).
struct KillPoint {
  CompactionStep step;
  bool syncEachWrite;
};

class CompactionKillTest : public RecordFileKillTest, public ::testing::WithParamInterface<KillPoint> {};

// The writer is in continuous operation with a small floor, so its delta is compacted
// after a few dozen inserts, and it kills itself at the step under test. The restart
// adopts whichever delta the kill left (the old or the compacted one) and rolls it in.
TEST_P(CompactionKillTest, AKillDuringACompactionLosesNoAcknowledgedRecord) {
  const std::string delta = DeltaLog::pathFor(path_);
  int32_t acknowledged = runWriter(
      [&]() -> std::unique_ptr<RecordFile> {
        std::unique_ptr<PageStorage> data, log;
        std::unique_ptr<PageFile> pages;
        std::unique_ptr<RecordFile> file;
        if (HostPageStorage::open(path_, &data) != kStatusSuccess ||
            PageFile::open(std::move(data), &pages) != kStatusSuccess ||
            HostPageStorage::create(delta, true, &log) != kStatusSuccess ||
            pages->startDelta(std::make_unique<testing::KillingStorage>(std::move(log), GetParam().step),
                              {.syncEachWrite = GetParam().syncEachWrite, .compactionFloorBytes = 64 << 10}) !=
                kStatusSuccess ||
            RecordFile::open(std::move(pages), &file) != kStatusSuccess) {
          return nullptr;
        }
        return file;
      },
      0, 2000);
  ASSERT_GT(acknowledged, 10) << "the kill came at the first compaction, not before";
  ASSERT_TRUE(std::filesystem::exists(delta));
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(RecordFile::open(path_, &file), kStatusSuccess);
  EXPECT_FALSE(std::filesystem::exists(HostPageStorage::replacementPathFor(delta))) << "the unfinished copy went";
  ASSERT_EQ(file->continuousState(), ContinuousState::kRollingIn);
  ASSERT_EQ(file->rollIn(), kStatusSuccess);
  EXPECT_FALSE(std::filesystem::exists(delta));
  expectRecordsUpTo(*file, acknowledged);
  file.reset();
  ASSERT_EQ(RecordFile::open(path_, &file), kStatusSuccess);
  expectRecordsUpTo(*file, acknowledged);
}

std::string stepName(const ::testing::TestParamInfo<KillPoint>& info) {
  static const char* const kNames[] = {"Created", "Written", "Synced", "Installed", "FolderSynced"};
  return std::string(kNames[int(info.param.step)]) + (info.param.syncEachWrite ? "Syncing" : "");
}

INSTANTIATE_TEST_SUITE_P(EachStep, CompactionKillTest,
                         ::testing::Values(KillPoint{CompactionStep::kCreated, false},
                                           KillPoint{CompactionStep::kWritten, false},
                                           KillPoint{CompactionStep::kInstalled, false},
                                           KillPoint{CompactionStep::kCreated, true},
                                           KillPoint{CompactionStep::kWritten, true},
                                           KillPoint{CompactionStep::kSynced, true},
                                           KillPoint{CompactionStep::kInstalled, true},
                                           KillPoint{CompactionStep::kFolderSynced, true}),
                         stepName);

}  // namespace
}  // namespace vcde::store
