// The exports of libw64vlbackupapi.so against the fake client interface library.
#include "backup/api/vlbackup_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "backup/api/testing/client_install.h"
#include "backup/api/testing/fake_vcif.h"
#include "core/vq_registry.h"
#include "platform/win32/testing/temp_root.h"

namespace {

// LogsPath is written under this key, so it must be the one the library reads.
constexpr char16_t kStashwellInstallInfo[] = u"SOFTWARE\\Velqor Software\\Products\\Stashwell\\InstallInfo";

using Export = VlBackupStatus (*)();

// Each test gets a new root and a cleared fake. What the library behind the exports keeps for
// itself, such as a log directory already read, is not reset here.
class VlBackupExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string message;
    ASSERT_TRUE(vlbackupapi::testing::installClientLibrary(
        vlbackupapi::testing::besideProgram("libfake_w64vcif.so"), &message))
        << message;
    fake_vcif_reset();
  }
  void TearDown() override { fake_vcif_reset(); }

  // Starts zeroed, so that after a missing call the caller still compares defined values. The
  // check is an EXPECT because a fatal assertion cannot be used in a function that returns a
  // value.
  static FakeVcifCall traced(uint32_t index) {
    FakeVcifCall call{};
    EXPECT_TRUE(fake_vcif_trace_at(index, &call)) << "no call " << index;
    return call;
  }

  // Queues one answer for operation 42; the reset, operation 28, is not affected. With the
  // defaults only the status is set and the command letter stays in the data buffer as it was
  // sent.
  static void answer(uint16_t status, bool writeReply = false, uint8_t first = 0, uint8_t second = 0,
                     uint32_t dataLength = 2) {
    FakeVcifAnswer a{};
    a.status = status;
    a.writeReply = writeReply;
    a.reply[0] = first;
    a.reply[1] = second;
    a.dataLength = dataLength;
    fake_vcif_push_answer(42, &a);
  }

  vqwin::testing::TempRoot root_;
};

