// The client interface library against a real engine process.
#include "platform/vcde/client/vcif_api.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/vcde/ctl/engine_file.h"
#include "platform/vcde/ctl/test_records.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/vcde/wire/frame.h"
#include "platform/win32/directories.h"
#include "platform/win32/path_map.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"

namespace {

using Block = std::array<uint8_t, 128>;
using ClientRecord = std::array<uint8_t, 32>;

// Two records differ only in the tag at byte 31, so different tags act as different clients and a
// record built again with the same tag is the same client.
ClientRecord clientRecord(uint8_t tag) {
  ClientRecord r{};
  r[28] = 'S';
  r[29] = 'W';
  r[31] = tag;
  return r;
}

struct Call {
  uint16_t status;
  uint32_t dataLength;
  uint32_t keyLength;
};

// The backup command as the backup API sends it.
Call backupCommand(char letter, ClientRecord client, Block* pos) {
  uint8_t data[2] = {uint8_t(letter), 0};
  uint32_t dataLength = 2;
  uint8_t key[256] = {};
  uint32_t keyLength = 255;
  // The client record arrives by value, so the call gets a writable copy and the caller's stays as
  // it was. The lengths are locals too and go back through the returned Call.
  uint16_t status = vcdeID(42, pos->data(), data, &dataLength, 2, key, &keyLength, 255, -1, client.data());
  // Checked for failing calls as well: the tests that expect 3019 also come through here, and the
  // command letter must still be in the buffer.
  EXPECT_EQ(data[0], uint8_t(letter));
  return {status, dataLength, keyLength};
}

class VcifTest : public ::testing::Test {
 protected:
  // Makes the host folder behind C:\data, but starts no engine: each test does that itself, so
  // that one can run without any.
  void SetUp() override { ASSERT_EQ(::mkdir((root_.drive_c() + "/data").c_str(), 0700), 0); }
  // Opens a file into the caller's position block. The zero-filled array supplies the terminator
  // that memcpy leaves out, and the key length counts it: "none.dat" is sent with length 9. A path
  // may have at most 254 characters to keep that zero inside the array.
  uint16_t openFile(const char* path, Block* pos, const ClientRecord& client) {
    std::array<uint8_t, 255> key{};
    std::memcpy(key.data(), path, std::strlen(path));
    uint32_t keyLength = uint32_t(std::strlen(path) + 1);
    uint32_t dataLength = 0;
    return vcdeID(0, pos->data(), nullptr, &dataLength, 0, key.data(), &keyLength, 255, 0,
                  const_cast<uint8_t*>(client.data()));
  }
  uint32_t sessionCount() {
    // The 99 would come back if the entry returned without writing its answer.
    uint32_t answer = 99, length = 8;
    EXPECT_EQ(VcdeidAdmin(2, 0, 0, &answer, &length), 0);
    return answer;
  }

  // Declared before engine_, which is constructed from it; members are destroyed in reverse order,
  // so the engine object goes first and the root outlives it.
  vqwin::testing::TempRoot root_;
  vcde::testing::EngineProcess engine_{root_};
};

TEST_F(VcifTest, AnEngineThatIsNotThereAnswers3019) {
  Block pos{};
  Call c = backupCommand('A', clientRecord(0), &pos);
  EXPECT_EQ(c.status, kVcifEngineUnreachable);
  EXPECT_EQ(c.dataLength, 2u) << "nothing comes back";
}

TEST_F(VcifTest, TheBackupCommandIsAnsweredUntouched) {
  ASSERT_TRUE(engine_.start());
  Block pos{};
  Call c = backupCommand('A', clientRecord(0), &pos);
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.dataLength, 2u);
  EXPECT_EQ(c.keyLength, 255u);
  uint32_t dataLength = 2, keyLength = 255;
  uint8_t data[2] = {'A', 0}, key[256] = {};
  // A record built afresh with tag 0 has the same bytes as the one the backup command used, so
  // this request comes from the same client.
  ClientRecord client = clientRecord(0);
  EXPECT_EQ(vcdeID(28, pos.data(), data, &dataLength, 2, key, &keyLength, 255, -1, client.data()), 0);
}

