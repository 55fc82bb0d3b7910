/*
 * Lets one thread at a time through a process-wide mutex and records how many were inside; Create
 * must succeed before the first Wait.
 */
#include "recmgr/dif_semaphore.h"

#include "platform/win32/handle_table.h"
#include "platform/win32/mutexes.h"
#include "platform/win32/waits.h"

CDifSemaphore& CDifSemaphore::Instance() {
  static CDifSemaphore semaphore;
  return semaphore;
}

bool CDifSemaphore::Create() {
  if (!m_mutex) m_mutex = CreateMutexW(nullptr, FALSE, nullptr);
  return m_mutex != nullptr;
}

void CDifSemaphore::Close() {
  if (m_mutex) CloseHandle(m_mutex);
  m_mutex = nullptr;
}

void CDifSemaphore::Wait() {
  WaitForSingleObject(m_mutex, INFINITE);
  int32_t inside = ++m_inside;
  int32_t peak = m_peak.load();
  // A failed exchange reloads peak, so the loop ends once another thread has stored an equal or
  // higher count.
  while (inside > peak && !m_peak.compare_exchange_weak(peak, inside)) {
  }
}

void CDifSemaphore::Release() {
  --m_inside;
  ReleaseMutex(m_mutex);
}

int32_t CDifSemaphore::PeakInsideForTesting(bool reset) { return reset ? m_peak.exchange(0) : m_peak.load(); }
