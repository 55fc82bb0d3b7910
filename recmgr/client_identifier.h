// CClientIdentifier: the 32-byte client identifier record that a session sends with
// every record-manager request of its files. The engine tells sessions apart by the
// record's identity bytes (process identifier, "LV", session serial), so no two live
// records of a process may share a serial.
//
// Layout: 0 the interface code 0x0701, 2 the interface version 0x0001, 4 the client
// flags (0x0100 for sessions whose session type has bit 0x4, else 0), 8 the in/out
// word, 12-25 zero, 26 the low 16 bits of the process identifier, 28 "LV", 30 the
// serial: a process-wide counter, taken and moved on for each record, plus the low 16
// bits of the calendar time in seconds. A serial that a live record of the process
// holds is skipped, so the counter wrapping after 65,536 records never repeats one.
//
// The object owns its serial and gives it back when it goes. Making and ending records
// is thread-safe (the counter and the set of live serials are atomics); one record is
// then used by its session's thread. Nothing blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recmgr/recmgr_allocated.h"

class CClientIdentifier : public RecmgrAllocated {
 public:
  static constexpr size_t kSize = 32;
  static constexpr uint32_t kSessionTypeApplication = 0x4;

  // Throws std::bad_alloc when every serial is held (65,536 live records).
  explicit CClientIdentifier(uint32_t sessionType);
  ~CClientIdentifier();
  CClientIdentifier(const CClientIdentifier&) = delete;
  CClientIdentifier& operator=(const CClientIdentifier&) = delete;

  uint8_t* record() { return m_record; }
  const uint8_t* record() const { return m_record; }
  uint16_t serial() const;

 private:
  uint8_t m_record[kSize] = {};
};
