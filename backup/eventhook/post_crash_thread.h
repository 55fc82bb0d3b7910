// CPostCrashThread: the roll-in after an engine that stopped in backup mode. It opens
// every file of the durable list in the handler's own name, waits while the engine
// reports the file's delta still rolling in, closes it, and then returns the state
// from post-crash recovery to off.
//
// The files that failed to open, whose extended status failed or that timed out stay
// in "dfl.txt", written afresh before the state returns to off, so that an ON that
// follows at once appends to the new list; a list that cannot be read is left as it
// stands. The state returns to off in every case.
//
// start runs one roll-in on a detached vq::exec::Thread, which holds its own
// reference to the runnable. stop asks the running roll-in to stop at its next wait
// (the files it opened are left to the engine, which is going away, and "dfl.txt"
// stays as it stands) and waits, bounded, for the thread to signal its end, so that
// the module's objects outlive it. Thread-safe; rollIn blocks on the engine, the disk
// and its waits, which hold no lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "backup/eventhook/file_list.h"
#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/sync/runnable.h"

// The pause between two looks at a file still rolling in; tests count the pauses.
using RollInSleeper = std::function<void(uint32_t milliseconds)>;
inline constexpr uint32_t kRollInPollMs = 1000;
// The waits for one file end when their count exceeds this: about 30 minutes.
inline constexpr int32_t kRollInWaitLimit = 1800;
// Replace the sleeper (a null one restores the real wait, which a stop cuts short)
// and the limit. Set them before a roll-in starts.
void setRollInSleeper(RollInSleeper sleeper);
void setRollInWaitLimit(int32_t limit);

class CPostCrashThread : public vq::Object, public vq::exec::IRunnable {
 public:
  CPostCrashThread();
  ~CPostCrashThread() override;

  // Starts a roll-in on a thread of its own and returns at once. The class library's
  // exceptions when the thread cannot be made.
  static void start();
  // Asks the roll-in that start began, if it still runs, to stop at its next wait and
  // waits up to `milliseconds` for its thread to end; true when none runs any more.
  static bool stop(uint32_t milliseconds);

  // IVQUnknown for both faces: the object's own map and count.
  HRESULT QueryInterface(const IID& iid, void** object) override { return vq::Object::QueryInterface(iid, object); }
  uint32_t AddRef() override { return InternalAddRef(); }
  uint32_t Release() override { return InternalRelease(); }

  // rollIn, then the thread's end is signalled; answers 0.
  int32_t run() override;
  // One whole roll-in; failures are logged, nothing raises.
  void rollIn();
  // This roll-in stops at its next wait (also one it is in).
  void requestStop();

 private:
  // Rolls in `files`, adding each file whose delta was rolled in to `done`; false
  // when a stop was noticed.
  bool rollInFiles(CFileList* files, CFileList* done);
  // One pause of the sleeper; true when a stop was asked for.
  bool pause(const RollInSleeper& sleeper);

  std::mutex m_lock;
  std::condition_variable m_stopChanged;
  bool m_stopRequested = false;  // guarded by m_lock
};
