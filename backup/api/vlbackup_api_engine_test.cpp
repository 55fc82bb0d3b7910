// The exports of libw64vlbackupapi.so against the engine stand-in, which runs without
// the event handler: the engine answers a backup command without touching it.
#include "backup/api/vlbackup_api.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "backup/api/testing/client_install.h"
#include "backup/api/testing/status_command_buffers.h"
#include "backup/api/testing/vcdectl_install.h"
#include "backup/api/vcde_interface.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/win32/testing/temp_root.h"

namespace {

// The export's answer, asked on a thread of its own, as the programs' workers ask.
// Keeping the client library's thread-local state off the main thread also keeps
// LeakSanitizer's exit scan off it: that scan trips over the dynamic TLS vector of a
// main thread that used a library loaded at run time.
VlBackupStatus onWorker(VlBackupStatus (*command)()) {
  VlBackupStatus status = BACKUP_ERROR;
  std::thread worker([&] { status = command(); });
  worker.join();
  return status;
}

class VlBackupEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(engine_.start()) << engine_.log(); }

  // `vcdectl install`, as an operator lays the client interface out.
  void install() {
    std::string message;
    ASSERT_TRUE(
        vlbackupapi::testing::installWithVcdectl(root_.path() + "/ctl.out", root_.path() + "/ctl.err", &message))
        << message;
  }

  vqwin::testing::TempRoot root_;
  vcde::testing::EngineProcess engine_{root_};
};

TEST_F(VlBackupEngineTest, AnUnansweredCommandIsAnInstallError) {
  install();
  EXPECT_EQ(onWorker(&VlBackupGetStatus), BACKUP_INSTALL_ERROR);
  EXPECT_EQ(onWorker(&VlBackupSetOn), BACKUP_INSTALL_ERROR);
  EXPECT_EQ(onWorker(&VlBackupSetOff), BACKUP_INSTALL_ERROR);
}

TEST_F(VlBackupEngineTest, AStoppedEngineIsAnInstallError) {
  install();
  ASSERT_EQ(onWorker(&VlBackupGetStatus), BACKUP_INSTALL_ERROR);
  ASSERT_EQ(engine_.stop(), 0);
  // The client library cannot reach the engine: 3019.
  EXPECT_EQ(onWorker(&VlBackupGetStatus), BACKUP_INSTALL_ERROR);
  EXPECT_EQ(onWorker(&VlBackupSetOn), BACKUP_INSTALL_ERROR);
}

// What the commands above map: the engine leaves an unanswered command as it was,
// and a stopped engine answers 3019.
TEST_F(VlBackupEngineTest, TheEngineLeavesTheCommandUntouchedAndAStoppedOneAnswers3019) {
  install();
  std::thread worker([&] {
    VcdeInterface binding;
    auto statusCommand = [&](uint8_t* data, uint32_t* dataLength) {
      vlbackupapi::testing::StatusCommandBuffers b;  // the data buffer: the caller's, kept between calls
      b.useStatusIdentity();
      return binding.call(42, b.position, data, dataLength, 2, b.key, &b.keyLength, 255, -1, b.client);
    };
    uint8_t data[2] = {'C', 0};
    uint32_t dataLength = 2;
    EXPECT_EQ(statusCommand(data, &dataLength), 0);
    EXPECT_EQ(data[0], 'C');
    EXPECT_EQ(data[1], 0);
    EXPECT_EQ(dataLength, 2u);
    ASSERT_EQ(engine_.stop(), 0);
    EXPECT_EQ(statusCommand(data, &dataLength), 3019);
  });
  worker.join();
}

// Without a usable installation key the library is opened by its bare name, which
// finds the client library beside the program here.
TEST_F(VlBackupEngineTest, MissingInstallationKey) { EXPECT_EQ(onWorker(&VlBackupGetStatus), BACKUP_INSTALL_ERROR); }

TEST_F(VlBackupEngineTest, OverLongInstallationPath) {
  ASSERT_TRUE(vlbackupapi::testing::writeInstallDir(u"C:\\" + std::u16string(400, u'k')));
  EXPECT_EQ(onWorker(&VlBackupGetStatus), BACKUP_INSTALL_ERROR);
}

}  // namespace
