// The three drivers under load: opens and closes of shared and distinct files on eight
// threads while tracked names come and go and the cache holds and releases the disk
// traffic, then a cut-off while transfers run. No count may be lost and no record stay.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "keld/drivers/cache/counters.h"
#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/filter_connection.h"
#include "keld/drivers/cache/testing/cache_probe.h"
#include "keld/drivers/cache/tracked_database.h"
#include "keld/drivers/fsfilter/kfs_driver.h"
#include "keld/drivers/testing/keld_sim_machine_test.h"
#include "platform/ksim/io/user_path.h"

namespace keld::testing {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 20;

class FiltersThreadsTest : public KeldSimMachineTest {
 protected:
  // Each thread opens the shared file and its own, writes, reads and closes both.
  void Work(ksim::UserSession& user, int thread, std::atomic<int>& failures) {
    const std::u16string own = u"E:\\t" + std::u16string(1, char16_t(u'0' + thread)) + u".dat";
    std::vector<uint8_t> data(4096, static_cast<uint8_t>(thread));
    for (int round = 0; round < kRounds; ++round) {
      HANDLE shared = nullptr;
      HANDLE mine = nullptr;
      if (user.OpenFile(u"E:\\shared.dat", CreateOptions(FILE_OPEN_IF, 0), &shared) != STATUS_SUCCESS ||
          user.OpenFile(own, CreateOptions(FILE_OPEN_IF, 0), &mine) != STATUS_SUCCESS) {
        ++failures;
        return;
      }
      if (user.Write(mine, 0, data).Status != STATUS_SUCCESS) ++failures;
      std::vector<uint8_t> back(4096);
      if (user.Read(mine, 0, back).Status != STATUS_SUCCESS || back != data) ++failures;
      user.Close(mine);
      user.Close(shared);
    }
  }
};

TEST_F(FiltersThreadsTest, OpensClosesNamesAndHoldsOnEightThreadsLoseNoCount) {
  std::vector<ksim::UserSession*> users;
  for (int i = 0; i < kThreads; ++i) users.push_back(&User(1000 + i, false));
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  for (int i = 0; i < kThreads; ++i) {
    StartThread("worker", [&, i] { Work(*users[i], i, failures); });
  }
  StartThread("names", [&] {
    for (int round = 0; !done.load() && round < 200; ++round) {
      AddTracked(u"E:\\shared.dat", round % 2 ? 242 : 241);
      AddTracked(u"E:\\", 0x11);
      UNICODE_STRING name;
      RtlInitUnicodeString(&name, u"E:\\");
      KcRemoveTrackedName(&name);
    }
  });
  StartThread("holds", [&] {
    for (int round = 0; !done.load() && round < 20; ++round) KcResumeCaching(KcPauseCaching());
  });
  StartThread("watch", [&] {
    // Ends the helpers once the workers are through.
    while (KcRead(KcStatistics.ClosesOfRecorded) + KcRead(KcStatistics.ClosesOfUnrecorded) <
           ULONG(2 * kThreads * kRounds)) {
      LARGE_INTEGER wait;
      wait.QuadPart = -10000;
      KeDelayExecutionThread(KernelMode, FALSE, &wait);
    }
    done = true;
  });
  JoinThreads();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(StatisticsWord(408), 0u) << "a record outlived its last close";
  EXPECT_EQ(StatisticsWord(204), 0u);
  EXPECT_EQ(StatisticsWord(400), ULONG(2 * kThreads * kRounds));
}

// The filter device of E:'s volume.
KeldVolumeExtension* VolumeExtension() {
  for (PDEVICE_OBJECT device = KfsDriver.DriverObject->DeviceObject; device; device = device->NextDevice) {
    KeldVolumeExtension* extension = KfsExtensionOf(device);
    if (extension && extension->RealDevice) return extension;
  }
  return nullptr;
}

// The volume's DOS name is learned by the first opens: opens released together on eight
// threads all learn it at once, and exactly one copy is kept, whole (the tear-down finds
// no leaked buffer), and every open is reported under it. Each round forgets the name.
TEST_F(FiltersThreadsTest, FirstOpensOnEightThreadsPublishTheVolumeNameOnce) {
  constexpr int kNameRounds = 10;
  std::vector<ksim::UserSession*> users;
  for (int i = 0; i < kThreads; ++i) users.push_back(&User(3000 + i, false));
  KeldVolumeExtension* volume = VolumeExtension();
  ASSERT_NE(volume, nullptr);
  std::atomic<int> failures{0};
  for (int round = 0; round < kNameRounds; ++round) {
    KfsForgetVolumeName(volume);
    std::atomic<int> waiting{kThreads};
    for (int i = 0; i < kThreads; ++i) {
      StartThread("opener", [&, i] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0) {
        }
        const std::u16string path = u"E:\\first" + std::u16string(1, char16_t(u'0' + i)) + u".dat";
        HANDLE handle = nullptr;
        if (users[i]->OpenFile(path, CreateOptions(FILE_OPEN_IF, 0), &handle) != STATUS_SUCCESS) {
          ++failures;
          return;
        }
        users[i]->Close(handle);
      });
    }
    JoinThreads();
    PUNICODE_STRING name = KfsVolumeName(volume);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name->Buffer, name->Length / sizeof(WCHAR)), u"E:");
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(StatisticsWord(400), ULONG(kNameRounds * kThreads)) << "every open named under the volume's name";
}

TEST_F(FiltersThreadsTest, ACutOffUnderLoadLeavesEveryTransferDone) {
  std::vector<ksim::UserSession*> users;
  for (int i = 0; i < kThreads; ++i) users.push_back(&User(2000 + i, false));
  std::atomic<int> failures{0};
  for (int i = 0; i < kThreads; ++i) {
    StartThread("worker", [&, i] { Work(*users[i], i, failures); });
  }
  StartThread("cut-off", [&] { EXPECT_EQ(machine().UnloadDriver(Driver().DriverObject), STATUS_SUCCESS); });
  JoinThreads();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(Driver().DiskFilterEntry, nullptr);
  EXPECT_EQ(Driver().FsFilterEntry, nullptr);
}

}  // namespace
}  // namespace keld::testing
