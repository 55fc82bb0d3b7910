// Transactions against a vcde process through the client interface: the savepoint
// ids as the record-access library passes them (a 4-byte area declared as 8 bytes),
// and a transaction cut short by SIGKILL, rolled back at the next start before any
// client is served, also in a file in continuous operation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcde/client/vcif_api.h"
#include "platform/vcde/ctl/test_records.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/vcde/wire/frame.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"

namespace {

using vcde::ctl::makeRecord;
using Block = std::array<uint8_t, 128>;

constexpr uint16_t kRecordLength = 40;
const std::string kPlain = "C:\\data\\plain.dat";
const std::string kContinuous = "C:\\data\\continuous.dat";

std::string vcdectl() { return vqwin::testing::program_folder() + "/vcdectl"; }

// Each test runs an engine process of its own. Transactions go through vcdeID in the test process,
// while vcdectl runs as a child and looks at the files from outside the transaction.
class TransactionProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir((root_.drive_c() + "/data").c_str(), 0700), 0);
    ASSERT_TRUE(engine_.start()) << engine_.log();
    client_[31] = 3;
  }
  int run(const std::vector<std::string>& args) {
    std::string outFile = root_.path() + "/vcdectl.out";
    vqwin::testing::HostChild child(vcdectl(), args, outFile, root_.path() + "/vcdectl.err");
    int code = child.wait();
    // out_ holds the output of the latest run only, so text to compare later has to be copied.
    out_ = vqwin::testing::read_file(outFile);
    return code;
  }
  uint16_t call(uint32_t op, Block* pos, void* data, uint32_t dataLength, void* key, uint32_t keyLength,
                int32_t keyNumber = 0) {
    // Lengths go in by pointer and the answered ones come back the same way. They land in these
    // locals and are dropped, so a test that checks an answered length calls vcdeID itself.
    uint32_t dataLen = dataLength, keyLen = keyLength;
    return vcdeID(op, pos ? pos->data() : nullptr, data, &dataLen, dataLength, key, &keyLen, 255, keyNumber,
                  client_.data());
  }
  Block open(const std::string& path) {
    Block pos{};
    std::vector<uint8_t> name(path.begin(), path.end());
    // The zeros added here end the name, which is why the key length is the path's size plus one.
    // 255 is also the buffer size that call declares.
    name.resize(255);
    EXPECT_EQ(call(0, &pos, nullptr, 0, name.data(), uint32_t(path.size() + 1)), 0);
    return pos;
  }
  std::string hostOf(const std::string& name) const { return root_.drive_c() + "/data/" + name; }
  std::string read(const std::string& path) {
    EXPECT_EQ(run({"read", path}), 0) << out_;
    return out_;
  }
  size_t journals() const {
    std::string folder = root_.path() + "/vcde/undo";
    // directory_iterator throws on a missing folder, so that case is first answered as no
    // journals.
    if (!std::filesystem::exists(folder)) return 0;
    return size_t(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
  }

  vqwin::testing::TempRoot root_;
  // Built from root_, so it stands after it: members are destroyed in reverse order, and the
  // engine goes before its folder.
  vcde::testing::EngineProcess engine_{root_};
  std::array<uint8_t, 32> client_{};
  std::string out_;
};

TEST_F(TransactionProcessTest, SavepointIdsTravelInExactlyFourKeyBytes) {
  EXPECT_EQ(run({"set", "lock-wait-ms", "250"}), 0) << out_;
  EXPECT_EQ(run({"set", "lock-wait-ms", "soon"}), 1) << out_;
  ASSERT_EQ(run({"create", kPlain, "--reclen", std::to_string(kRecordLength), "--keylen", "16"}), 0) << out_;
  Block pos = open(kPlain);
  // Heap areas of exactly 4 bytes: an over-read or overwrite is an ASan report.
  auto outer = std::make_unique<uint8_t[]>(4);
  auto inner = std::make_unique<uint8_t[]>(4);
  std::memset(outer.get(), 0, 4);
  std::memset(inner.get(), 0, 4);
  // Eight is declared although the area has four bytes. Begin accepts it, being at least 4, writes
  // four bytes and sets the length to 4, so it must be set to 8 again before the next call.
  uint32_t keyLength = 8;
  uint32_t noData = 0;
  ASSERT_EQ(vcdeID(3019, nullptr, nullptr, &noData, 0, outer.get(), &keyLength, 255, 0, client_.data()), 0);
  EXPECT_EQ(keyLength, 4u);
  EXPECT_EQ(vcde::wire::getU32(outer.get()), 1u);
  keyLength = 8;
  ASSERT_EQ(vcdeID(2319, nullptr, nullptr, &noData, 0, inner.get(), &keyLength, 255, 0, client_.data()), 0);
  EXPECT_EQ(vcde::wire::getU32(inner.get()), 2u);

  std::vector<uint8_t> record = makeRecord(1, 0, kRecordLength);
  std::vector<uint8_t> key(255);
  // Inserted while level 2 is the innermost, so the abort of that id is enough to take it away.
  ASSERT_EQ(call(2, &pos, record.data(), kRecordLength, key.data(), 255), 0);
  keyLength = 8;
  ASSERT_EQ(vcdeID(2021, nullptr, nullptr, &noData, 0, inner.get(), &keyLength, 255, 1, client_.data()), 0);
  EXPECT_EQ(keyLength, 8u) << "an abort answers no key bytes";
  EXPECT_EQ(vcde::wire::getU32(inner.get()), 2u);
  keyLength = 8;
  EXPECT_EQ(vcdeID(2020, nullptr, nullptr, &noData, 0, inner.get(), &keyLength, 255, 1, client_.data()), 39);
  ASSERT_EQ(vcdeID(2020, nullptr, nullptr, &noData, 0, outer.get(), &keyLength, 255, 1, client_.data()), 0);
  EXPECT_EQ(read(kPlain).substr(0, 10), "records=0 ");
}

