// Bad input reaching the handler in the engine: a "dfl.txt" with lines that name no
// file, one that cannot be read at all, a "DataPath" folder that is not there, and
// continuous-operation requests of a client made of random bytes, lengths and key
// numbers.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "backup/eventhook/testing/engine_commands.h"
#include "backup/eventhook/testing/installed_handler.h"
#include "core/testing/worker_thread.h"
#include "platform/vcde/client/vcif_api.h"

namespace sweh::testing {
namespace {

constexpr char kA[] = "C:\\DATA\\A.DAT";
const std::string kRolledInA = std::string("Stashwell rolled in ") + kA + ".";

class HandlerEngineBadInputTest : public ::testing::Test {
 protected:
  InstalledHandler handler_;
};

// Lines that name no file are dropped, lines that name what cannot be opened fail
// and stay listed, reading ends at the empty line; the file named is rolled in.
TEST_F(HandlerEngineBadInputTest, ADurableListIsRolledInAsFarAsItNamesFiles) {
  ASSERT_TRUE(handler_.start()) << handler_.engine().log();
  handler_.createFile(kA);
  {
    HeldFile heldA(kA);
    ASSERT_TRUE(heldA.held());
    ASSERT_EQ(handler_.setOn(), BACKUP_ON);
    ASSERT_EQ(handler_.vcdectl({"insert", kA, "20"}), 0) << handler_.out();
  }
  const std::string records = handler_.readRecords(kA);
  handler_.kill();
  const std::string malformed = "C:\\DATA\\\xC3(BAD.DAT";  // a lead byte without its continuation
  handler_.writeDfl("relative\\x.dat\n\\\\server\\share\\x.dat\n" + malformed + "\nC:\\DATA\n" + kA +
                    "\n\nC:\\DATA\\AFTER.DAT\n");
  const int restartAt = int(handler_.log().size());

  ASSERT_TRUE(handler_.start()) << handler_.engine().log();
  ASSERT_GE(handler_.waitForEntry('I', kRolledInA, restartAt), 0) << handler_.engine().log();
  ASSERT_TRUE(handler_.waitForStatus(BACKUP_OFF));
  const std::string replaced = "C:\\DATA\\\xEF\xBF\xBD(BAD.DAT";
  const int listed = handler_.findEntry('I', "Stashwell will now open and close the files", restartAt);
  ASSERT_GE(listed, 0);
  const LogEntry list = handler_.log()[listed];
  EXPECT_TRUE(listsFile(list, replaced) && listsFile(list, "C:\\DATA") && listsFile(list, kA)) << list.text;
  EXPECT_EQ(list.text.find("x.dat"), std::string::npos) << "relative and UNC lines are no files";
  EXPECT_EQ(list.text.find("AFTER"), std::string::npos) << "reading ends at the empty line";
  for (const std::string& failed : {replaced, std::string("C:\\DATA")}) {
    EXPECT_GE(
        handler_.findEntry(
            'E', "Stashwell received status 12 when attempting to open file " + failed + " to roll in delta file.",
            restartAt),
        0)
        << failed;
  }
  EXPECT_EQ(handler_.dfl(), replaced + "\nC:\\DATA\n");
  EXPECT_FALSE(handler_.deltaExists(kA));
  EXPECT_EQ(handler_.readRecords(kA), records);
}

TEST_F(HandlerEngineBadInputTest, ADurableListThatCannotBeReadStaysAndTheStateReturnsToOff) {
  const std::string content = "C:\\" + std::string(997, 'L') + "\n";
  handler_.writeDfl(content);
  ASSERT_TRUE(handler_.start()) << handler_.engine().log();
  const int failed = handler_.waitForEntry(
      'E', "Error code 0x80004009 is returned. Stashwell is unable to roll in delta files after engine restart.");
  EXPECT_GE(failed, 0) << handler_.engine().log();
  EXPECT_TRUE(handler_.waitForStatus(BACKUP_OFF));
  EXPECT_EQ(handler_.dfl(), content);
}

TEST_F(HandlerEngineBadInputTest, AMissingDataFolderMakesOnFail) {
  std::filesystem::remove_all(handler_.dataFolder());
  ASSERT_TRUE(handler_.start()) << handler_.engine().log();
  ASSERT_EQ(handler_.status(), BACKUP_OFF);
  EXPECT_EQ(handler_.setOn(), BACKUP_ERROR);
  EXPECT_GE(handler_.findEntry('E',
                               "Unable to create or open durable file for writing. Error code 0x80070002 is "
                               "returned."),
            0);
  EXPECT_EQ(handler_.status(), BACKUP_OFF);
}

// One continuous-operation request of a client, sent through the client interface.
struct Frame {
  uint32_t op = 42;
  int32_t key = 0;
  std::vector<uint8_t> data;  // the caller's buffer
  // The data length and the buffer size the call gives, each at most the buffer's size.
  uint32_t dataLength = 0;
  uint32_t dataBufferSize = 0;
  std::array<uint8_t, 32> client{};
};

uint16_t send(Frame& frame) {
  std::array<uint8_t, 128> position{};
  std::array<uint8_t, 255> key{};
  uint32_t keyLength = 0;
  return vcdeID(frame.op, position.data(), frame.data.data(), &frame.dataLength, frame.dataBufferSize, key.data(),
                &keyLength, uint32_t(key.size()), frame.key, frame.client.data());
}

// Lists of names the engine knows, does not know or cannot parse, or plain bytes;
// every key number the handler tells apart and some it does not; data lengths and
// buffer sizes short of, equal to and beyond the text (within the caller's buffer);
// the backup API's identities among others.
Frame randomFrame(std::mt19937& random) {
  static const std::vector<std::string> pieces = {"\"C:\\DATA\\A.DAT\"",
                                                  "\"C:\\DATA\\B.DAT\"",
                                                  "\"C:\\DATA\\NONE.DAT\"",
                                                  "\"relative\"",
                                                  "\"\\\\srv\\x\"",
                                                  "\"C:\\DATA\\A.DAT",
                                                  "C:\\DATA\\B.DAT",
                                                  ",",
                                                  "\"\"",
                                                  "12",
                                                  "A",
                                                  "B",
                                                  "C",
                                                  std::string(1, '\0'),
                                                  "\xC3",
                                                  "\xFF"};
  static const int32_t keys[] = {-1, 0, 1, 2, 4, 5, 6, 3, 7, -2, 127, -128, INT32_MIN, INT32_MAX};
  auto pick = [&](size_t n) { return size_t(random() % n); };
  Frame frame;
  frame.op = pick(10) == 0 ? 142 : 42;
  frame.key = keys[pick(std::size(keys))];
  std::string text;
  if (pick(4) == 0) {
    for (size_t n = pick(64); n > 0; --n) text += char(random());
  } else {
    for (size_t n = pick(6); n > 0; --n) text += pieces[pick(pieces.size())];
  }
  frame.data.assign(text.begin(), text.end());
  frame.data.resize(text.size() + pick(48) + 1, 0);
  frame.dataLength = uint32_t(pick(frame.data.size() + 1));
  frame.dataBufferSize = pick(4) == 0 ? uint32_t(pick(frame.data.size() + 1)) : uint32_t(frame.data.size());
  for (size_t i = 16; i < 32; ++i) frame.client[i] = uint8_t(random());
  if (pick(3) == 0) {
    frame.client.fill(0);
    frame.client[28] = 'S';
    frame.client[29] = 'W';
    frame.client[31] = uint8_t(pick(2));
  }
  return frame;
}

TEST_F(HandlerEngineBadInputTest, RandomRequestsOfAClientCrashNothing) {
  ASSERT_TRUE(handler_.start()) << handler_.engine().log();
  handler_.createFile(kA);
  handler_.createFile("C:\\DATA\\B.DAT");
  HeldFile heldA(kA);
  ASSERT_TRUE(heldA.held());
  vq::core::testing::WorkerThread client;
  std::mt19937 random(20);
  for (bool on : {true, false}) {
    // Random frames may have been commands too: the mode is set afresh.
    on ? handler_.setOn() : handler_.setOff();
    ASSERT_EQ(handler_.status(), on ? BACKUP_ON : BACKUP_OFF);
    // A command letter with a data length of 0 is no command: refused while on, handed
    // on while off.
    Frame empty;
    empty.key = -1;
    empty.data = {'A', 0};
    empty.dataBufferSize = 2;
    EXPECT_EQ(client.run([&] { return send(empty); }), on ? 88 : 0);
    EXPECT_EQ(handler_.status(), on ? BACKUP_ON : BACKUP_OFF);
    for (int i = 0; i < 150; ++i) {
      Frame frame = randomFrame(random);
      const uint16_t status = client.run([&] { return send(frame); });
      ASSERT_NE(status, kVcifEngineUnreachable) << "frame " << i << " op " << frame.op << " key " << frame.key;
    }
    EXPECT_TRUE(vcde::testing::EngineProcess::answers(handler_.engine().socketPath()));
    const VlBackupStatus now = handler_.status();
    EXPECT_TRUE(now == BACKUP_ON || now == BACKUP_ON_WITH_ERRORS || now == BACKUP_OFF) << now;
  }
  handler_.setOff();
  EXPECT_EQ(handler_.setOn(), BACKUP_ON) << "the handler still works";
  handler_.setOff();
  EXPECT_EQ(handler_.status(), BACKUP_OFF);
}

}  // namespace
}  // namespace sweh::testing
