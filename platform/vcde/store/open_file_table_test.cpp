#include "platform/vcde/store/open_file_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/win32/testing/temp_root.h"

namespace vcde::store {
namespace {

using testing::getInteger;
using testing::keySegment;
using testing::makeSpec;
using testing::putInteger;

constexpr uint16_t kRecordLength = 16;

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
    ASSERT_EQ(table_.create(u"C:\\Data\\A.dat", host_, specBytes(), CreateMode::kKeepExisting),
              kStatusSuccess);
  }
  vqwin::testing::TempRoot root_;
  std::string host_;
  OpenFileTable table_;
};

TEST_F(OpenFileTableTest, OpensOfOnePathShareOneFileAndCount) {
  std::shared_ptr<RecordFile> a, b;
  ASSERT_EQ(table_.open(u"C:\\Data\\A.dat", host_, &a), kStatusSuccess);
  ASSERT_EQ(table_.open(u"c:\\data\\a.DAT", host_, &b), kStatusSuccess);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->openCount(), 2u);
  EXPECT_NE(a->fileId(), 0u);
  EXPECT_EQ(table_.size(), 1u);
  EXPECT_EQ(table_.find(u"C:\\DATA\\A.DAT"), a);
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
  EXPECT_NE(c, a);
  EXPECT_NE(c->fileId(), a->fileId());
  std::shared_ptr<RecordFile> missing;
  EXPECT_EQ(table_.open(u"C:\\Data\\B.dat", root_.drive_c() + "/b.dat", &missing),
            kStatusFileNotFound);
  EXPECT_EQ(table_.size(), 1u);
}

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
  bytes[2] = 0x01;  // page size 1025
  EXPECT_EQ(table_.create(u"C:\\o", other, bytes, CreateMode::kOverwrite), kStatusPageSize);
  EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(OpenFileTableTest, ConcurrentSessionsInsertIntoOneFile) {
  constexpr int kThreads = 6;
  constexpr int kPerThread = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      std::shared_ptr<RecordFile> file;
      ASSERT_EQ(table_.open(t % 2 ? u"C:\\Data\\A.dat" : u"C:\\DATA\\a.dat", host_, &file),
                kStatusSuccess);
      std::vector<uint8_t> buffer(kRecordLength);
      for (int i = 0; i < kPerThread; ++i) {
        std::vector<uint8_t> r(kRecordLength, 0);
        putInteger(r, 0, 8, int64_t(t) * 100000 + i);
        putInteger(r, 8, 4, i % 7);
        RecordPosition position;
        ASSERT_EQ(file->insert(r, 1, &position), kStatusSuccess);
        GetResult result;
        ASSERT_EQ(file->read(position.address, 0, buffer, &result), kStatusSuccess);
        ASSERT_EQ(buffer, r);
        // A duplicate of the unique key is refused whoever races with it.
        ASSERT_EQ(file->insert(r, -1, nullptr), kStatusDuplicateKey);
        GetResult first;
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
  for (Status s = file->get(KeyOp::kFirst, 0, {}, nullptr, buffer, &result); s == kStatusSuccess;) {
    ids.insert(getInteger(buffer, 0, 8));
    RecordPosition from = result.position;
    s = file->get(KeyOp::kNext, 0, {}, &from, buffer, &result);
  }
  EXPECT_EQ(ids.size(), size_t(kThreads * kPerThread));
}

}  // namespace
}  // namespace vcde::store
