/*
 * Checks that the system information calls repeat what the machine's profile and page counters
 * say. ProfileTest runs one body over two different profiles and compares each answer with the
 * parameter itself, while the MachineTest cases run on the fixture's default profile. Those pin
 * down exact page counts, refused lengths and classes, and the violation recorded for a query at
 * raised IRQL.
 */
#include "platform/ksim/system_info.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/machine_test.h"

namespace {

using ksim::MachineProfile;
using ksim::testing::MachineTest;

constexpr uint64_t kMiB = 1024 * 1024;

struct ProfileCase {
  const char* name;
  MachineProfile profile;
};

// Differs from the standard profile in version, product type, debug flag and memory layout, so an
// answer that ignored the profile would show. The two RAM ranges, 1 to 512 MiB and 4096 to 6144
// MiB, leave a hole and add up to 2559 MiB. Only bit 4 of the feature word is set, so bit 6, the
// PAE bit, is clear.
MachineProfile Server2003DebugWithoutPae() {
  MachineProfile profile = MachineProfile::Uniprocessor();
  profile.major_version = 5;
  profile.minor_version = 2;
  profile.build_number = 3790;
  profile.server = true;
  profile.debug_build = true;
  profile.cpuid1_edx = 1u << 4;
  profile.ram = {{1 * kMiB, 511 * kMiB}, {4096 * kMiB, 2048 * kMiB}};
  return profile;
}

// Overrides Profile() with the test parameter, so the body can compare answers with GetParam().
class ProfileTest : public MachineTest, public ::testing::WithParamInterface<ProfileCase> {
 protected:
  MachineProfile Profile() const override { return GetParam().profile; }
};

TEST_P(ProfileTest, SystemInformationFollowsTheProfile) {
  const MachineProfile& profile = GetParam().profile;
  RTL_OSVERSIONINFOEXW version{};
  // The size must be set before the call, since it selects the extended layout that carries
  // wProductType.
  version.dwOSVersionInfoSize = sizeof(version);
  ASSERT_EQ(RtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&version)), STATUS_SUCCESS);
  EXPECT_EQ(version.dwMajorVersion, profile.major_version);
  EXPECT_EQ(version.dwMinorVersion, profile.minor_version);
  EXPECT_EQ(version.dwBuildNumber, profile.build_number);
  EXPECT_EQ(version.wProductType, profile.server ? VER_NT_SERVER : VER_NT_WORKSTATION);
  EXPECT_EQ(KsimIsDebugBuild(), profile.debug_build ? TRUE : FALSE);

  // Starts with ones so that the zeros expected below must have been written by KsimCpuid.
  ULONG registers[4] = {1, 1, 1, 1};
  KsimCpuid(1, registers);
  EXPECT_EQ(registers[3], profile.cpuid1_edx);
  EXPECT_EQ(registers[0] | registers[1] | registers[2], 0u);
  // The array still holds leaf 1's feature bits here, so this also shows that another leaf clears
  // them.
  KsimCpuid(0, registers);
  EXPECT_EQ(registers[3], 0u);

  SYSTEM_BASIC_INFORMATION basic{};
  ULONG length = 0;
  ASSERT_EQ(ZwQuerySystemInformation(SystemBasicInformation, &basic, sizeof(basic), &length), STATUS_SUCCESS);
  EXPECT_EQ(length, sizeof(basic));
  EXPECT_EQ(basic.NumberOfPhysicalPages, profile.PhysicalPages());
  EXPECT_EQ(basic.NumberOfProcessors, static_cast<ULONG>(profile.processors));
  EXPECT_EQ(basic.PageSize, PAGE_SIZE);
  EXPECT_EQ(KeNumberProcessors, profile.processors);
}

// The lambda turns each case's name into the test's suffix; googletest wants such names unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Profiles, ProfileTest,
                         ::testing::Values(ProfileCase{"Standard", MachineProfile::Standard()},
                                           ProfileCase{"Server2003Debug", Server2003DebugWithoutPae()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MachineTest, StandardProfileHas3000MiBAnd1500MiBAvailable) {
  SYSTEM_BASIC_INFORMATION basic{};
  ASSERT_EQ(ZwQuerySystemInformation(SystemBasicInformation, &basic, sizeof(basic), nullptr), STATUS_SUCCESS);
  // With 4 KiB pages this is 768000 pages, and the 1500 MiB below are 384000.
  EXPECT_EQ(basic.NumberOfPhysicalPages, 3000 * kMiB / PAGE_SIZE);
  SYSTEM_PERFORMANCE_INFORMATION performance{};
  ASSERT_EQ(ZwQuerySystemInformation(SystemPerformanceInformation, &performance, sizeof(performance), nullptr),
            STATUS_SUCCESS);
  EXPECT_EQ(performance.AvailablePages, 1500 * kMiB / PAGE_SIZE);
}

TEST_F(MachineTest, PagesSetByATestAreWhatTheNextQueryAnswers) {
  machine().SetAvailablePages(1234);
  machine().SetCommittedPages(5678);
  SYSTEM_PERFORMANCE_INFORMATION performance{};
  ASSERT_EQ(ZwQuerySystemInformation(SystemPerformanceInformation, &performance, sizeof(performance), nullptr),
            STATUS_SUCCESS);
  EXPECT_EQ(performance.AvailablePages, 1234u);
  EXPECT_EQ(performance.CommittedPages, 5678u);
}

TEST_F(MachineTest, WrongLengthsAndClassesAreRefused) {
  SYSTEM_PERFORMANCE_INFORMATION performance{};
  ULONG length = 0;
  // One byte short is enough to be refused, yet the needed size still comes back in `length`.
  EXPECT_EQ(ZwQuerySystemInformation(SystemPerformanceInformation, &performance, sizeof(performance) - 1, &length),
            STATUS_INFO_LENGTH_MISMATCH);
  EXPECT_EQ(length, sizeof(performance));
  // The length is right for the buffer, so the class alone causes the refusal: 5 is neither of the
  // enum's values, 0 and 2.
  EXPECT_EQ(ZwQuerySystemInformation(static_cast<SYSTEM_INFORMATION_CLASS>(5), &performance, sizeof(performance),
                                     nullptr),
            STATUS_INVALID_INFO_CLASS);
  RTL_OSVERSIONINFOW version{};
  // 12 matches neither record size, so the call is refused before anything is written.
  version.dwOSVersionInfoSize = 12;
  EXPECT_EQ(RtlGetVersion(&version), STATUS_INVALID_PARAMETER);
  version.dwOSVersionInfoSize = sizeof(version);  // the short record: no product type to fill
  EXPECT_EQ(RtlGetVersion(&version), STATUS_SUCCESS);
  EXPECT_EQ(version.dwMajorVersion, 6u);
}

TEST_F(MachineTest, QueryAbovePassiveIsRecorded) {
  SYSTEM_BASIC_INFORMATION basic{};
  // The verifier only records the raised IRQL, so the query still succeeds; the count of 1 shows
  // that raising and lowering add no violation of their own.
  const KIRQL old_irql = KfRaiseIrql(APC_LEVEL);
  EXPECT_EQ(ZwQuerySystemInformation(SystemBasicInformation, &basic, sizeof(basic), nullptr), STATUS_SUCCESS);
  KeLowerIrql(old_irql);
  EXPECT_EQ(TakeViolations().size(), 1u);
}

}  // namespace
