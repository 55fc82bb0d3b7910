/*
 * Checks the page layer directly once and otherwise through RecordFile, whose open is expected to
 * notice damage in the file. Most tests fill a file, close it, alter its bytes behind the
 * library's back and look at the status of the next open. The last one puts a storage with
 * switchable faults under a live file, to see that a failed write changes neither the disk nor the
 * counts in memory.
 */
#include "platform/vcde/store/page_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/vcde/store/host_page_storage.h"
#include "platform/vcde/store/record_file.h"
#include "platform/vcde/store/testing/faulty_storage.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/win32/testing/temp_root.h"

namespace vcde::store {
namespace {

using testing::FaultyStorage;
using testing::keySegment;
using testing::makeSpec;
using testing::putInteger;

constexpr uint16_t kRecordLength = 100;

// The id fills the whole record and is then written over the first four bytes as the key.
std::vector<uint8_t> row(int32_t id) {
  std::vector<uint8_t> r(kRecordLength, uint8_t(id));
  putInteger(r, 0, 4, id);
  return r;
}

class PageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = root_.path() + "/pages.dat";
    ASSERT_EQ(RecordFile::create(
                  path_, makeSpec(kRecordLength, 512, {{keySegment(1, 4, kKeyTypeInteger)}}),
                  CreateMode::kOverwrite),
              kStatusSuccess);
  }

  // Fills the file with `count` records (4 fit a 512-byte page) and closes it.
  void fill(int count) {
    // The file closes when this pointer goes out of scope, so the tests can alter the bytes on
    // disk afterwards.
    std::unique_ptr<RecordFile> file;
    ASSERT_EQ(RecordFile::open(path_, &file), kStatusSuccess);
    for (int i = 0; i < count; ++i) ASSERT_EQ(file->insert(row(i), -1, nullptr), kStatusSuccess);
  }

  Status openStatus() {
    std::unique_ptr<RecordFile> file;
    return RecordFile::open(path_, &file);
  }

  // Writes past the page layer and leaves the stored checksum as it was, so the changed page no
  // longer matches it.
  void overwrite(off_t offset, std::string_view bytes) {
    int fd = ::open(path_.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), ssize_t(bytes.size()));
    ::close(fd);
  }

  vqwin::testing::TempRoot root_;
  std::string path_;
};

TEST_F(PageFileTest, PagesRoundTripWithTheirStamps) {
  std::unique_ptr<PageStorage> storage;
  ASSERT_EQ(HostPageStorage::create(root_.path() + "/raw", true, &storage), kStatusSuccess);
  std::unique_ptr<PageFile> pages = PageFile::format(std::move(storage), 1024);
  std::vector<uint8_t> page(1024, 0x5A), back(1024);
  ASSERT_EQ(pages->writePage(0, page), kStatusSuccess);
  ASSERT_EQ(pages->writePage(1, page), kStatusSuccess);
  // Pages 0 and 1 exist, so page 2 would be the next append; page 3 would leave a hole.
  EXPECT_EQ(pages->writePage(3, page), kStatusInvalidOperation);
  EXPECT_EQ(pages->pageCount(), 2u);
  ASSERT_EQ(pages->readPage(1, back), kStatusSuccess);
  // The buffer still carries the header stamped into it by the write of page 0. On page 1 those
  // bytes are ordinary content and come back unchanged.
  EXPECT_EQ(back, page);  // the caller's buffer holds the stamped image
  EXPECT_EQ(back[100], 0x5A);
  EXPECT_EQ(pages->readPage(2, back), kStatusInvalidOperation);
  EXPECT_EQ(pages->readPage(0, std::span(back).first(512)), kStatusInvalidOperation);
  ASSERT_EQ(pages->setPageCount(1), kStatusSuccess);
  // Shrinking to one page cuts the host file as well, from 2048 to 1024 bytes.
  EXPECT_EQ(std::filesystem::file_size(root_.path() + "/raw"), 1024u);
}

TEST_F(PageFileTest, TornRecordPageFailsTheOpen) {
  fill(10);
  // Shows that the file opens before the damage, so the failure below comes from the overwritten
  // bytes.
  ASSERT_EQ(openStatus(), kStatusSuccess);
  // Byte 812 of the file lies inside page 1 (512 to 1023), so the open must look beyond the header
  // page to notice it.
  overwrite(512 + 300, "torn");
  EXPECT_EQ(openStatus(), kStatusIoError);
}

