// The synchronisation classes over the core: which thread may take what, what the try
// operations answer, failures as exceptions, and the default instances made by name.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <typeinfo>
#include <vector>

#include "classlib/class.h"
#include "classlib/class_registry.h"
#include "classlib/reference.h"
#include "classlib/result_exception.h"
#include "classlib/sync/event.h"
#include "classlib/sync/fake_mutex.h"
#include "classlib/sync/gate.h"
#include "classlib/sync/mutex.h"
#include "classlib/sync/reader_writer_lock.h"
#include "classlib/sync/scoped_lock.h"
#include "classlib/sync/semaphore.h"
#include "classlib/testing/library_environment.h"
#include "classlib/util/mt_byte_buffer.h"
#include "classlib/util/mt_char_buffer.h"
#include "core/testing/worker_thread.h"
#include "core/vq_sync.h"

namespace vq::sync {
namespace {

using core::testing::finishes;
using core::testing::still_blocked;
using core::testing::WorkerThread;

// Initialised before main, so the environment is registered before the tests run; GoogleTest takes
// ownership of it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// The code of the vq::ResultException that `call` throws; 0 when it throws none.
template <class Call>
HRESULT resultThrownBy(Call call) {
  // Only ResultException is turned into a code; an exception of another type leaves the helper and
  // fails the test.
  try {
    call();
  } catch (const ResultException& e) {
    return e.getResult();
  }
  return 0;
}

TEST(MutexTest, RecursiveForTheHolderAndRefusedToOthersWithoutRaising) {
  Reference<Mutex> mutex(new Mutex("MutexTest"));
  WorkerThread other;
  mutex->acquire();
  EXPECT_TRUE(mutex->tryAcquire());
  // Asked from the other thread, because a try here would succeed by recursion and prove nothing.
  EXPECT_FALSE(other.run([&] { return mutex->tryAcquire(); }));
  mutex->release();
  EXPECT_FALSE(other.run([&] { return mutex->tryAcquire(); })) << "two acquisitions need two releases";
  mutex->release();
  EXPECT_TRUE(other.run([&] {
    // Released on the thread that took it, since a release from another thread throws.
    bool taken = mutex->tryAcquire();
    if (taken) mutex->release();
    return taken;
  }));
}

TEST(MutexTest, ReleaseByAThreadThatDoesNotHoldItThrowsTheCoreCode) {
  Reference<Mutex> mutex(new Mutex());
  mutex->acquire();
  WorkerThread other;
  // The exception is caught inside the worker's call, so only its code comes back to the test
  // thread.
  EXPECT_EQ(other.run([&] { return resultThrownBy([&] { mutex->release(); }); }), E_FAIL);
  // Nothing changed: the holder still holds it once.
  EXPECT_FALSE(other.run([&] { return mutex->tryAcquire(); }));
  mutex->release();
}

TEST(MutexTest, AcquireWaitsForTheHolder) {
  Reference<Mutex> mutex(new Mutex());
  WorkerThread other;
  mutex->acquire();
  // post hands back a future at once, where run waits for the answer; a blocking acquire through
  // run would stop the test before it could release.
  auto taken = other.post([&] {
    mutex->acquire();
    mutex->release();
  });
  EXPECT_TRUE(still_blocked(taken));
  mutex->release();
  EXPECT_TRUE(finishes(taken));
}

TEST(FakeMutexTest, LocksNothing) {
  Reference<FakeMutex> fake(new FakeMutex());
  WorkerThread other;
  // With a real mutex this hold would make the tryAcquire below answer false.
  other.run([&] { fake->acquire(); });
  EXPECT_TRUE(fake->tryAcquire());
  fake->acquire();  // does not wait for the other "holder"
  fake->release();
  other.run([&] { fake->release(); });
}

TEST(ScopedLockTest, ReleasesWhenTheScopeUnwinds) {
  Reference<Mutex> mutex(new Mutex());
  WorkerThread other;
  try {
    // The guard lives in the try block, so unwinding destroys it before the handler is entered.
    ScopedLock hold(mutex.get());
    EXPECT_FALSE(other.run([&] { return mutex->tryAcquire(); }));
    throw ResultException(E_ACCESSDENIED);
  } catch (const ResultException&) {
  }
  // Another thread has to ask: the mutex is recursive, so this thread could take it even if the
  // guard had left it held.
  EXPECT_TRUE(other.run([&] {
    bool taken = mutex->tryAcquire();
    if (taken) mutex->release();
    return taken;
  }));
}

TEST(ScopedLockTest, TakesTheWriterSideOfAReaderWriterLock) {
  Reference<ReaderWriterLock> lock(new ReaderWriterLock());
  WorkerThread other;
  {
    ScopedLock hold(lock.get());
    // A refused read shows that the guard holds the writer side; under a mere read hold, a second
    // reader would get in.
    EXPECT_FALSE(other.run([&] { return lock->tryAcquireRead(); }));
  }
  EXPECT_TRUE(other.run([&] {
    bool taken = lock->tryAcquireRead();
    if (taken) lock->releaseRead();
    return taken;
  }));
}

TEST(ScopedLockTest, NullLockThrowsEPointer) {
  EXPECT_EQ(resultThrownBy([] { ScopedLock hold(nullptr); }), E_POINTER);
}

// Reader/writer lock cases between several threads.
class ReaderWriterLockTest : public ::testing::Test {
 protected:
  // Whether a thread that holds nothing could take the side now (and gives it back).
  bool readerCouldEnter() {
    // The probe has a thread of its own because holds belong to threads: asked from a thread that
    // already reads or writes, the lock could answer differently. What it takes it gives back at
    // once, so one probe does not affect the next.
    return m_probe.run([&] {
      bool taken = m_lock->tryAcquireRead();
      if (taken) m_lock->releaseRead();
      return taken;
    });
  }
  bool writerCouldEnter() {
    return m_probe.run([&] {
      bool taken = m_lock->tryAcquire();
      if (taken) m_lock->release();
      return taken;
    });
  }

