// keld::testing::KeldMachineTest: a machine with the KELD key, on which tests load the
// cache driver as an in-process image (white-box: its globals are this process's) or
// as KeldCache.sys (black-box: a fresh image per load).
//
// A cache still loaded at the end of a test is unloaded before the machine's checks
// (violations, pool left). SetTestProfile writes a small cache's settings: 16 MB of
// 256 KiB chunks (4096 pages, 64 chunks, 1024 hash entries), which start with only the
// start event on the standard machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keld/drivers/testing/keld_rig.h"
#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/machine_test.h"

namespace keld::testing {

// The cache's events of `machine` written since *taken, which moves past them.
std::vector<ksim::LoggedEvent> TakeCacheEvents(ksim::Machine& machine, uint64_t* taken);
std::vector<std::u16string> RenderEvents(const std::vector<ksim::LoggedEvent>& events);
// Signals the loaded cache's resize worker and runs the clock until its pool holds at
// least `chunks` chunks (each pass adds at most one).
void WarmCacheChunkPool(ksim::Machine& machine, ULONG chunks);
// A REG_DWORD of the KELD key; nothing when absent or not a DWORD.
std::optional<ULONG> ReadKeldDword(std::u16string_view name);

class KeldMachineTest : public ksim::testing::MachineTest {
 protected:
  // Below HKLM.
  static constexpr std::u16string_view kKeldKey = kKeldKeyBelowMachine;

  void SetUp() override;
  void TearDown() override;

  void SetKeld(std::u16string_view name, ULONG value);
  void SetKeldValue(std::u16string_view name, ULONG type, const void* data, size_t size);
  // A REG_DWORD of the KELD key; nothing when absent or not a DWORD.
  std::optional<ULONG> ReadKeld(std::u16string_view name);
  void SetTestProfile();

  // Loads the cache: its status; the driver is kept for UnloadCache.
  NTSTATUS LoadCache();
  NTSTATUS LoadCacheSys();
  void UnloadCache();
  PDRIVER_OBJECT cache_driver() const { return cache_; }

  // The cache's events since the last TakeEvents, and their rendered texts.
  std::vector<ksim::LoggedEvent> TakeEvents();
  static std::vector<std::u16string> Rendered(const std::vector<ksim::LoggedEvent>& events);
  std::vector<std::u16string> RenderedEvents() { return Rendered(TakeEvents()); }

  // From now until the test ends, what the test's thread allocates counts as the
  // cache's, as the driver's own calls would.
  void AllocateAsCache() { owner_.emplace("KeldCache"); }

  // Signals the loaded cache's resize worker and runs the clock until its pool holds at
  // least `chunks` chunks (each pass adds at most one).
  void WarmChunkPool(ULONG chunks);
  // Disables the resize worker, then retires and frees every chunk (all blocks must be
  // free): the fast map holds no chunk of the pool's.
  void DrainChunkPool();

  // Whether the name ("\Device\X" or "\DosDevices\X") opens.
  static bool NameExists(std::u16string_view name);

 private:
  NTSTATUS Load(const ksim::DriverImage& image);

  std::optional<ksim::PoolOwnerScope> owner_;
  PDRIVER_OBJECT cache_ = nullptr;
  uint64_t events_taken_ = 0;  // the serial of the first event not yet taken
};

// An event as tests compare it: id and strings.
struct EventRecord {
  ULONG id;
  std::vector<std::u16string> strings;
  bool operator==(const EventRecord&) const = default;
};
std::vector<EventRecord> Records(const std::vector<ksim::LoggedEvent>& events);
std::ostream& operator<<(std::ostream& out, const EventRecord& record);

}  // namespace keld::testing