TEST_F(TransactionProcessTest, AKilledEnginesTransactionIsRolledBackBeforeTheNextClient) {
  for (const std::string& path : {kPlain, kContinuous}) {
    ASSERT_EQ(run({"create", path, "--reclen", std::to_string(kRecordLength), "--keylen", "16"}), 0) << out_;
    ASSERT_EQ(run({"insert", path, "40", "--seed", "1"}), 0) << out_;
  }
  // This request puts the second file into continuous operation before the transaction starts, so
  // the rollback has to work on both kinds of file.
  ASSERT_EQ(run({"raw", "42", "4", "--text", "\"" + kContinuous + "\"", "--datalen", std::to_string(kContinuous.size() + 11)}),
            0)
      << out_;
  const std::string plainBefore = read(kPlain);
  const std::string continuousBefore = read(kContinuous);

  Block plain = open(kPlain);
  Block continuous = open(kContinuous);
  std::array<uint8_t, 255> key{};
  uint32_t noData = 0, keyLength = 8;
  ASSERT_EQ(vcdeID(3019, nullptr, nullptr, &noData, 0, key.data(), &keyLength, 255, 0, client_.data()), 0);
  // Even numbers go to the plain file and odd ones to the other: 50 inserts each, all in one
  // transaction.
  for (uint32_t i = 0; i < 100; ++i) {
    std::vector<uint8_t> record = makeRecord(2, i, kRecordLength);
    ASSERT_EQ(call(2, i % 2 ? &continuous : &plain, record.data(), kRecordLength, key.data(), 255), 0) << i;
  }
  // Each round reads the first record and deletes it, 25 per file. With the 100 inserts that makes
  // the 150 changes the log reports.
  for (uint32_t i = 0; i < 50; ++i) {
    Block* pos = i % 2 ? &continuous : &plain;
    std::vector<uint8_t> record(kRecordLength);
    ASSERT_EQ(call(12, pos, record.data(), kRecordLength, key.data(), 255), 0) << i;
    ASSERT_EQ(call(4, pos, nullptr, 0, nullptr, 0), 0) << i;
  }
  EXPECT_EQ(journals(), 1u);
  // Killed with the transaction open, so neither an end nor an abort runs and the journal stays
  // for the next start.
  engine_.kill();

  ASSERT_TRUE(engine_.start()) << engine_.log();
  EXPECT_EQ(journals(), 0u) << "rolled back and removed before the engine answered";
  EXPECT_NE(engine_.log().find("150 change(s) rolled back"), std::string::npos) << engine_.log();
  EXPECT_EQ(read(kPlain), plainBefore);
  EXPECT_EQ(read(kContinuous), continuousBefore);
}

TEST_F(TransactionProcessTest, AnAbortInContinuousOperationGoesIntoTheDelta) {
  ASSERT_EQ(run({"create", kContinuous, "--reclen", std::to_string(kRecordLength), "--keylen", "16"}), 0) << out_;
  ASSERT_EQ(run({"insert", kContinuous, "5", "--seed", "1"}), 0) << out_;
  ASSERT_EQ(run({"raw", "42", "4", "--text", "\"" + kContinuous + "\"", "--datalen",
                 std::to_string(kContinuous.size() + 11)}),
            0)
      << out_;
  const std::string before = read(kContinuous);
  // Taken after continuous operation has begun, so equal bytes at the end show that neither the
  // delete nor its undo was left in the data file itself.
  const std::string dataFileBytes = vqwin::testing::read_file(hostOf("continuous.dat"));
  Block pos = open(kContinuous);
  std::array<uint8_t, 255> key{};
  uint32_t noData = 0, keyLength = 8;
  ASSERT_EQ(vcdeID(19, nullptr, nullptr, &noData, 0, key.data(), &keyLength, 255, 0, client_.data()), 0);
  std::vector<uint8_t> record(kRecordLength);
  ASSERT_EQ(call(12, &pos, record.data(), kRecordLength, key.data(), 255), 0);
  ASSERT_EQ(call(4, &pos, nullptr, 0, nullptr, 0), 0);
  // Key number 0 aborts every level and keeps the key buffer, used by the get since the begin,
  // from being read as an id.
  ASSERT_EQ(vcdeID(21, nullptr, nullptr, &noData, 0, key.data(), &keyLength, 255, 0, client_.data()), 0);
  EXPECT_EQ(read(kContinuous), before);
  EXPECT_EQ(vqwin::testing::read_file(hostOf("continuous.dat")), dataFileBytes);
}

}  // namespace