TEST_F(VcifTest, AnEngineRestartIsCrossedAndADeadEngineAnswers3019) {
  ASSERT_TRUE(engine_.start());
  Block pos{};
  ASSERT_EQ(backupCommand('C', clientRecord(1), &pos).status, 0);
  engine_.kill();
  // The thread still holds its connection to the killed process. The request finds it dead, and
  // the one replacement fails because nothing listens, hence 3019.
  EXPECT_EQ(backupCommand('C', clientRecord(1), &pos).status, kVcifEngineUnreachable);
  ASSERT_TRUE(engine_.start());
  EXPECT_EQ(backupCommand('C', clientRecord(1), &pos).status, 0) << "the dead connection is replaced";
  // Unlike above, no call is made while the engine is down. The last request therefore starts on
  // the connection to the stopped process and has to replace it within that single call.
  ASSERT_EQ(engine_.stop(), 0);
  ASSERT_TRUE(engine_.start());
  EXPECT_EQ(backupCommand('C', clientRecord(1), &pos).status, 0);
}

TEST_F(VcifTest, NullArgumentsCountAsEmpty) {
  ASSERT_TRUE(engine_.start());
  // Refused in vcdeID itself with 160, before callEngine is reached.
  EXPECT_EQ(vcdeID(26, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, nullptr), kVcifBadClientRecord);
  ClientRecord client = clientRecord(2);
  EXPECT_EQ(vcdeID(28, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, client.data()), 0);
  uint32_t dataLength = 15;
  // The size of 15 does not help: a null data buffer counts as one of size 0, so the 15-byte
  // answer has no room and the status is 22. The same call with a real buffer succeeds below.
  EXPECT_EQ(vcdeID(26, nullptr, nullptr, &dataLength, 15, nullptr, nullptr, 255, 0, client.data()), 22)
      << "no data buffer: nothing to answer into";
  uint8_t version[15] = {};
  // The length is both input and output, so it is set again before the next call.
  dataLength = 15;
  EXPECT_EQ(vcdeID(26, nullptr, version, &dataLength, 15, nullptr, nullptr, 255, 0, client.data()), 0);
  EXPECT_EQ(dataLength, 15u);
  EXPECT_EQ(version[0], 11);
}

TEST_F(VcifTest, BuffersGetAtMostTheirSizeBack) {
  ASSERT_TRUE(engine_.start());
  ClientRecord client = clientRecord(3);
  std::vector<uint8_t> data(20, 0xEE);
  uint32_t dataLength = 15;
  // The engine answers 15 bytes into a buffer said to be 15 bytes large, which is
  // embedded in a larger one: nothing past the 15 is touched.
  EXPECT_EQ(vcdeID(26, nullptr, data.data(), &dataLength, 15, nullptr, nullptr, 0, 0, client.data()), 0);
  // The fill value at index 15, the first byte past the declared size, must survive.
  EXPECT_EQ(data[15], 0xEE);
  dataLength = 4;
  EXPECT_EQ(vcdeID(26, nullptr, data.data(), &dataLength, 4, nullptr, nullptr, 0, 0, client.data()), 22);
  // Both bytes belong to the 15-byte answer of the first call, which the refused call must leave
  // in place.
  EXPECT_EQ(data[0], 11);
  EXPECT_EQ(data[4], 'N') << "a refused answer leaves the buffer as it was";
}

