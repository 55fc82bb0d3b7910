// The event log: packets drivers fill and write, rendered through their message tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/drivers/probe_support.h"
#include "platform/ksim/testing/machine_test.h"

namespace {

using ksim::testing::MachineTest;

constexpr ULONG kAllocationFailed = 0xC0070055;

// %1 is the source's name, so %2 is the first string of the packet and %3 the second.
const KSIM_MESSAGE kMessages[] = {
    {kAllocationFailed, u"%1: a memory allocation of %2 bytes for %3 failed.\r\n"},
};
// The 1 must match the number of messages above, as the lookup goes by this count.
const KsimMessageTable kTable = {1, kMessages};

void QuietUnload(PDRIVER_OBJECT) {}

// Loads one in-process driver with a message table of a single text, so that the tests can call
// the error log routines with a real driver object.
class ErrorLogTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ksim::DriverImage image;
    image.name = u"KeldCache";
    image.entry = [](PDRIVER_OBJECT driver, PUNICODE_STRING) {
      driver->DriverUnload = QuietUnload;
      return STATUS_SUCCESS;
    };
    // Logged entries keep this pointer, which is why the table is a global and not a local.
    image.messages = &kTable;
    driver_ = LoadDriver(image);
  }
  // Writes an entry as a driver fills it: `strings` one after another from offset 40.
  void Write(ULONG id, std::initializer_list<std::u16string_view> strings, UCHAR size) {
    auto* packet = static_cast<PIO_ERROR_LOG_PACKET>(IoAllocateErrorLogEntry(driver_, size));
    ASSERT_NE(packet, nullptr);
    packet->ErrorCode = static_cast<NTSTATUS>(id);
    packet->NumberOfStrings = static_cast<USHORT>(strings.size());
    packet->StringOffset = sizeof(IO_ERROR_LOG_PACKET);
    auto* at = reinterpret_cast<WCHAR*>(reinterpret_cast<UCHAR*>(packet) + packet->StringOffset);
    for (std::u16string_view text : strings) {
      // Nothing here checks the space, so `size` must cover the packet and each string with its
      // terminator.
      std::memcpy(at, text.data(), text.size() * 2);
      // The extra unit is left at zero from the allocation and ends the string. "32768" and
      // "Disks" take 6 units each, so they fill bytes 40 to 63 of the 152.
      at += text.size() + 1;
    }
    IoWriteErrorLogEntry(packet);
  }
  PDRIVER_OBJECT driver_ = nullptr;
};

TEST_F(ErrorLogTest, AnEntryRendersThroughItsDriversMessageTable) {
  Write(kAllocationFailed, {u"32768", u"Disks"}, 152);
  const std::vector<ksim::LoggedEvent> events = machine().Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].source, u"KeldCache");
  EXPECT_EQ(events[0].id, kAllocationFailed);
  EXPECT_EQ(events[0].Render(), u"KeldCache: a memory allocation of 32768 bytes for Disks failed.\r\n");
}

TEST_F(ErrorLogTest, AStringRunningToThePacketsEndStopsThere) {
  auto* packet = static_cast<PIO_ERROR_LOG_PACKET>(IoAllocateErrorLogEntry(driver_, 48));
  ASSERT_NE(packet, nullptr);
  packet->ErrorCode = static_cast<NTSTATUS>(kAllocationFailed);
  // Claims more strings than the packet can hold; reading must go by the size instead.
  packet->NumberOfStrings = 3;
  packet->StringOffset = 40;
  // These 8 bytes are the four units "1234" and reach the packet's end at 48. No second string
  // exists, so %3 renders as nothing and leaves two spaces in the text.
  std::memcpy(reinterpret_cast<UCHAR*>(packet) + 40, u"12345678", 8);  // no terminator
  IoWriteErrorLogEntry(packet);
  EXPECT_EQ(machine().Events().at(0).Render(), u"KeldCache: a memory allocation of 1234 bytes for  failed.\r\n");
}

TEST_F(ErrorLogTest, OversizedAndInjectedAllocationsAnswerNull) {
  EXPECT_EQ(IoAllocateErrorLogEntry(driver_, 241), nullptr);
  // Set to one: the next valid allocation fails and the one after it succeeds.
  machine().FailErrorLogEntries(1);
  EXPECT_EQ(IoAllocateErrorLogEntry(driver_, 64), nullptr);
  void* entry = IoAllocateErrorLogEntry(driver_, ERROR_LOG_MAXIMUM_SIZE);
  ASSERT_NE(entry, nullptr);
  const auto* bytes = static_cast<const UCHAR*>(entry);
  // A driver may leave fields unset, so the whole packet must start at zero, even at the largest
  // size.
  for (ULONG i = 0; i < ERROR_LOG_MAXIMUM_SIZE; ++i) ASSERT_EQ(bytes[i], 0) << i;
  // Writing is also what frees the packet.
  IoWriteErrorLogEntry(entry);
}

// A full log drops its oldest entry for each new one; what a test has taken stays taken.
TEST_F(ErrorLogTest, ATraceTakenFromAFullLogHoldsExactlyTheNewEntries) {
  // One short of the capacity, so the ten entries that follow push the log past it and old ones
  // drop out between the two takes.
  for (int i = 0; i < 9'999; ++i) ProbeTrace(driver_, ProbeText(u"old"));
  ASSERT_EQ(TakeTrace().size(), 9'999u);
  for (ULONG i = 0; i < 10; ++i) ProbeTrace(driver_, ProbeText(u"new ").Add(i));
  const std::vector<std::string> trace = TakeTrace();
  ASSERT_EQ(trace.size(), 10u);
  // Each line has text in front of the message, so only its last five characters are compared.
  EXPECT_EQ(trace.front().substr(trace.front().size() - 5), "new 0");
  EXPECT_EQ(trace.back().substr(trace.back().size() - 5), "new 9");
  EXPECT_TRUE(TakeTrace().empty());
}

TEST_F(ErrorLogTest, TheLogKeepsTheLastTenThousandEntries) {
  for (ULONG i = 0; i < 10'005; ++i) {
    // 40 bytes hold the bare packet, without room for strings.
    auto* packet = static_cast<PIO_ERROR_LOG_PACKET>(IoAllocateErrorLogEntry(driver_, 40));
    packet->UniqueErrorValue = i;
    IoWriteErrorLogEntry(packet);
  }
  const std::vector<ksim::LoggedEvent> events = machine().Events();
  ASSERT_EQ(events.size(), 10'000u);
  // 10,005 entries are 5 too many, so values 0 to 4 are gone and the rest run from 5 to 10,004.
  EXPECT_EQ(events.front().unique_value, 5u);
  EXPECT_EQ(events.back().unique_value, 10'004u);
}

}  // namespace
