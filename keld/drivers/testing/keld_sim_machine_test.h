// keld::testing::KeldSimMachineTest: the simulated machine (SimDisk E:, SimFs) with the
// I/O-acceleration drivers installed as a system has them and booted with it, as
// in-process images (white-box: their globals are this process's) or as their .sys
// files. The KELD key holds the test cache profile and the test's KeldValues().
#pragma once

#include <string>
#include <vector>

#include "keld/drivers/testing/keld_machine_test.h"
#include "keld/drivers/testing/keld_rig.h"
#include "platform/ksim/testing/sim_machine_test.h"

namespace keld::testing {

class KeldSimMachineTest : public ksim::testing::SimMachineTest {
 protected:
  static constexpr std::u16string_view kKeldKey = kKeldKeyBelowMachine;

  virtual KeldRig Keld() const { return {}; }
  virtual std::vector<KeldValue> KeldValues() const { return {}; }
  ksim::testing::SimRig Rig() const override;
  void BeforeBoot() override;

  // Through the in-process cache's database: whether the name was taken.
  bool AddTracked(std::u16string name, ULONG policy);
  void WarmChunkPool(ULONG chunks) { WarmCacheChunkPool(machine(), chunks); }
  std::vector<ksim::LoggedEvent> TakeEvents() { return TakeCacheEvents(machine(), &events_taken_); }
  std::vector<std::u16string> RenderedEvents() { return RenderEvents(TakeEvents()); }
  std::optional<ULONG> ReadKeld(std::u16string_view name) { return ReadKeldDword(name); }
  // Unloads the booted cache (its stop sequence runs).
  void UnloadCache();

 private:
  uint64_t events_taken_ = 0;
};

}  // namespace keld::testing