TEST_F(VcifTest, NoMoreDataIsSentThanTheBufferHolds) {
  ASSERT_TRUE(engine_.start());
  ClientRecord client = clientRecord(5);
  Block pos{};
  // Exactly 20 bytes: a read past them is a heap overflow under the sanitizer.
  std::unique_ptr<uint8_t[]> data(new uint8_t[20]);
  std::memset(data.get(), 'C', 20);
  // Claims 100 bytes for a buffer declared as 20. callEngine sends min(100, 20) = 20, and the
  // length coming back shows how much was sent.
  uint32_t dataLength = 100;
  uint8_t key[255] = {};
  uint32_t keyLength = 255;
  // The backup command comes back as it was sent, with the length that was sent.
  EXPECT_EQ(vcdeID(42, pos.data(), data.get(), &dataLength, 20, key, &keyLength, 255, -1, client.data()), 0);
  EXPECT_EQ(dataLength, 20u);
}

// The attribute loader's extended read through the library: a 24-byte descriptor sent
// with a data length of 6,000 in a 123,542-byte buffer comes back as 60 rows of 2,053
// bytes filling the buffer.
TEST_F(VcifTest, AnExtendedReadFillsTheCallersWholeBuffer) {
  ASSERT_TRUE(engine_.start());
  constexpr uint16_t kRow = 2053;
  // Exactly the size of the full answer: a 2-byte count and 60 rows of 6 + 2,053 bytes, so 2 + 60
  // * 2,059 = 123,542.
  constexpr uint32_t kBuffer = 123542;
  ASSERT_EQ(vcde::ctl::EngineFile::create("C:\\data\\attrib.ddf", kRow, 3), 0);
  ClientRecord client = clientRecord(6);
  Block pos{};
  ASSERT_EQ(openFile("C:\\data\\attrib.ddf", &pos, client), 0);
  std::vector<uint8_t> data(kBuffer, 0);
  uint8_t key[255] = {};
  uint32_t keyLength = 255;
  uint32_t dataLength = kRow;
  // Inserts 70 rows, more than the 60 the read asks for, so the requested count ends the read and
  // not the end of the file.
  for (uint16_t id = 0; id < 70; ++id) {
    std::fill(data.begin(), data.begin() + kRow, uint8_t(' '));
    // The key is the first 3 bytes of the row. With the id's high byte first, their bytewise order
    // follows the id, so the read returns the rows in the order of insertion.
    data[0] = uint8_t(id >> 8);
    data[1] = uint8_t(id);
    data[2] = 'O';
    dataLength = kRow;
    ASSERT_EQ(vcdeID(2, pos.data(), data.data(), &dataLength, kRow, key, &keyLength, 255, 0, client.data()), 0);
  }
  dataLength = kRow;
  // Positions the cursor on the first row, id 0. The extended read starts from there and includes
  // that row, which is why its 60th row has id 59.
  ASSERT_EQ(vcdeID(12, pos.data(), data.data(), &dataLength, kRow, key, &keyLength, 255, 0, client.data()), 0);
  // Two-byte values have the low byte first. The leading 24 is the descriptor's own size, the 60
  // at byte 16 is the number of rows wanted, and the row length at byte 20 is 2,053 = 8 * 256 + 5,
  // stored as 5, 8.
  const uint8_t descriptor[24] = {24, 0, 'U', 'C', 0, 0, 1, 0, 0, 1, 0, 2, 0, 1, 0, 'O',
                                  60, 0, 1, 0, uint8_t(kRow & 0xFF), uint8_t(kRow >> 8), 0, 0};
  std::fill(data.begin(), data.end(), 0);
  std::copy(std::begin(descriptor), std::end(descriptor), data.begin());
  dataLength = 6000;
  ASSERT_EQ(vcdeID(36, pos.data(), data.data(), &dataLength, kBuffer, key, &keyLength, 255, 0, client.data()), 0);
  // The answer is larger than the 6,000 passed in: the declared buffer size limits what comes
  // back, not the incoming length.
  EXPECT_EQ(dataLength, kBuffer);
  EXPECT_EQ(vcde::wire::getU16(data.data()), 60);
  // Skips the count, 59 whole rows and the 6 bytes ahead of the last row, then takes byte 1, the
  // low byte of the id: 2 + 59 * 2,059 + 7 = 121,490.
  EXPECT_EQ(data[2 + 59 * (6 + kRow) + 6 + 1], 59) << "the 60th row";
}