  // Declared before m_probe and therefore destroyed after it.
  Reference<ReaderWriterLock> m_lock{new ReaderWriterLock("ReaderWriterLockTest")};
  WorkerThread m_probe;
};

TEST_F(ReaderWriterLockTest, ReadersShareAndKeepTheWriterOut) {
  WorkerThread first, second;
  first.run([&] { m_lock->acquireRead(); });
  second.run([&] { m_lock->acquireRead(); });
  EXPECT_TRUE(readerCouldEnter());
  EXPECT_FALSE(writerCouldEnter());
  first.run([&] { m_lock->releaseRead(); });
  // One of the two reads is gone, and the remaining one is enough to refuse a writer.
  EXPECT_FALSE(writerCouldEnter());
  second.run([&] { m_lock->releaseRead(); });
  EXPECT_TRUE(writerCouldEnter());
}

TEST_F(ReaderWriterLockTest, AWriterKeepsEveryoneElseOut) {
  WorkerThread writer;
  writer.run([&] { m_lock->acquire(); });
  EXPECT_FALSE(readerCouldEnter());
  // The probe is not the writing thread, so this is a second writer being refused, not a recursive
  // acquisition.
  EXPECT_FALSE(writerCouldEnter());
  writer.run([&] { m_lock->release(); });
  EXPECT_TRUE(readerCouldEnter());
  EXPECT_TRUE(writerCouldEnter());
}

TEST_F(ReaderWriterLockTest, AWaitingWriterLetsOnlyReadersThatAlreadyReadIn) {
  WorkerThread reader, writer, newcomer;
  reader.run([&] { m_lock->acquireRead(); });
  // Posted, as this acquire cannot finish while the reader holds its read.
  auto written = writer.post([&] {
    m_lock->acquire();
    m_lock->release();
  });
  // The steps below mean something only while the writer is really waiting, so the test stops here
  // otherwise.
  ASSERT_TRUE(still_blocked(written));
  // The present reader reads again at once; a new one waits behind the writer.
  reader.run([&] { m_lock->acquireRead(); });
  auto read = newcomer.post([&] {
    m_lock->acquireRead();
    m_lock->releaseRead();
  });
  EXPECT_TRUE(still_blocked(read));
  // Two reads need two releases, both on the thread that took them. The first leaves one read,
  // which still keeps the writer out; after the second the writer and then the newcomer can
  // finish.
  reader.run([&] {
    m_lock->releaseRead();
    m_lock->releaseRead();
  });
  EXPECT_TRUE(finishes(written));
  EXPECT_TRUE(finishes(read));
}

TEST_F(ReaderWriterLockTest, TheOnlyReaderBecomesTheWriterAndKeepsItsRead) {
  // Here the test thread itself is the reader, so the next call asks for the writer side on top of
  // its own read.
  m_lock->acquireRead();
  EXPECT_TRUE(m_lock->tryAcquire());
  EXPECT_FALSE(readerCouldEnter());
  // Ends only the write hold; the read taken before it stays, which lets other readers in but no
  // writer.
  m_lock->release();
  EXPECT_TRUE(readerCouldEnter());
  EXPECT_FALSE(writerCouldEnter()) << "the read is still held";
  m_lock->releaseRead();
  EXPECT_TRUE(writerCouldEnter());
}

TEST_F(ReaderWriterLockTest, ReleasingAHoldNotHeldThrowsAndChangesNothing) {
  // Nobody holds the lock yet, so both kinds of release are refused.
  EXPECT_EQ(resultThrownBy([&] { m_lock->releaseRead(); }), E_FAIL);
  EXPECT_EQ(resultThrownBy([&] { m_lock->release(); }), E_FAIL);
  WorkerThread writer;
  writer.run([&] { m_lock->acquire(); });
  // Another thread cannot end the writer's hold, nor take a read from it.
  EXPECT_EQ(resultThrownBy([&] { m_lock->release(); }), E_FAIL);
  EXPECT_EQ(resultThrownBy([&] { m_lock->releaseRead(); }), E_FAIL);
  // Had one of the refused releases ended the writer's hold, the probe would now get in.
  EXPECT_FALSE(writerCouldEnter());
  writer.run([&] { m_lock->release(); });
  EXPECT_TRUE(writerCouldEnter());
}

TEST_F(ReaderWriterLockTest, WritersAreExclusiveUnderLoad) {
  // Plain ints: a reader that overlapped a writer, or two writers that overlapped,
  // show as a data race under ThreadSanitizer and as torn pairs here.
  int first = 0;
  int second = 0;
  constexpr int kThreads = 4;
  constexpr int kRounds = 500;
  // Atomic, unlike the two counters, because readers share the lock and may count at the same
  // moment.
  std::atomic<int> torn{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it; the rest is captured by reference and
    // outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Each thread writes in one round of four, shifted by its number: thread 0 at i = 0, 4, 8
        // and thread 1 at i = 3, 7, 11. As 500 is a multiple of 4, that makes 125 writes for each
        // thread.
        if ((i + t) % 4 == 0) {
          ScopedLock hold(m_lock.get());
          // Both counters rise under one hold, so a reader that finds them different has seen half
          // a write.
          ++first;
          ++second;
        } else {
          m_lock->acquireRead();
          if (first != second) ++torn;
          m_lock->releaseRead();
        }
      }
    });
  }
  // The plain ints may be read without the lock only after every thread has been joined.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(torn.load(), 0);
  // 4 * 500 / 4 = 500 writes; an increment lost between overlapping writers would leave the sum
  // short.
  EXPECT_EQ(first, kThreads * kRounds / 4);
  EXPECT_EQ(second, first);
}

