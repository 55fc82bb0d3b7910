/*
 * Builds a 32-byte record around a serial that no other live record of the process holds. The
 * constructor claims the serial's bit in a shared atomic bitmap, and the destructor clears it
 * after reading the serial back from the record's last two bytes. Those bytes must therefore stay
 * unchanged while the object lives.
 */
#include "recmgr/client_identifier.h"

#include <unistd.h>

#include <atomic>
#include <ctime>
#include <new>

namespace {

constexpr uint16_t kInterfaceCode = 0x0701;
constexpr uint16_t kInterfaceVersion = 0x0001;
constexpr uint32_t kFlagsInternal = 0x0000;
constexpr uint32_t kFlagsApplication = 0x0100;
constexpr size_t kSerialCount = 65536;

std::atomic<uint16_t> serialCounter{0};
// One bit per serial held by a live record.
std::atomic<uint64_t> liveSerials[kSerialCount / 64];

// Marks `serial` live; false when a live record holds it already.
bool claim(uint16_t serial) {
  uint64_t bit = uint64_t(1) << (serial % 64);
  // fetch_or returns the word as it was, so of two threads trying one serial only one sees the bit
  // clear. Serial 130 is bit 2 of word 2.
  return (liveSerials[serial / 64].fetch_or(bit, std::memory_order_acq_rel) & bit) == 0;
}

void release(uint16_t serial) {
  liveSerials[serial / 64].fetch_and(~(uint64_t(1) << (serial % 64)), std::memory_order_acq_rel);
}

uint16_t takeSerial() {
  for (size_t tries = 0; tries < kSerialCount; ++tries) {
    // The sum wraps at 65536: counter 65535 plus a time part of 3 gives 2.
    uint16_t serial = uint16_t(serialCounter.fetch_add(1, std::memory_order_relaxed) + uint16_t(std::time(nullptr)));
    if (claim(serial)) return serial;
  }
  throw std::bad_alloc();
}

void putWord(uint8_t* at, uint16_t value) {
  // Low byte first whatever the processor's order, so 0x0701 is stored as 01 07.
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}

}  // namespace

CClientIdentifier::CClientIdentifier(uint32_t sessionType) {
  uint16_t serial = takeSerial();
  uint32_t flags = (sessionType & kSessionTypeApplication) ? kFlagsApplication : kFlagsInternal;
  putWord(m_record, kInterfaceCode);
  putWord(m_record + 2, kInterfaceVersion);
  putWord(m_record + 4, uint16_t(flags));
  putWord(m_record + 6, uint16_t(flags >> 16));
  putWord(m_record + 26, uint16_t(::getpid()));
  m_record[28] = 'L';
  m_record[29] = 'V';
  putWord(m_record + 30, serial);
}

CClientIdentifier::~CClientIdentifier() { release(serial()); }

uint16_t CClientIdentifier::serial() const { return uint16_t(m_record[30] | (m_record[31] << 8)); }
