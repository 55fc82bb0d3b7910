// The management interface against a real engine process: the rows are the engine's
// open cursors as the clients opened them, faults come through the control frame, and
// a stopped engine answers V_E_FAIL.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vcde/client/vcif_api.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/vcde/zmi/zmi_api.h"
#include "platform/vcde/zmi/zmi_protocol.h"
#include "platform/win32/testing/temp_root.h"

namespace vcde::zmi {
namespace {

// These operation codes go to vcdeID through Client::call.
constexpr uint32_t kOpOpen = 0;
constexpr uint32_t kOpClose = 1;
constexpr uint32_t kOpCreate = 14;
constexpr uint32_t kOpReset = 28;

// One client identity of this process (client record bytes 16-31).
class Client {
 public:
  // Byte 16 is the only one that differs between identities; the rest of the record stays zero, so
  // two Clients with different ids hold separate cursors within one process.
  explicit Client(uint8_t id) { record_[16] = id; }

  // The path goes into a zero-filled 255-byte key buffer and keyLen counts its terminating zero,
  // so a path may have at most 254 bytes. The data is taken by value, so anything the engine
  // writes back is dropped; only pos returns results to the caller.
  uint16_t call(uint32_t op, std::array<uint8_t, 128>& pos, std::vector<uint8_t> data, const std::string& path,
                int32_t keyNo) {
    std::vector<uint8_t> key(255, 0);
    std::memcpy(key.data(), path.data(), path.size());
    uint32_t keyLen = uint32_t(path.size() + 1);
    uint32_t dataLen = uint32_t(data.size());
    // dataLen is taken before this resize: an empty input still reports length 0, yet data.data()
    // points at one real byte.
    if (data.empty()) data.resize(1);
    return vcdeID(op, pos.data(), data.data(), &dataLen, uint32_t(data.size()), key.data(), &keyLen,
                  uint32_t(key.size()), keyNo, record_.data());
  }
  uint16_t open(const std::string& path, std::array<uint8_t, 128>& pos) { return call(kOpOpen, pos, {}, path, 0); }
  uint16_t close(std::array<uint8_t, 128>& pos) { return call(kOpClose, pos, {}, "", 0); }
  // Needs no position block from an earlier open, because the engine finds the cursors to close by
  // the client identity.
  uint16_t reset() {
    std::array<uint8_t, 128> pos{};
    return call(kOpReset, pos, {}, "", 0);
  }

 private:
  std::array<uint8_t, 32> record_{};
};

class ZmiEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory must exist before a test creates files under C:\DATA.
    ASSERT_EQ(::mkdir((root_.drive_c() + "/DATA").c_str(), 0700), 0);
    ASSERT_TRUE(engine_.start()) << engine_.log();
  }
  void TearDown() override { VlStop(0); }

  void create(const std::string& path) {
    using namespace store::testing;
    std::vector<uint8_t> spec = makeSpec(16, 512, {{keySegment(1, 4, store::kKeyTypeUnsignedBinary)}}).serialise();
    std::array<uint8_t, 128> pos{};
    // Identity 0x7F keeps creation apart from clients 1 and 2. The rows expected later are those
    // of explicit opens alone, so creating must leave no cursor open.
    ASSERT_EQ(Client(0x7F).call(kOpCreate, pos, spec, path, 0), 0) << path;
  }

  // Walks the whole snapshot cycle: take it, read each name by index, free it. Sorting makes the
  // comparisons independent of the order in which the engine lists its cursors.
  std::vector<std::string> sortedNames() {
    uint32_t count = 0;
    EXPECT_EQ(VlGetOpenFilesData(-1, &count), kSuccess);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i) {
      char buf[2000] = {};
      // Set afresh for each row, since the call receives the length by pointer.
      uint32_t len = sizeof buf;
      EXPECT_EQ(VlGetOpenFileName(-1, i, &len, buf), kSuccess);
      names.emplace_back(buf);
    }
    EXPECT_EQ(VlFreeOpenFilesData(-1), kSuccess);
    std::sort(names.begin(), names.end());
    return names;
  }

  uint16_t control(const std::vector<std::string>& arguments) {
    const uint16_t status = engine_.control(arguments);
    EXPECT_NE(status, testing::EngineProcess::kNoAnswer) << "the engine answers the control command";
    return status;
  }

  vqwin::testing::TempRoot root_;
  // Built from root_, so it must stay declared after it; members are destroyed in reverse order,
  // which ends engine_ before its directory.
  testing::EngineProcess engine_{root_};
};