// Sets the current directory for one test and puts the old one back.
class CurrentDirectory {
 public:
  // saved_ is initialised before the body changes the directory, so it holds the old one. The
  // directory belongs to the whole process, so relative names in other threads would change with
  // it.
  explicit CurrentDirectory(const char16_t* path) : saved_(vqwin::current_directory()) {
    EXPECT_TRUE(SetCurrentDirectoryW(path));
  }
  ~CurrentDirectory() { SetCurrentDirectoryW(saved_.c_str()); }

 private:
  std::u16string saved_;
};

// The name the engine keeps for the cursor: the extended status's name query.
std::string openedName(Block& pos, ClientRecord& client) {
  std::vector<uint8_t> data(1064, 0);
  std::memcpy(data.data(), "ExSt", 4);
  vcde::wire::putU32(data.data() + 4, 1);
  vcde::wire::putU32(data.data() + 12, 1);
  uint32_t dataLength = uint32_t(data.size());
  if (vcdeID(65, pos.data(), data.data(), &dataLength, dataLength, nullptr, nullptr, 0, 0, client.data()) != 0) {
    // No path has this text, so a failed query shows up as a readable mismatch in the caller's
    // comparison.
    return "(no answer)";
  }
  // The answer has the name's length at byte 8 and the name from byte 12. For C:\db\t.dat the
  // length is 11, so bytes 12 to 22 are taken.
  return std::string(data.begin() + 12, data.begin() + 12 + vcde::wire::getU32(data.data() + 8));
}

TEST_F(VcifTest, RelativeNamesTakeTheClientsCurrentDirectory) {
  ASSERT_TRUE(engine_.start());
  ASSERT_EQ(::mkdir((root_.drive_c() + "/db").c_str(), 0700), 0);
  ASSERT_EQ(vcde::ctl::EngineFile::create("C:\\db\\t.dat", 32, 8), 0);
  CurrentDirectory cwd(u"C:\\db");
  ClientRecord client = clientRecord(6);

  // The key buffer holds the relative name and nothing more; it stays the caller's.
  char key[] = ".\\t.dat";
  // sizeof key is 8, seven characters and the zero. The absolute name needs 12 bytes, more than
  // this buffer has, so it cannot be built in place and the caller's name and length must come
  // back unchanged.
  uint32_t keyLength = sizeof key, dataLength = 0;
  Block pos{};
  ASSERT_EQ(vcdeID(0, pos.data(), nullptr, &dataLength, 0, key, &keyLength, sizeof key, 0, client.data()), 0);
  EXPECT_EQ(std::string(key), ".\\t.dat");
  EXPECT_EQ(keyLength, sizeof key);
  EXPECT_EQ(openedName(pos, client), "C:\\db\\t.dat");
  EXPECT_EQ(openFile("none.dat", &pos, client), 12) << "C:\\db\\none.dat does not exist";

  // A create with a relative name makes the file in the client's folder.
  ASSERT_EQ(vcde::ctl::EngineFile::create("made.dat", 32, 8), 0);
  EXPECT_TRUE(vqwin::testing::host_exists(root_.drive_c() + "/db/made.dat"));
}

