/*
 * Drives the window calls through the driver interface, on a machine whose RAM is small enough for
 * frames to be reused quickly. The fixture creates the windows of four processors up front, and a
 * test picks one by the processor it holds, so it must raise to DISPATCH_LEVEL before asking for a
 * window and stay there while it uses the address. The typed tests run in both remap and flat
 * mode; the last test needs remap mode, where leaving DISPATCH closes the window.
 */
#include "platform/ksim/memory/mapping_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/machine_test.h"

namespace {

using ksim::WindowMode;
using ksim::testing::MachineTest;

constexpr LONGLONG kMiB = 1024 * 1024;
constexpr int kWindowsPerProcessor = 32;

PHYSICAL_ADDRESS At(LONGLONG address) {
  PHYSICAL_ADDRESS value;
  value.QuadPart = address;
  return value;
}

// A machine in one window mode with a small RAM, and 32 windows on each processor.
template <WindowMode kMode>
class WindowTest : public MachineTest {
 protected:
  ksim::MachineProfile Profile() const override {
    ksim::MachineProfile profile = ksim::MachineProfile::Standard();
    profile.windows = kMode;
    // RAM starts at 1 MiB, so its frames are 256 to 511; the misuse test relies on frame 5 lying
    // below them.
    profile.ram = {{1 * kMiB, 1 * kMiB}};  // 256 frames: freed frames come back often
    return profile;
  }
  void SetUp() override {
    MachineTest::SetUp();
    for (ULONG p = 0; p < 4; ++p) {
      for (int i = 0; i < kWindowsPerProcessor; ++i) windows_[p].push_back(KsimWindowCreate(p));
    }
  }
  void TearDown() override {
    for (auto& set : windows_) {
      for (PKSIM_WINDOW window : set) KsimWindowDestroy(window);
    }
    MachineTest::TearDown();
  }

  // Window `slot` of the processor the caller holds at DISPATCH_LEVEL.
  PKSIM_WINDOW Window(int slot) { return windows_[KeGetCurrentProcessorNumber()][slot]; }

  static PMDL AllocatePages(size_t pages) {
    // The bounds of 0 to 8 MiB take in all of the RAM, so any free frame will do.
    return MmAllocatePagesForMdl(At(0), At(8 * kMiB), At(0), pages * PAGE_SIZE);
  }
  static void FreePages(PMDL mdl) {
    // This gives back the frames but not the MDL, which is a pool block of its own and is freed
    // second because it holds the frame list.
    MmFreePagesFromMdl(mdl);
    ExFreePool(mdl);
  }

  std::vector<PKSIM_WINDOW> windows_[4];
};

// Typed tests are parameterised by types, not values, so each mode is wrapped in a type whose
// `value` picks the fixture.
template <class Mode>
class WindowModeTest : public WindowTest<Mode::value> {};

struct Remap : std::integral_constant<WindowMode, WindowMode::kRemap> {};
struct Flat : std::integral_constant<WindowMode, WindowMode::kFlat> {};
using Modes = ::testing::Types<Remap, Flat>;

class ModeNames {
 public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, Remap> ? "Remap" : "Flat";
  }
};
TYPED_TEST_SUITE(WindowModeTest, Modes, ModeNames);

TYPED_TEST(WindowModeTest, BytesWrittenOnOneProcessorReadBackOnAnother) {
  PMDL mdl = this->AllocatePages(1);
  ASSERT_NE(mdl, nullptr);
  const PFN_NUMBER frame = MmGetMdlPfnArray(mdl)[0];
  std::atomic<int> stage{0};  // 1 written, 2 read
  ULONG writer_processor = 99;
  this->StartThread("writer", [&] {
    const KIRQL old_irql = KeRaiseIrqlToDpcLevel();
    writer_processor = KeGetCurrentProcessorNumber();
    auto* page = static_cast<char*>(KsimWindowRemap(this->Window(0), frame));
    // Eight bytes are the seven letters and the terminator, which the string comparison on the
    // other processor needs.
    std::memcpy(page + 100, "stamped", 8);
    stage = 1;
    while (stage != 2) std::this_thread::yield();  // keeps its processor meanwhile
    KeLowerIrql(old_irql);
  });
  while (stage != 1) std::this_thread::yield();
  // The writer still holds its processor at DISPATCH_LEVEL, so this raise must get a different
  // one, and Window(0) below is then a different window onto the same frame.
  const KIRQL old_irql = KeRaiseIrqlToDpcLevel();
  EXPECT_NE(KeGetCurrentProcessorNumber(), writer_processor);
  auto* page = static_cast<char*>(KsimWindowRemap(this->Window(0), frame));
  EXPECT_STREQ(page + 100, "stamped");
  KeLowerIrql(old_irql);
  // Releases the writer from its loop; joining before this store would wait forever.
  stage = 2;
  this->JoinThreads();
  this->FreePages(mdl);
}

