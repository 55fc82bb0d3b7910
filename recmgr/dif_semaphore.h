// CDifSemaphore: the library's process mutex, which serialises the database-names
// exports within a process (the registry file and the management interface are shared
// state those calls change in several steps). One unnamed mutex, made at library start
// and closed at its end, while no other thread uses the library; in between, waits have
// no time limit and every holder releases before it answers.
//
// Thread-safe between start and end. A test hook counts the threads inside.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32/win_types.h"

class CDifSemaphore {
 public:
  static CDifSemaphore& Instance();

  // False when the mutex cannot be made.
  bool Create();
  void Close();
  void Wait();
  void Release();

  // The most threads that were inside at once since the last reset.
  int32_t PeakInsideForTesting(bool reset);

 private:
  HANDLE m_mutex = nullptr;
  std::atomic<int32_t> m_inside{0};
  std::atomic<int32_t> m_peak{0};
};

// Holds the process mutex for its scope.
class DifSemaphoreHold {
 public:
  DifSemaphoreHold() { CDifSemaphore::Instance().Wait(); }
  ~DifSemaphoreHold() { CDifSemaphore::Instance().Release(); }
  DifSemaphoreHold(const DifSemaphoreHold&) = delete;
  DifSemaphoreHold& operator=(const DifSemaphoreHold&) = delete;
};