TEST(EventTest, TryWaitAlwaysAnswersFalseAndTakesNoSignal) {
  Reference<Event> event(new Event());
  EXPECT_FALSE(event->tryWait());
  event->signal();
  // A signal that was kept for later would make this answer true.
  EXPECT_FALSE(event->tryWait());
  // A waiter that is already waiting is not passed by tryWait, only by a signal.
  WorkerThread waiter;
  // Tells the pulsing loop below when to stop, since a single signal may come before the waiter
  // waits.
  std::atomic<bool> passed{false};
  auto waited = waiter.post([&] {
    event->wait();
    passed = true;
  });
  EXPECT_FALSE(event->tryWait());
  EXPECT_TRUE(still_blocked(waited));
  // A pulse passes only threads waiting at that moment: pulse until the waiter is out.
  while (!passed) event->signal();
  EXPECT_TRUE(finishes(waited));
}

TEST(EventTest, ASignalWithNobodyWaitingIsLost) {
  Reference<Event> event(new Event("EventTest"));
  event->signal();
  EXPECT_FALSE(event->timedWait(0));
  // The first call does not wait at all, this one waits its time out; neither finds the earlier
  // signal.
  EXPECT_FALSE(event->timedWait(20));
}

TEST(EventTest, ATimedWaitPassesOnASignal) {
  Reference<Event> event(new Event());
  WorkerThread waiter;
  std::atomic<bool> passed{false};
  auto waited = waiter.post([&] {
    // A signal that falls between two of these short waits is lost, so the waiter tries again
    // while the test thread keeps pulsing. passed is set only after a wait has answered true,
    // which ends both loops.
    while (!event->timedWait(10)) {
    }
    passed = true;
  });
  while (!passed) event->signal();
  EXPECT_TRUE(finishes(waited));
}