bool allZero(const uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// All three commands get the reply '2' and must return BACKUP_OFF, since the result follows the
// reply and not the command that was sent.
TEST_F(VlBackupExportsTest, EachCommandSendsItsRequestThenTheResetWithTheSameBuffers) {
  struct Case {
    const char* name;
    Export command;
    uint8_t letter;
    uint8_t clientNumber;
  };
  const Case cases[] = {
      {"on", &VlBackupSetOn, 'A', 0x00},
      {"off", &VlBackupSetOff, 'B', 0x00},
      {"status", &VlBackupGetStatus, 'C', 0x01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the trace, so that entries 0 and 1 belong to this case.
    fake_vcif_reset();
    // Answered, so that the reset must not see the letter again.
    answer(0, true, '2', 0);
    EXPECT_EQ(c.command(), BACKUP_OFF);
    // Fatal, because the checks below read both entries.
    ASSERT_EQ(fake_vcif_trace_size(), 2u);
    FakeVcifCall command = traced(0);
    EXPECT_EQ(command.operation, 42u);
    EXPECT_EQ(command.keyNumber, -1);
    EXPECT_EQ(command.data[0], c.letter);
    // The request is the letter and a zero byte, which makes up the length of 2.
    EXPECT_EQ(command.data[1], 0);
    EXPECT_EQ(command.dataLength, 2u);
    EXPECT_EQ(command.dataBufferSize, 2u);
    EXPECT_EQ(command.keyLength, 255u);
    EXPECT_EQ(command.keyBufferSize, 255u);
    EXPECT_TRUE(allZero(command.positionBlock, 128));
    EXPECT_TRUE(allZero(command.key, 256));
    // Header and the first twelve identifier bytes zero, then "SW" and the number.
    EXPECT_TRUE(allZero(command.clientRecord, 28));
    // 16 header bytes and 12 identifier bytes put "SW" at offset 28. The number follows high byte
    // first: 00 00 for on and off, 00 01 for status.
    EXPECT_EQ(command.clientRecord[28], 'S');
    EXPECT_EQ(command.clientRecord[29], 'W');
    EXPECT_EQ(command.clientRecord[30], 0x00);
    EXPECT_EQ(command.clientRecord[31], c.clientNumber);

    FakeVcifCall reset = traced(1);
    EXPECT_EQ(reset.operation, 28u);
    EXPECT_EQ(reset.keyNumber, -1);
    // Addresses are compared, not just contents, so a reset sent with copies of the buffers would
    // fail. This includes the two length variables.
    EXPECT_EQ(reset.positionAddress, command.positionAddress);
    EXPECT_EQ(reset.dataAddress, command.dataAddress);
    EXPECT_EQ(reset.dataLengthAddress, command.dataLengthAddress);
    EXPECT_EQ(reset.keyAddress, command.keyAddress);
    EXPECT_EQ(reset.keyLengthAddress, command.keyLengthAddress);
    EXPECT_EQ(reset.clientAddress, command.clientAddress);
    EXPECT_EQ(reset.dataBufferSize, 2u);
    EXPECT_EQ(reset.keyBufferSize, 255u);
    // The buffers as the command left them.
    EXPECT_EQ(reset.data[0], '2');
    // The reset has to go out under the identity the command used.
    EXPECT_EQ(0, std::memcmp(reset.clientRecord, command.clientRecord, 32));
  }
}

// Status 3019 must not cut the sequence short: the reset is still sent, and the result comes from
// the command's status. No reply was written, so the reset carries the letter 'A'.
TEST_F(VlBackupExportsTest, TheResetFollowsAFailedCommand) {
  answer(3019);
  EXPECT_EQ(VlBackupSetOn(), BACKUP_INSTALL_ERROR);
  ASSERT_EQ(fake_vcif_trace_size(), 2u);
  EXPECT_EQ(traced(1).operation, 28u);
  EXPECT_EQ(traced(1).data[0], 'A');
}

// The status is judged first, and the reply counts only under status 0: '0' under status 2 is an
// error, not BACKUP_ON. Digits '0' to '5' then give the result of the same value, so '4' is
// BACKUP_BUSY, while '6' is an error and not BACKUP_NO_STATUS, whose value is 6. Letters 'A' to
// 'Y' mean that nobody answered. The neighbours '/', '@', 'Z' and 'a' pin down the edges of both
// ranges.
TEST_F(VlBackupExportsTest, StatusAndReplyMapToTheirResult) {
  struct Case {
    Export command;
    uint16_t status;
    bool writeReply;
    uint8_t first, second;
    VlBackupStatus expected;
  };
  const Case cases[] = {
      // Replies of the handler.
      {&VlBackupGetStatus, 0, true, '0', 0, BACKUP_ON},
      {&VlBackupGetStatus, 0, true, '1', 0, BACKUP_ON_WITH_ERRORS},
      {&VlBackupSetOff, 0, true, '2', 0, BACKUP_OFF},
      {&VlBackupSetOn, 0, true, '3', 0, BACKUP_ERROR},
      {&VlBackupSetOn, 0, true, '4', 0, BACKUP_BUSY},
      {&VlBackupSetOn, 0, true, '5', 0, BACKUP_INSTALL_ERROR},
      {&VlBackupGetStatus, 0, true, '6', 0, BACKUP_ERROR},
      {&VlBackupGetStatus, 0, true, '/', 0, BACKUP_ERROR},
      {&VlBackupGetStatus, 0, true, '0', 1, BACKUP_ERROR},  // second byte not zero
      {&VlBackupGetStatus, 0, true, 'C', 'C', BACKUP_ERROR},
      // A command letter still there: nobody answered.
      {&VlBackupSetOn, 0, false, 0, 0, BACKUP_INSTALL_ERROR},
      {&VlBackupSetOff, 0, false, 0, 0, BACKUP_INSTALL_ERROR},
      {&VlBackupGetStatus, 0, false, 0, 0, BACKUP_INSTALL_ERROR},
      {&VlBackupGetStatus, 0, true, '@', 0, BACKUP_ERROR},
      {&VlBackupGetStatus, 0, true, 'A', 0, BACKUP_INSTALL_ERROR},
      {&VlBackupGetStatus, 0, true, 'Y', 0, BACKUP_INSTALL_ERROR},
      {&VlBackupGetStatus, 0, true, 'Z', 0, BACKUP_ERROR},
      {&VlBackupGetStatus, 0, true, 'a', 0, BACKUP_ERROR},
      // Engine statuses.
      {&VlBackupSetOn, 1, false, 0, 0, BACKUP_INSTALL_ERROR},
      {&VlBackupSetOn, 41, false, 0, 0, BACKUP_INSTALL_ERROR},
      {&VlBackupSetOff, 95, false, 0, 0, BACKUP_INSTALL_ERROR},
      {&VlBackupGetStatus, 3019, false, 0, 0, BACKUP_INSTALL_ERROR},
      {&VlBackupGetStatus, 3001, false, 0, 0, BACKUP_NO_STATUS},
      {&VlBackupSetOn, 3001, false, 0, 0, BACKUP_ERROR},
      {&VlBackupSetOff, 3001, false, 0, 0, BACKUP_ERROR},
      {&VlBackupGetStatus, 2, true, '0', 0, BACKUP_ERROR},  // a reply under an error status
      {&VlBackupGetStatus, 8005, false, 0, 0, BACKUP_ERROR},
      {&VlBackupGetStatus, 8020, false, 0, 0, BACKUP_ERROR},
  };
  for (const Case& c : cases) {
    // The casts print the reply bytes as numbers; as characters a zero byte would be unreadable.
    SCOPED_TRACE(testing::Message() << "status " << c.status << " reply " << int(c.first) << "," << int(c.second));
    // Each command uses up the answer queued just before it, so the fake needs no reset between
    // cases. The trace keeps growing, but nothing here reads it.
    answer(c.status, c.writeReply, c.first, c.second);
    EXPECT_EQ(c.command(), c.expected);
  }
}

// The returned length does not limit what is read: with length 0 the reply '2' still means
// BACKUP_OFF, and with length 1 the pair '0', 0 still means BACKUP_ON.
TEST_F(VlBackupExportsTest, BothReplyBytesAreMappedWhateverTheLengthSays) {
  struct Case {
    uint32_t dataLength;
    uint8_t first;
    VlBackupStatus expected;
  };
  const Case cases[] = {
      {0, 'C', BACKUP_INSTALL_ERROR},  // untouched letter
      {1, 'C', BACKUP_INSTALL_ERROR},
      {0, '2', BACKUP_OFF},
      {1, '0', BACKUP_ON},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataLength);
    answer(0, true, c.first, 0, c.dataLength);
    EXPECT_EQ(VlBackupGetStatus(), c.expected);
  }
}

// The exception must end inside the export and become BACKUP_ERROR. The second command shows that
// it left nothing behind that blocks or spoils later requests.
TEST_F(VlBackupExportsTest, AnExceptionInTheLibraryGivesErrorAndTheNextCommandWorks) {
  FakeVcifAnswer raise{};
  raise.raise = true;
  fake_vcif_push_answer(42, &raise);
  EXPECT_EQ(VlBackupSetOn(), BACKUP_ERROR);
  answer(0, true, '0', 0);
  EXPECT_EQ(VlBackupSetOn(), BACKUP_ON);
}

TEST_F(VlBackupExportsTest, LogDirectoryIsReadOnceItIsThereAndThenKept) {
  // Holds only while no earlier call in this process has found a directory. These two failures
  // must not be remembered, or the reads below would still give null.
  EXPECT_EQ(VlBackupGetLogDir(), nullptr);
  EXPECT_EQ(VlBackupGetLogDirW(), nullptr);

  const std::u16string dir = u"C:\\Stashwell\\L\u00f6gs";
  // The size is in bytes and includes the terminating zero: 17 characters give (17 + 1) * 2 = 36.
  ASSERT_EQ(VQRegistrySetValue(VQ_REG_LOCAL_MACHINE, kStashwellInstallInfo, u"LogsPath", VQ_REG_TEXT, dir.c_str(),
                               uint32_t((dir.size() + 1) * 2)),
            0);
  const char16_t* wide = VlBackupGetLogDirW();
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::u16string(wide), dir);
  const char* narrow = VlBackupGetLogDir();
  ASSERT_NE(narrow, nullptr);
  // The 8-bit form is UTF-8: U+00F6 becomes the two bytes C3 B6.
  EXPECT_STREQ(narrow, "C:\\Stashwell\\L\xc3\xb6gs");

  // A later change in the registry must not show, because callers may still hold the pointers they
  // were given.
  const std::u16string other = u"C:\\elsewhere";
  ASSERT_EQ(VQRegistrySetValue(VQ_REG_LOCAL_MACHINE, kStashwellInstallInfo, u"LogsPath", VQ_REG_TEXT,
                               other.c_str(), uint32_t((other.size() + 1) * 2)),
            0);
  // Compares pointers: the same buffer has to come back, not an equal copy.
  EXPECT_EQ(VlBackupGetLogDirW(), wide);
  EXPECT_EQ(VlBackupGetLogDir(), narrow);
  // The text is checked again because equal pointers alone would not reveal a buffer overwritten
  // in place.
  EXPECT_STREQ(narrow, "C:\\Stashwell\\L\xc3\xb6gs");
}

}  // namespace