TEST_F(ZmiEngineTest, OneRowPerOpenCursorUnderItsFilesName) {
  create("C:\\DATA\\ONE.DAT");
  // The literal is split because e is a hex digit and would otherwise be read as part of the \xA9
  // escape.
  create(
      "C:\\DATA\\Donn\xC3\xA9"
      "es.dat");
  Client a(1), b(2);
  std::array<uint8_t, 128> a1{}, a2{}, b1{};
  ASSERT_EQ(a.open("C:\\DATA\\ONE.DAT", a1), 0);
  // The lower-case spelling reaches the same file, and its row is expected under the created name,
  // not the one typed here.
  ASSERT_EQ(b.open("c:\\data\\one.dat", b1), 0);
  ASSERT_EQ(a.open("C:\\DATA\\Donn\xC3\xA9"
                   "es.dat",
                   a2),
            0);
  EXPECT_EQ(VlStart(0), kSuccess);
  EXPECT_EQ(sortedNames(), (std::vector<std::string>{"C:\\DATA\\Donn\xC3\xA9"
                                                     "es.dat",
                                                     "C:\\DATA\\ONE.DAT", "C:\\DATA\\ONE.DAT"}));

  ASSERT_EQ(a.close(a1), 0);
  EXPECT_EQ(sortedNames(), (std::vector<std::string>{"C:\\DATA\\Donn\xC3\xA9"
                                                     "es.dat",
                                                     "C:\\DATA\\ONE.DAT"}));
  // Closes b's cursor without its position block; a's cursor on the other file must survive.
  ASSERT_EQ(b.reset(), 0);
  EXPECT_EQ(sortedNames(), (std::vector<std::string>{"C:\\DATA\\Donn\xC3\xA9"
                                                     "es.dat"}));
}

TEST_F(ZmiEngineTest, FaultsThroughTheControlFrame) {
  // A count of 1 spends the fault on the first request, so the second one below reaches the real
  // snapshot.
  ASSERT_EQ(control({"zmi-fault", "VlGetOpenFilesData", "7014", "1"}), 0);
  uint32_t count = 0;
  EXPECT_EQ(VlGetOpenFilesData(-1, &count), 7014);
  EXPECT_EQ(VlGetOpenFilesData(-1, &count), kSuccess);
  EXPECT_EQ(count, 0u);

  // Without a count the fault stays until cleared, hence the two identical checks.
  ASSERT_EQ(control({"zmi-fault", "VlStart", "7022"}), 0);
  EXPECT_EQ(VlStart(0), 7022);
  EXPECT_EQ(VlStart(0), 7022);
  ASSERT_EQ(control({"zmi-fault", "clear"}), 0);
  EXPECT_EQ(VlStart(0), kSuccess);
  EXPECT_NE(control({"zmi-fault", "VlStop", "7014"}), 0) << "VlStop never asks the engine";
}

TEST_F(ZmiEngineTest, StoppedEngineAnswersFailUntilItIsBack) {
  EXPECT_EQ(VlStart(0), kSuccess);
  EXPECT_EQ(engine_.stop(), 0);
  uint32_t count = 0;
  EXPECT_EQ(VlStart(0), kFail);
  EXPECT_EQ(VlGetOpenFilesData(-1, &count), kFail);
  ASSERT_TRUE(engine_.start()) << engine_.log();
  // The snapshot works again without another VlStart after the restart.
  EXPECT_EQ(VlGetOpenFilesData(-1, &count), kSuccess);
}

}  // namespace
}  // namespace vcde::zmi