TEST_F(PageFileTest, TornHeaderPageFailsTheOpen) {
  fill(1);
  // Byte 60 is on page 0 but behind the 24 reserved bytes. The magic and page size still match, so
  // the result is an I/O error and not kStatusNotARecordFile.
  overwrite(60, "x");
  EXPECT_EQ(openStatus(), kStatusIoError);
}

TEST_F(PageFileTest, PageWrittenToTheWrongPlaceFailsTheOpen) {
  fill(10);
  // Page 2's image copied over page 1: its checksum holds but its number does not.
  std::vector<char> page2(512);
  int fd = ::open(path_.c_str(), O_RDWR);
  // With 512-byte pages, page 2 starts at 1024 and page 1 at 512.
  ASSERT_EQ(::pread(fd, page2.data(), 512, 1024), 512);
  ASSERT_EQ(::pwrite(fd, page2.data(), 512, 512), 512);
  ::close(fd);
  EXPECT_EQ(openStatus(), kStatusIoError);
}

TEST_F(PageFileTest, PartialLastPageFailsTheOpen) {
  fill(10);
  // The size is no longer a multiple of 512, which alone makes the open fail.
  std::filesystem::resize_file(path_, std::filesystem::file_size(path_) - 100);
  EXPECT_EQ(openStatus(), kStatusIoError);
}

TEST_F(PageFileTest, ForeignFilesAreNotRecordFiles) {
  // The first two are shorter than the smallest page; the third is long enough and fails on the
  // magic.
  for (const std::string& content : {std::string(), std::string("short"), std::string(600, 'x')}) {
    FILE* f = fopen(path_.c_str(), "wb");
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
    EXPECT_EQ(openStatus(), kStatusNotARecordFile) << content.size();
  }
}

TEST_F(PageFileTest, FailedWritesLeaveFileAndMemoryUnchanged) {
  fill(4);  // one full record page
  std::unique_ptr<PageStorage> host;
  ASSERT_EQ(HostPageStorage::open(path_, &host), kStatusSuccess);
  auto faulty = std::make_unique<FaultyStorage>(std::move(host));
  // A borrowed pointer for switching faults on. The storage itself moves into the page file and
  // then into the record file, so this must not be used after file.reset() below.
  FaultyStorage* faults = faulty.get();
  std::unique_ptr<PageFile> pages;
  ASSERT_EQ(PageFile::open(std::move(faulty), &pages), kStatusSuccess);
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(RecordFile::open(std::move(pages), &file), kStatusSuccess);
  uint64_t size = std::filesystem::file_size(path_);

  // An append that writes half a page and fails: the half page is taken back.
  faults->failWrites = 1;
  // The first record page is full, so the insert has to append a page, and 200 of its 512 bytes
  // arrive before the failure.
  faults->shortBytes = 200;
  EXPECT_EQ(file->insert(row(50), -1, nullptr), kStatusDiskFull);
  EXPECT_EQ(std::filesystem::file_size(path_), size);
  EXPECT_EQ(file->recordCount(), 4u);
  std::vector<uint8_t> buffer(kRecordLength), k(4);
  putInteger(k, 0, 4, 50);
  // The failed row must not be found through its key either, or a lookup would lead to a record
  // that was never stored.
  EXPECT_EQ(file->get(KeyOp::kEqual, 0, k, nullptr, buffer, nullptr), kStatusKeyNotFound);

  faults->failWrites = 1;
  GetResult first;
  ASSERT_EQ(file->get(KeyOp::kFirst, 0, {}, nullptr, buffer, &first), kStatusSuccess);
  // The record was to be removed but the page could not be written, so the count stays at 4.
  EXPECT_EQ(file->remove(first.position.address), kStatusDiskFull);
  EXPECT_EQ(file->recordCount(), 4u);

  ASSERT_EQ(file->insert(row(50), -1, nullptr), kStatusSuccess);
  // Closes the file first, so that the count and the lookup below come from the disk and not from
  // memory.
  file.reset();
  ASSERT_EQ(RecordFile::open(path_, &file), kStatusSuccess);
  EXPECT_EQ(file->recordCount(), 5u);
  EXPECT_EQ(file->get(KeyOp::kEqual, 0, k, nullptr, buffer, nullptr), kStatusSuccess);
}

}  // namespace
}  // namespace vcde::store