TYPED_TEST(WindowModeTest, ThirtyTwoRemapsInOneSectionEachShowTheirFrame) {
  PMDL mdl = this->AllocatePages(kWindowsPerProcessor);
  ASSERT_EQ(MmGetMdlByteCount(mdl), kWindowsPerProcessor * PAGE_SIZE);
  const KIRQL old_irql = KeRaiseIrqlToDpcLevel();
  std::vector<uint64_t*> pages;
  for (int i = 0; i < kWindowsPerProcessor; ++i) {
    pages.push_back(static_cast<uint64_t*>(KsimWindowRemap(this->Window(i), MmGetMdlPfnArray(mdl)[i])));
    ASSERT_NE(pages.back(), nullptr);
    EXPECT_EQ(pages.back()[7], 0u);  // fresh pages read zero
    pages.back()[7] = 1000 + i;
  }
  // Reading back only after the last remap shows that no later window disturbed an earlier one:
  // window 3 must still hold 1003.
  for (int i = 0; i < kWindowsPerProcessor; ++i) EXPECT_EQ(pages[i][7], uint64_t(1000 + i)) << "window " << i;
  KeLowerIrql(old_irql);
  this->FreePages(mdl);
}

TYPED_TEST(WindowModeTest, MisusedWindowsAreRecordedAndAnswerNull) {
  PMDL mdl = this->AllocatePages(1);
  const PFN_NUMBER frame = MmGetMdlPfnArray(mdl)[0];
  EXPECT_EQ(KsimWindowRemap(this->windows_[0][0], frame), nullptr);  // below DISPATCH
  const KIRQL old_irql = KeRaiseIrqlToDpcLevel();
  const ULONG mine = KeGetCurrentProcessorNumber();
  EXPECT_EQ(KsimWindowRemap(this->windows_[(mine + 1) % 4][0], frame), nullptr);  // another's
  EXPECT_EQ(KsimWindowRemap(this->Window(0), 5), nullptr);                        // below RAM
  EXPECT_EQ(KsimWindowRemap(this->Window(0), 0x100000), nullptr);                 // above RAM
  // Multiplied by the page size, this number would wrap to the real frame's offset, so only the
  // range check can refuse it.
  EXPECT_EQ(KsimWindowRemap(this->Window(0), frame | KSIM_PSEUDO_FRAME), nullptr);
  KeLowerIrql(old_irql);
  EXPECT_EQ(KsimWindowCreate(4), nullptr);  // no fifth processor
  const auto violations = this->TakeViolations();
  // One record comes from the remap below DISPATCH, one from the other processor's window and
  // three from the bad frames; the refused creation answers null without recording anything.
  EXPECT_EQ(violations.size(), 5u) << ksim::testing::Reports(violations);
  for (const auto& violation : violations) EXPECT_EQ(violation.kind, ksim::ViolationKind::kMemory);
  this->FreePages(mdl);
}