TEST(GateTest, ClosedUntilOpenedThenOpenForEveryWaiterUntilClosed) {
  Reference<Gate> gate(new Gate("GateTest"));
  EXPECT_FALSE(gate->tryWait());
  EXPECT_FALSE(gate->timedWait(0));
  std::vector<std::unique_ptr<WorkerThread>> waiters;
  std::vector<std::future<void>> waited;
  for (int i = 0; i < 3; ++i) {
    waiters.push_back(std::make_unique<WorkerThread>());
    waited.push_back(waiters.back()->post([&] { gate->wait(); }));
  }
  // All three must be waiting before the gate opens, so that the single open below is seen to pass
  // every one of them.
  for (auto& one : waited) EXPECT_TRUE(still_blocked(one));
  gate->open();
  for (auto& one : waited) EXPECT_TRUE(finishes(one));
  // It stays open for later waiters and for tests.
  EXPECT_TRUE(gate->tryWait());
  EXPECT_TRUE(gate->tryWait());
  EXPECT_TRUE(gate->timedWait(0));
  // Even a wait without a limit returns at once on an open gate.
  EXPECT_TRUE(waiters[0]->run([&] { return gate->timedWait(-1); }));
  gate->close();
  EXPECT_FALSE(gate->tryWait());
  EXPECT_FALSE(gate->timedWait(10));
}

TEST(GateTest, ATimedWaiterPassesWhenAnotherThreadOpens) {
  Reference<Gate> gate(new Gate());
  WorkerThread waiter;
  auto answered = waiter.post([&] { return gate->timedWait(-1); });  // -1: no limit
  EXPECT_TRUE(still_blocked(answered));
  gate->open();
  // get would block for as long as the waiter does, so the test stops here if it has not finished.
  ASSERT_TRUE(finishes(answered));
  EXPECT_TRUE(answered.get());
}

TEST(SemaphoreTest, CountsUnits) {
  // Two units allow two takes, 2 to 1 to 0, and the third try is refused.
  Reference<Semaphore> semaphore(new Semaphore(2));
  EXPECT_TRUE(semaphore->tryWait());
  EXPECT_TRUE(semaphore->tryWait());
  EXPECT_FALSE(semaphore->tryWait());
  WorkerThread waiter;
  auto taken = waiter.post([&] { semaphore->wait(); });
  EXPECT_TRUE(still_blocked(taken));
  semaphore->post();
  EXPECT_TRUE(finishes(taken));
  // The waiter took the posted unit, so the count is back at 0.
  EXPECT_FALSE(semaphore->tryWait());
  // The core cannot tell the count.
  EXPECT_EQ(semaphore->getValue(), -1);
}

TEST(SemaphoreTest, PostingPastTheMaximumThrowsTheCoreCode) {
  // 0x7FFF is 32767, the maximum, so one more unit would make 32768.
  Reference<Semaphore> semaphore(new Semaphore(0x7FFF));
  EXPECT_EQ(resultThrownBy([&] { semaphore->post(); }), E_FAIL);
}

