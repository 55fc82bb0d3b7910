/*
 * Lets a driver allocate an error packet, fill it and hand it in as an entry of the event log. The
 * allocation hides a head with the driver and the packet's size in front of the packet; the write
 * steps back to that head, copies out what the entry needs, frees the block and adds the entry. No
 * text is built then: Render looks the id up and fills in the strings on demand, so the message
 * table must live as long as entries that point to it are rendered.
 */
#include "platform/ksim/system/error_log.h"

#include <cstring>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/io/device_object.h"
#include "platform/ksim/pool.h"

namespace ksim {

namespace {

constexpr ULONG kErrorLogTag = 0x45676C45;  // "ElgE"

// What the kernel keeps in front of a packet it handed out.
struct alignas(16) PacketHead {
  // The struct's alignment rounds its size up to a multiple of 16, so a packet placed right behind
  // it is as well aligned as the block.
  PDRIVER_OBJECT driver;
  ULONG size;
};

const KSIM_MESSAGE* FindMessage(const KsimMessageTable* table, ULONG id) {
  if (!table) return nullptr;
  for (ULONG i = 0; i < table->Count; ++i) {
    if (table->Messages[i].Id == id) return &table->Messages[i];
  }
  return nullptr;
}

// The packet's strings, each ending at its terminator or at the packet's end.
std::vector<std::u16string> StringsOf(const IO_ERROR_LOG_PACKET* packet, ULONG size) {
  std::vector<std::u16string> strings;
  const auto* bytes = reinterpret_cast<const uint8_t*>(packet);
  size_t offset = packet->StringOffset;
  // Count and offset come from the driver, so the size bounds both loops. With size 48 and offset
  // 40, four units are read and a second string is not begun.
  for (USHORT i = 0; i < packet->NumberOfStrings && offset + 2 <= size; ++i) {
    std::u16string text;
    while (offset + 2 <= size) {
      char16_t unit;
      // Copied bytewise because the driver's offset may be odd.
      std::memcpy(&unit, bytes + offset, 2);
      offset += 2;
      if (unit == 0) break;
      text += unit;
    }
    strings.push_back(std::move(text));
  }
  return strings;
}

}  // namespace

std::u16string LoggedEvent::Render() const {
  const KSIM_MESSAGE* message = FindMessage(messages, id);
  if (!message || !message->Text) return {};
  std::u16string out;
  for (const char16_t* c = message->Text; *c; ++c) {
    // At the end of the text c[1] is the terminator, so looking ahead stays in bounds and a last
    // '%' is copied.
    if (*c != u'%' || c[1] < u'1' || c[1] > u'9') {
      out += *c;
      continue;
    }
    size_t number = static_cast<size_t>(*++c - u'0');
    // At most two digits count: "%123" is insert 12 followed by "3".
    if (c[1] >= u'0' && c[1] <= u'9') number = number * 10 + static_cast<size_t>(*++c - u'0');
    // Taking 1 first keeps number - 2 from wrapping. An insert without a string adds nothing.
    if (number == 1) {
      out += source;
    } else if (number - 2 < strings.size()) {
      out += strings[number - 2];
    }
  }
  return out;
}

void EventLog::Add(LoggedEvent event) {
  std::lock_guard guard(lock_);
  if (entries_.size() == kCapacity) entries_.pop_front();
  // Numbered under the lock, so serials rise along the deque.
  event.serial = written_++;
  entries_.push_back(std::move(event));
}

std::vector<LoggedEvent> EventLog::Snapshot() const {
  std::lock_guard guard(lock_);
  return {entries_.begin(), entries_.end()};
}

bool EventLog::InjectedFailure() {
  int left = failures_.load(std::memory_order_relaxed);
  while (left > 0) {
    // A failed exchange reloads `left`, so racing callers can't use up more failures than were
    // set.
    if (failures_.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

}  // namespace ksim

PVOID IoAllocateErrorLogEntry(PVOID io_object, UCHAR entry_size) {
  ksim::KernelContext& kernel = ksim::Kernel();
  if (!io_object || entry_size < sizeof(IO_ERROR_LOG_PACKET) || entry_size > ERROR_LOG_MAXIMUM_SIZE) return nullptr;
  // Comes after the argument check, so an invalid call doesn't use up an injected failure.
  if (kernel.events.InjectedFailure()) return nullptr;
  // Driver and device objects both begin with their type: 4 a driver, 3 a device.
  const CSHORT type = *static_cast<const CSHORT*>(io_object);
  PDRIVER_OBJECT driver = type == 3 ? static_cast<PDEVICE_OBJECT>(io_object)->DriverObject
                                    : static_cast<PDRIVER_OBJECT>(io_object);
  void* block = ExAllocatePoolWithTag(NonPagedPool, sizeof(ksim::PacketHead) + entry_size, ksim::kErrorLogTag);
  if (!block) return nullptr;
  auto* head = static_cast<ksim::PacketHead*>(block);
  head->driver = driver;
  head->size = entry_size;
  void* packet = head + 1;
  std::memset(packet, 0, entry_size);
  return packet;
}

void IoWriteErrorLogEntry(PVOID entry) {
  ksim::KernelContext& kernel = ksim::Kernel();
  if (!entry) return;
  auto* head = static_cast<ksim::PacketHead*>(entry) - 1;
  const auto* packet = static_cast<const IO_ERROR_LOG_PACKET*>(entry);
  const ksim::DriverRecord* record = ksim::RecordOf(head->driver);
  ksim::LoggedEvent event;
  event.time = kernel.clock.Now();
  event.source = record->service;
  event.id = static_cast<ULONG>(packet->ErrorCode);
  event.unique_value = packet->UniqueErrorValue;
  event.final_status = packet->FinalStatus;
  event.strings = ksim::StringsOf(packet, head->size);
  event.messages = record->messages;
  // The strings are copied by now; the packet must not be touched after this.
  ExFreePoolWithTag(head, ksim::kErrorLogTag);
  kernel.events.Add(std::move(event));
}
