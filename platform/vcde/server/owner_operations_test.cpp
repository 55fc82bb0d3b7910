// Owner names (ops 29 and 30, and the opens they govern) and the security record (op
// 41) through the dispatcher.
#include "platform/vcde/server/owner_operations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/vcde/owner_name_scramble.h"
#include "platform/vcde/server/testing/dispatcher_harness.h"

namespace vcde::server {
namespace {

using testing::bytesOf;
using testing::nameOf;
using Bytes = std::vector<uint8_t>;

const std::string kFile = "C:\\data\\owned.dat";

class OwnerOperationsTest : public testing::DispatcherHarness {
 protected:
  void SetUp() override {
    DispatcherHarness::SetUp();
    ASSERT_EQ(call(14, -1, Block{}, oneKeySpec(), 0, nameOf(kFile)).status, 0);
  }
  // Opens with `owner` as the open's data (its bytes as given); the status.
  uint16_t open(Block* pos, Bytes owner = {}, int32_t mode = 0) {
    // The mode travels as the key number and the owner bytes as the data. The position block is
    // handed out even when the open is refused, so callers look at the status first.
    Answer a = call(0, mode, Block{}, std::move(owner), 0, nameOf(kFile));
    *pos = a.block.positionBlock;
    return a.status;
  }
  Block opened(Bytes owner = {}) {
    Block pos;
    // ASSERT needs a function that returns void, so a failed open is reported here and the test
    // goes on with the block it got.
    EXPECT_EQ(open(&pos, std::move(owner)), 0);
    return pos;
  }
  uint16_t setOwner(const Block& pos, const std::string& name, int32_t mode, std::string repeated = "") {
    // An empty repeated stands for the name itself, so a mismatch needs a text that is not empty.
    return call(29, mode, pos, nameOf(name), 0, nameOf(repeated.empty() ? name : repeated)).status;
  }
  uint16_t insert(const Block& pos, char key) {
    Bytes r(kRecordLength, uint8_t(key));
    return call(2, 0, pos, r).status;
  }
  // The file query's owner name, unscrambled, and its version byte.
  std::pair<std::string, uint8_t> query() {
    // The buffer starts as 0xFF, so bytes the query left alone would not pass for blanks. The name
    // is unscrambled in a copy of the first bytes; the version is read from byte 9.
    Answer a = call(14, -126, Block{}, Bytes(10, 0xFF), 10, nameOf(kFile));
    EXPECT_EQ(a.status, 0);
    uint8_t area[kOwnerNameAreaBytes];
    std::memcpy(area, a.block.data.data(), sizeof area);
    unscrambleOwnerName(area);
    return {std::string(reinterpret_cast<char*>(area), 8), a.block.data[9]};
  }
};

TEST_F(OwnerOperationsTest, AnOwnerNameSetWithMode1IsQueriedAndGovernsTheOpens) {
  Block owner = opened();
  // This cursor was opened before the name existed and keeps its full access, which is what lets
  // it clear the owner further down.
  ASSERT_EQ(setOwner(owner, "__NS____", 1), 0);
  EXPECT_EQ(query(), (std::pair<std::string, uint8_t>("__NS____", 0x60)));

  Block pos;
  ASSERT_EQ(open(&pos), 0) << "mode 1 lets an open without the name in";
  EXPECT_EQ(insert(pos, 'a'), 46) << "read-only";
  // Status 9 is no refusal: the read is allowed, but the refused insert left the file empty.
  EXPECT_EQ(call(12, 0, pos, {}, kRecordLength).status, 9) << "it reads";
  ASSERT_EQ(open(&pos, Bytes{0}), 0) << "an empty text is no name";
  EXPECT_EQ(insert(pos, 'a'), 46);
  EXPECT_EQ(open(&pos, nameOf("__NS___")), 51) << "another name";
  EXPECT_EQ(open(&pos, nameOf("__ns____")), 51) << "names compare with their case";
  ASSERT_EQ(open(&pos, nameOf("__NS____")), 0);
  EXPECT_EQ(insert(pos, 'a'), 0) << "the name gives full access";
  // The handler's credential: the name, a 16-bit zero and a zero byte.
  Bytes credential = bytesOf("__NS____");
  // The eight name bytes grow to 11 with three zeros, so the name ends at the first of them.
  credential.resize(11, 0);
  ASSERT_EQ(open(&pos, credential), 0);
  EXPECT_EQ(insert(pos, 'b'), 0);

  EXPECT_EQ(setOwner(owner, "OTHER", 1), 51) << "a file that has an owner";
  ASSERT_EQ(call(30, 0, owner).status, 0);
  EXPECT_EQ(query().first, "        ") << "eight blanks without an owner";
  ASSERT_EQ(open(&pos), 0);
  EXPECT_EQ(insert(pos, 'c'), 0) << "no owner: full access";
  ASSERT_EQ(setOwner(owner, "OTHER", 0), 0);
  EXPECT_EQ(query().first, "OTHER   ");
  EXPECT_EQ(open(&pos), 51) << "mode 0: no open without the name";
  EXPECT_EQ(open(&pos, nameOf("OTHER")), 0) << "blank-padded";
}

TEST_F(OwnerOperationsTest, SetOwnerRefusesBadNamesAndCursorsWithoutFullAccess) {
  Block pos = opened();
  EXPECT_EQ(setOwner(pos, "ninebytes", 1), 51);
  EXPECT_EQ(setOwner(pos, "", 1), 51);
  EXPECT_EQ(setOwner(pos, "ABC", 1, "ABD"), 51) << "the key buffer repeats the name";
  EXPECT_EQ(call(29, 1, pos, bytesOf("ABCDEFGH"), 0, bytesOf("ABCDEFGH")).status, 0)
      << "a name of 8 bytes without a zero byte";
  // Clears the name just set, so that the refusal of the read-only cursor below comes from its
  // open mode and not from an existing owner.
  ASSERT_EQ(call(30, 0, pos).status, 0);
  Block readOnly;
  ASSERT_EQ(open(&readOnly, {}, -2), 0);
  EXPECT_EQ(setOwner(readOnly, "RO", 1), 51);
  EXPECT_EQ(query().first, "        ");
  // Mode 1 is needed here: it lets the open without the name through as a read-only cursor, where
  // mode 0 would answer 51 and leave no cursor to try the clear on.
  ASSERT_EQ(setOwner(pos, "KEEP", 1), 0);
  Block withoutName;
  ASSERT_EQ(open(&withoutName), 0);
  EXPECT_EQ(call(30, 0, withoutName).status, 51) << "a read-only cursor cannot clear it";
  EXPECT_EQ(call(30, 0, readOnly).status, 51);
  EXPECT_EQ(query().first, "KEEP    ");
}

TEST_F(OwnerOperationsTest, TheSecurityRecordIsKeptOpaque) {
  Block pos = opened();
  Answer none = call(41, -5, pos, {}, 248);
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.block.dataLength, 0u);
  Bytes binding(52);
  // The products wrap at 256 (7 x 37 = 259 gives 3) and begin with a zero byte, so a record
  // handled as zero-ended text would come back empty.
  for (size_t i = 0; i < binding.size(); ++i) binding[i] = uint8_t(i * 37);
  ASSERT_EQ(call(41, 0, pos, binding).status, 0);
  EXPECT_EQ(call(41, -5, pos, {}, 248).data(), binding);
  EXPECT_EQ(call(41, 251, pos, {}, 248).data(), binding) << "251 is -5 as a byte";
  Answer part = call(41, -5, pos, {}, 20);
  EXPECT_EQ(part.status, 22);
  EXPECT_EQ(part.data(), Bytes(binding.begin(), binding.begin() + 20));
  // 249 bytes is one above the limit; the 248 written further down is exactly on it.
  EXPECT_EQ(call(41, 0, pos, Bytes(249, 1)).status, 22);
  EXPECT_EQ(call(41, -5, pos, {}, 248).data(), binding) << "a refused write changes nothing";
  ASSERT_EQ(call(41, 0, pos, Bytes(248, 2)).status, 0);
  EXPECT_EQ(call(41, -5, pos, {}, 248).data(), Bytes(248, 2));
  // Keys next to the two valid ones, 0 and -5, do not fall back to a read or a write.
  EXPECT_EQ(call(41, 1, pos, {}, 248).status, 6);
  EXPECT_EQ(call(41, -1, pos, {}, 248).status, 6);
  ASSERT_EQ(call(41, 0, pos, {}).status, 0);
  EXPECT_EQ(call(41, -5, pos, {}, 248).block.dataLength, 0u) << "length 0 clears it";
}

}  // namespace
}  // namespace vcde::server