TEST(SemaphoreTest, ACountTheCoreRefusesFailsTheConstructorWithItsCode) {
  // One count on each side of the range: -1 lies below 0, and 0x8000 is 32768, one past the
  // maximum.
  for (int32_t count : {-1, 0x8000}) {
    VQHANDLE handle = VQ_NO_HANDLE;
    // The expected code comes from calling the core directly with the same count, so the test
    // fixes no particular code, only that the constructor passes it on.
    HRESULT expected = VQSemaphoreCreate(count, nullptr, 0, &handle);
    ASSERT_LT(expected, 0) << count;
    EXPECT_EQ(resultThrownBy([&] { Semaphore semaphore(count); }), expected) << count;
  }
}

// The rows the class table gets for these classes, registered here as start-up will.
template <class T>
vq::Object* create() {
  // The new object has no reference yet; whoever receives it takes the first.
  return new T();
}

// In this namespace Object means vq::sync::Object, while the factories return vq::Object.
// LockObject and Object have no factory, so their rows only tie a name to a type.
const ClassTableEntry kSyncRows[] = {
    {u"CVQEvent", &typeid(Event), &create<Event>},
    {u"CVQFakeMutex", &typeid(FakeMutex), &create<FakeMutex>},
    {u"CVQGate", &typeid(Gate), &create<Gate>},
    {u"CVQLockObject", &typeid(LockObject), nullptr},
    {u"CVQMTByteBuffer", &typeid(util::MTByteBuffer), &create<util::MTByteBuffer>},
    {u"CVQMTCharBuffer", &typeid(util::MTCharBuffer), &create<util::MTCharBuffer>},
    {u"CVQMutex", &typeid(Mutex), &create<Mutex>},
    {u"CVQRWLock", &typeid(ReaderWriterLock), &create<ReaderWriterLock>},
    {u"CVQSemaphore", &typeid(Semaphore), &create<Semaphore>},
    {u"CVQSyncObject", &typeid(Object), nullptr},
    {nullptr, nullptr, nullptr},
};

template <class T>
Reference<T> makeByName(const char16_t* name) {
  vq::Object* made = ClassRegistry::forName(name)->newInstance();
  // With the count at 0, the Reference returned below holds the only reference and the instance
  // goes with it.
  EXPECT_EQ(made->getRefCount(), 0);
  // Gives null when the name leads to a class other than T, which the next check reports.
  auto* typed = dynamic_cast<T*>(made);
  EXPECT_NE(typed, nullptr);
  return Reference<T>(typed);
}

TEST(SyncClassesByNameTest, DefaultInstancesAreUnsignalledFreeAndEmpty) {
  // The rows must be registered before the first lookup by name.
  ClassRegistry::registerClasses(kSyncRows);
  // The instance lives only to the end of this statement, as its Reference is a temporary.
  EXPECT_FALSE(makeByName<Event>(u"CVQEvent")->timedWait(0));
  EXPECT_FALSE(makeByName<Gate>(u"CVQGate")->tryWait());
  EXPECT_FALSE(makeByName<Semaphore>(u"CVQSemaphore")->tryWait()) << "count 0";
  // Kept in a variable because the take and the release must reach the same object.
  Reference<ReaderWriterLock> lock = makeByName<ReaderWriterLock>(u"CVQRWLock");
  EXPECT_TRUE(lock->tryAcquire());
  lock->release();
  Reference<Mutex> mutex = makeByName<Mutex>(u"CVQMutex");
  EXPECT_TRUE(mutex->tryAcquire());
  mutex->release();
  EXPECT_TRUE(makeByName<FakeMutex>(u"CVQFakeMutex")->tryAcquire());
  EXPECT_EQ(makeByName<util::MTCharBuffer>(u"CVQMTCharBuffer")->getLength(), 0);
  EXPECT_EQ(makeByName<util::MTByteBuffer>(u"CVQMTByteBuffer")->getLength(), 0);
  Reference<Gate> gate(new Gate());
  // An object made with plain new reports the same class as the lookup by name.
  EXPECT_EQ(gate->getClass(), ClassRegistry::forName(u"CVQGate"));
}

}  // namespace
}  // namespace vq::sync
