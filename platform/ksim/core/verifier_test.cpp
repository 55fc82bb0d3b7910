/*
 * Checks the two profile options that change what misuse leads to: ending the process at once, or
 * going unrecorded.
 */
#include "platform/ksim/core/verifier.h"

#include <gtest/gtest.h>

#include "platform/ksim/core/machine.h"
#include "platform/ksim/kernel.h"

namespace {

TEST(VerifierTest, AbortOptionEndsTheProcessAtTheFirstViolationWithItsReport) {
  // The machine may run threads of its own, such as the clock's watchdog, so the death test starts
  // the binary afresh instead of only forking.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ksim::MachineProfile profile = ksim::MachineProfile::Standard();
  profile.abort_on_violation = true;
  EXPECT_DEATH(
      {
        ksim::Machine machine(profile);
        KeLowerIrql(APC_LEVEL);
      },
      "ksim violation: thread 1 \"host [0-9]+\": KeLowerIrql from 0 to 1");
}

TEST(VerifierTest, ChecksOffLetMisuseGoUnrecorded) {
  ksim::MachineProfile profile = ksim::MachineProfile::Standard();
  profile.verifier = false;
  ksim::Machine machine(profile);
  KeLowerIrql(APC_LEVEL);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);  // still refused
  EXPECT_TRUE(machine.Violations().empty());
}

}  // namespace