// Four threads each allocate, map, stamp, remap, read and free pages at random; every
// read finds the stamp the thread's own model puts there (freed frames come back zero,
// often to another thread).
TYPED_TEST(WindowModeTest, SeededModelFindsEveryStamp) {
  constexpr int kSteps = 10'000;
  constexpr uint64_t kSeed = 20240611;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    this->StartThread("model", [&, t] {
      // Each thread has its own fixed seed, so its random draws repeat from run to run, though the
      // interleaving of the threads does not.
      std::mt19937_64 random(kSeed + t);
      std::vector<PMDL> held;
      std::map<PFN_NUMBER, uint64_t> model;  // frame: the stamp at its word 0
      // Needs a non-empty `held`; an empty one forces action 0, which then takes the allocation
      // branch and never gets here.
      auto pick = [&] {
        PMDL mdl = held[random() % held.size()];
        return MmGetMdlPfnArray(mdl)[random() % (MmGetMdlByteCount(mdl) / PAGE_SIZE)];
      };
      auto read = [&](int slot, PFN_NUMBER frame) {
        const auto* page = static_cast<const uint64_t*>(KsimWindowRemap(this->Window(slot), frame));
        if (!page || page[0] != model[frame]) ++mismatches;
      };
      for (int step = 0; step < kSteps; ++step) {
        const int action = held.empty() ? 0 : static_cast<int>(random() % 5);
        // Four threads with at most 8 MDLs of up to 4 pages hold no more than 128 of the 256
        // frames. A thread already holding 8 falls through to stamping.
        if (action == 0 && held.size() < 8) {
          if (PMDL mdl = this->AllocatePages(1 + random() % 4)) {
            held.push_back(mdl);
            for (size_t i = 0; i < MmGetMdlByteCount(mdl) / PAGE_SIZE; ++i) model[MmGetMdlPfnArray(mdl)[i]] = 0;
          }
        } else if (action == 1 || action == 0) {  // map and stamp
          const PFN_NUMBER frame = pick();
          // The thread number plus one fills the upper half and the step the lower, so a stamp is
          // never zero and no two are alike: thread 2 at step 5 writes 0x300000005.
          const uint64_t stamp = (uint64_t(t + 1) << 32) | uint64_t(step);
          const KIRQL old_irql = KeRaiseIrqlToDpcLevel();
          if (auto* page = static_cast<uint64_t*>(KsimWindowRemap(this->Window(random() % 8), frame))) {
            page[0] = stamp;
            model[frame] = stamp;
          } else {
            ++mismatches;
          }
          KeLowerIrql(old_irql);
        } else if (action == 2) {  // remap one window to two frames in one section
          const PFN_NUMBER first = pick(), second = pick();
          const KIRQL old_irql = KeRaiseIrqlToDpcLevel();
          const int slot = static_cast<int>(random() % 8);
          read(slot, first);
          // A stale mapping from the first remap would show the first frame's stamp here and count
          // as a mismatch, unless both picks hold the same value.
          read(slot, second);
          KeLowerIrql(old_irql);
        } else if (action == 3) {  // read
          const KIRQL old_irql = KeRaiseIrqlToDpcLevel();
          read(static_cast<int>(random() % 8), pick());
          KeLowerIrql(old_irql);
        } else {  // free
          const size_t index = random() % held.size();
          PMDL mdl = held[index];
          // The frame numbers are read from the MDL, so the model must forget them before the MDL
          // is freed.
          for (size_t i = 0; i < MmGetMdlByteCount(mdl) / PAGE_SIZE; ++i) model.erase(MmGetMdlPfnArray(mdl)[i]);
          this->FreePages(mdl);
          held.erase(held.begin() + static_cast<long>(index));
        }
      }
      for (PMDL mdl : held) this->FreePages(mdl);
    });
  }
  this->JoinThreads();
  EXPECT_EQ(mismatches.load(), 0) << "seed " << kSeed;
}

using CheckedWindowTest = WindowTest<WindowMode::kRemap>;

TEST_F(CheckedWindowTest, TouchingAWindowAfterLeavingDispatchFaults) {
  // This style starts the test program afresh for the dying child instead of only forking, which
  // suits a process that may have other threads. The child runs this test again up to the death
  // statement.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  PMDL mdl = AllocatePages(1);
  const KIRQL old_irql = KeRaiseIrqlToDpcLevel();
  // Volatile keeps the compiler from dropping the stores, whose only purpose is to touch the page.
  auto* page = static_cast<volatile char*>(KsimWindowRemap(Window(0), MmGetMdlPfnArray(mdl)[0]));
  page[0] = 1;
  KeLowerIrql(old_irql);
  // Lowering the level ran the leave hook, which made the page inaccessible. Only the child
  // process dies of the write, so the parent goes on to free the pages.
  EXPECT_DEATH(page[0] = 2, "");
  FreePages(mdl);
}

}  // namespace
