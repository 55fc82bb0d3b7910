// The STATUS command over the backup state and the error flag: the reply, the status
// field and result, the data length, and its one log line, in a test root laid out
// as installed.
#include "backup/eventhook/backup_status.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "backup/eventhook/eh_logger.h"
#include "backup/eventhook/state_mgr.h"
#include "backup/eventhook/testing/handler_root.h"
#include "classlib/testing/library_environment.h"
#include "platform/win32/testing/host_files.h"

namespace {

// Registering at namespace scope makes the environment known before any test runs; GoogleTest
// takes ownership of the object, so nothing here deletes it.
const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// Expected wording of the STR_GETSTATUS_ERROR entry, without the severity letter before it and the
// line end after it.
constexpr char kStatusError[] = "Stashwell is unable to complete the STATUS request. No valid status is returned.";

// One row: the stored state and flag, the room offered for the reply, and what must come back.
struct StatusCase {
  const char* name;
  std::optional<int32_t> state;  // none: as after a clean start
  int32_t errorFlag;
  uint32_t dataLen;
  // The number 0, not the character '0', which is itself the reply for ON.
  char reply;  // 0: the data stays as it was
  uint16_t status;
  bool logsError;
};

// GoogleTest finds this overload by argument type, so a failing row is shown by its name instead
// of a dump of its bytes.
void PrintTo(const StatusCase& row, std::ostream* out) { *out << row.name; }

class BackupStatusTest : public ::testing::TestWithParam<StatusCase> {
 protected:
  // Both instances are dropped before and after each row, so none is carried over into the next
  // one. The root is a member: it exists before SetUp and outlives TearDown.
  void SetUp() override {
    CStateMgr::release();
    CEHLogger::release();
  }
  void TearDown() override {
    CStateMgr::release();
    CEHLogger::release();
  }

  std::string log() const { return vqwin::testing::read_file(root_.logsFolder() + "/swevent.log"); }

  sweh::testing::HandlerRoot root_;
};

TEST_P(BackupStatusTest, AnswersTheStateAndChangesNothing) {
  const StatusCase& row = GetParam();
  vq::Reference<CStateMgr> mgr = CStateMgr::getInstance();
  ASSERT_TRUE(mgr);
  // The cast lets a row store a value that no enumerator has, such as 4 or -1, to reach the
  // failure reply.
  if (row.state) mgr->setState(static_cast<BackupState>(*row.state));
  mgr->setErrorFlag(row.errorFlag);
  const BackupState before = mgr->getState();

  // The request is 'C' and a zero; the two 0x5A bytes show whether anything is written past the
  // two-byte reply, even when the row offers four bytes.
  std::array<uint8_t, 4> data = {'C', 0, 0x5A, 0x5A};
  uint32_t dataLen = row.dataLen;
  vcde::hook::EngineRequestBlock command{};
  command.op = 42;
  command.keyNumber = -1;
  command.data = data.data();
  command.dataLen = &dataLen;
  // No row expects this value, so a handler that left the field unwritten would fail the
  // comparison below.
  command.status = 0xBEEF;

  EXPECT_EQ(handleBackupStatus(&command), row.status);
  EXPECT_EQ(command.status, row.status);
  if (row.reply != 0) {
    EXPECT_EQ((std::array<uint8_t, 4>{static_cast<uint8_t>(row.reply), 0, 0x5A, 0x5A}), data);
    EXPECT_EQ(dataLen, 2u);
  } else {
    EXPECT_EQ((std::array<uint8_t, 4>{'C', 0, 0x5A, 0x5A}), data);
    EXPECT_EQ(dataLen, row.dataLen);
  }
  EXPECT_EQ(mgr->getState(), before);
  EXPECT_EQ(mgr->getErrorFlag(), static_cast<uint16_t>(row.errorFlag));

  const std::string text = log();
  if (row.logsError) {
    const std::string end = std::string("   ") + kStatusError + "\r\n";
    // The first line feed being the last character proves that there is exactly one line.
    EXPECT_TRUE(text.starts_with("E  ") && text.ends_with(end) && text.find('\n') == text.size() - 1) << text;
  } else {
    EXPECT_EQ(text, "");
  }
}

// The flag is tested before the state, so state 2 with flag 1 answers '1' and not '4'. State 4
// matches no case, keeps the preset '3' and is logged. The rows with too little room return 22
// without a log line, because logging depends on the validity of the state and not on whether the
// reply fitted.
INSTANTIATE_TEST_SUITE_P(
    Rows, BackupStatusTest,
    ::testing::Values(StatusCase{"CleanStart", std::nullopt, 0, 2, '2', 0, false},
                      StatusCase{"On", 0, 0, 2, '0', 0, false},
                      StatusCase{"Off", 1, 0, 2, '2', 0, false},
                      StatusCase{"TurningOff", 2, 0, 2, '4', 0, false},
                      StatusCase{"Recovery", 3, 0, 2, '4', 0, false},
                      StatusCase{"OnWithErrors", 0, 1, 2, '1', 0, false},
                      StatusCase{"TurningOffWithTheFlagStillSet", 2, 1, 2, '1', 0, false},
                      // The flag is stored in 32 bits and read back as its low 16.
                      StatusCase{"FlagReadAsItsLow16Bits", 0, 0x10001, 2, '1', 0, false},
                      StatusCase{"FlagWithoutItsLow16Bits", 0, 0x10000, 2, '0', 0, false},
                      StatusCase{"StateAboveTheRange", 4, 0, 2, '3', 0, true},
                      StatusCase{"NegativeState", -1, 0, 2, '3', 0, true},
                      StatusCase{"RoomBeyondTheReply", 1, 0, 4, '2', 0, false},
                      StatusCase{"DataLengthOne", 1, 0, 1, 0, 22, false},
                      StatusCase{"DataLengthZero", 0, 1, 0, 0, 22, false}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

}  // namespace
