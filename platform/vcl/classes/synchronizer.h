// TMultiReadExclusiveWriteSynchronizer: many readers or one writer.
//
// Re-entrant per thread: reads nest, writes nest, and a writer may read. A reader may
// promote: BeginWrite drops the thread's reads while it waits for the other readers
// to end, holds them back during the write, and gives them back at the outermost
// EndWrite. BeginWrite answers false when another writer got the lock between the
// call and this thread's turn (what the caller read may have changed), else true.
// Waiting writers keep new readers out; a thread that reads already may read again.
//
// A thread's nesting lives with the thread (its reads and writes of each synchroniser
// it uses); an End without its Begin is ignored. Uncontended reads take one atomic
// operation each way. Thread-safe; BeginRead and BeginWrite may block.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/vcl/classes/object.h"

namespace vcl {

class TMultiReadExclusiveWriteSynchronizer : public TObject {
 public:
  using inherited = TObject;
  struct Nesting;  // a thread's reads and writes of one synchroniser

  void BeginRead();
  void EndRead();
  bool BeginWrite();
  void EndWrite();

 private:
  Nesting& MyNesting();
  void TakeRead();
  void DropRead();

  // The count of threads holding reads (a writer's reads are not counted), and the
  // writer bit while a writer holds or waits for the lock.
  static constexpr uint32_t kWriterBit = 0x80000000u;
  std::atomic<uint32_t> state_{0};

  const uint64_t id_ = NextId();  // tells this synchroniser's nesting records apart
  std::mutex mutex_;
  std::condition_variable changed_;
  bool writing_ = false;        // guarded by mutex_
  uint32_t waiting_writers_ = 0;  // guarded by mutex_
  uint64_t write_count_ = 0;    // writes granted so far; guarded by mutex_

  static uint64_t NextId();
};

}  // namespace vcl