TEST_F(VcifTest, TheSessionCountFollowsStops) {
  ASSERT_TRUE(engine_.start());
  // The count covers the whole process and may include identities from tests run earlier in it, so
  // only differences are compared. Tags 10 and 11 appear in no other test.
  uint32_t before = sessionCount();
  Block pos{};
  ASSERT_EQ(backupCommand('A', clientRecord(10), &pos).status, 0);
  ASSERT_EQ(backupCommand('C', clientRecord(11), &pos).status, 0);
  // A second request from tag 11 must not count again: three commands add two identities.
  ASSERT_EQ(backupCommand('C', clientRecord(11), &pos).status, 0);
  EXPECT_EQ(sessionCount(), before + 2);
  // The stop names its client by the record's bytes alone; this is a new object with the same
  // content.
  ClientRecord stopped = clientRecord(10);
  EXPECT_EQ(vcdeID(25, pos.data(), nullptr, nullptr, 0, nullptr, nullptr, 0, 0, stopped.data()), 0);
  EXPECT_EQ(sessionCount(), before + 1);
  uint32_t answer = 0;
  EXPECT_EQ(VcdeidAdmin(1, 0, 0, &answer, nullptr), 1);
  EXPECT_EQ(VcdeidAdmin(2, 0, 0, nullptr, nullptr), 1);
  EXPECT_EQ(DBUStop(nullptr), 1);
  EXPECT_EQ(HcmCtrl(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(DBUGetVersion(nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(DBUGetInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(DBUSetInfo(nullptr, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(VcifTest, AProcessSeesOnlyItsOwnCursors) {
  ASSERT_TRUE(engine_.start());
  ASSERT_EQ(vcde::ctl::EngineFile::create("C:\\data\\p.dat", 32, 16), 0);
  Block pos{};
  ClientRecord client = clientRecord(4);
  ASSERT_EQ(openFile("C:\\data\\p.dat", &pos, client), 0);
  // A forked child with the same identity and a copy of the block is another session.
  vqwin::testing::HostChild child([&] {
    uint8_t data[32];
    uint32_t dataLength = 32;
    uint8_t key[255] = {};
    uint32_t keyLength = 255;
    // Copies keep the captured block and record out of the call, which takes writable pointers.
    Block copy = pos;
    ClientRecord same = client;
    return vcdeID(12, copy.data(), data, &dataLength, 32, key, &keyLength, 255, 0, same.data());
  });
  // The child's read answers 3 although its block and client record match the parent's byte for
  // byte. The parent's own read then gives 9, so its cursor has survived the child's attempt.
  EXPECT_EQ(child.wait(), 3);
  uint8_t data[32];
  uint32_t dataLength = 32, keyLength = 255;
  uint8_t key[255] = {};
  EXPECT_EQ(vcdeID(12, pos.data(), data, &dataLength, 32, key, &keyLength, 255, 0, client.data()), 9)
      << "ours still works (the file is empty)";
}

TEST_F(VcifTest, ThreadsRunTheirRequestsAtOnce) {
  ASSERT_TRUE(engine_.start());
  ASSERT_EQ(vcde::ctl::EngineFile::create("C:\\data\\t.dat", 48, 16), 0);
  constexpr int kThreads = 4, kRecords = 100;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads are already running;
    // failures is shared and therefore atomic.
    threads.emplace_back([&, t] {
      // Each thread has its own EngineFile, since position, key buffer and lengths live in the
      // object and must not be shared. The client record is the same in all of them, so one
      // identity is active on several connections.
      vcde::ctl::EngineFile file;
      if (file.open("C:\\data\\t.dat") != 0) ++failures;
      for (int i = 0; i < kRecords; ++i) {
        if (file.insert(vcde::ctl::makeRecord(uint32_t(t), uint32_t(i), 48)) != 0) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  vcde::ctl::EngineFile file;
  ASSERT_EQ(file.open("C:\\data\\t.dat"), 0);
  std::vector<uint8_t> record(48);
  int count = 0;
  // Any non-zero status ends the loop, an error as well as the end of the file; either way a
  // missing record leaves the count below 4 * 100 = 400.
  for (uint16_t s = file.first(record); s == 0; s = file.next(record)) ++count;
  EXPECT_EQ(count, kThreads * kRecords);
}

}  // namespace
