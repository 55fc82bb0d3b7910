// The multi-thread buffers, character and byte forms: holds taken and given back,
// failing calls that must not keep the write hold, and readers racing a writer.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <new>
#include <thread>
#include <vector>

#include "classlib/exceptions.h"
#include "classlib/reference.h"
#include "classlib/testing/library_environment.h"
#include "classlib/util/byte_buffer.h"
#include "classlib/util/char_buffer.h"
#include "classlib/util/mt_byte_buffer.h"
#include "classlib/util/mt_char_buffer.h"

namespace vq::util {
namespace {

// Registered during static initialisation, so the library is set up before the first test creates
// a buffer. GoogleTest takes ownership of the environment.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// A buffer that can tell whether another thread could take its lock now, without
// blocking (the lock is recursive for the thread that holds it, so only another
// thread can tell).
template <class Buffer>
class Probed : public Buffer {
 public:
  // A lock that was taken is released on the same probing thread, so the probe leaves the state as
  // it found it and can be repeated within a test.
  bool freeForWriter() {
    return onOtherThread([this] {
      bool taken = this->m_lock.tryAcquire();
      if (taken) this->m_lock.release();
      return taken;
    });
  }
  bool freeForReader() {
    return onOtherThread([this] {
      bool taken = this->m_lock.tryAcquireRead();
      if (taken) this->m_lock.releaseRead();
      return taken;
    });
  }

 private:
  // join returns only after the attempt has finished, so the answer can be a plain local written
  // through a reference.
  template <class Try>
  static bool onOtherThread(Try attempt) {
    bool answer = false;
    std::thread([&] { answer = attempt(); }).join();
    return answer;
  }
};

// Binds the character buffer to its interface, element type and interface id, so that one test
// body can serve both forms.
struct CharKind {
  using Buffer = MTCharBuffer;
  using Interface = IVQCharBuffer;
  using Element = char16_t;
  static const IID& iid() { return IID_IVQCharBuffer; }
};

struct ByteKind {
  using Buffer = MTByteBuffer;
  using Interface = IVQByteBuffer;
  using Element = uint8_t;
  static const IID& iid() { return IID_IVQByteBuffer; }
};

// GoogleTest builds a new fixture for each test and kind, so every test starts with an empty,
// unlocked buffer.
template <class Kind>
class MTBufferTest : public ::testing::Test {
 protected:
  using Element = typename Kind::Element;
  using Interface = typename Kind::Interface;

  // Returns a borrowed pointer: the reference added by QueryInterface is given back at once, so
  // callers must not release it or use it after the fixture is gone.
  Interface* face() {
    void* out = nullptr;
    EXPECT_EQ(m_buffer->QueryInterface(Kind::iid(), &out), S_OK);
    auto* buffer = static_cast<Interface*>(out);
    buffer->Release();  // m_buffer keeps the object
    return buffer;
  }

  Reference<Probed<typename Kind::Buffer>> m_buffer{new Probed<typename Kind::Buffer>()};
};

using Kinds = ::testing::Types<CharKind, ByteKind>;
TYPED_TEST_SUITE(MTBufferTest, Kinds);

TYPED_TEST(MTBufferTest, AReadHoldTakenAndReleasedLeavesTheBufferFreeForAWriter) {
  auto& buffer = *this->m_buffer;
  ASSERT_TRUE(buffer.freeForWriter());
  // The hold belongs to the test thread, which is why the probes ask from another one.
  buffer.getReadLock();
  EXPECT_FALSE(buffer.freeForWriter());
  EXPECT_TRUE(buffer.freeForReader()) << "readers share";
  buffer.releaseReadLock();
  EXPECT_TRUE(buffer.freeForWriter());
}

TYPED_TEST(MTBufferTest, AWriteHoldLastsFromGetToReleaseAndSetsTheLength) {
  using Element = typename TestFixture::Element;
  auto& buffer = *this->m_buffer;
  Element* data = buffer.getWriteLock(40);
  ASSERT_NE(data, nullptr);
  EXPECT_FALSE(buffer.freeForReader());
  EXPECT_FALSE(buffer.freeForWriter());
  for (int i = 0; i < 40; ++i) data[i] = static_cast<Element>('a' + i % 26);
  buffer.releaseWriteLock(40);
  EXPECT_TRUE(buffer.freeForWriter());
  EXPECT_EQ(buffer.getLength(), 40);
  // Element 39 is the last one written: 39 % 26 is 13, so it holds 'n'. The element is read before
  // the hold is given back.
  EXPECT_EQ(buffer.getReadLock()[39], static_cast<Element>('a' + 39 % 26));
  buffer.releaseReadLock();
}

// The storage first grows for 100 elements while only 3 are in use, so there is something to
// shrink; 3 elements still keep 16 places.
TYPED_TEST(MTBufferTest, FreeExtraTakesAndGivesBackTheWriteHold) {
  auto& buffer = *this->m_buffer;
  buffer.getWriteLock(100);
  buffer.releaseWriteLock(3);
  buffer.freeExtra();
  EXPECT_EQ(buffer.getCapacity(), 16);
  EXPECT_TRUE(buffer.freeForWriter());
}

TYPED_TEST(MTBufferTest, AGetWriteLockThatCannotGrowReleasesTheHold) {
  auto& buffer = *this->m_buffer;
  // Rounded up to 16 the request no longer fits 32 bits: the growth fails at once.
  EXPECT_THROW(buffer.getWriteLock(INT32_MAX), std::bad_alloc);
  EXPECT_TRUE(buffer.freeForWriter());
  // Starts as a non-null value, so the null check below proves that the failing call cleared the
  // pointer itself.
  typename TestFixture::Element* data = reinterpret_cast<typename TestFixture::Element*>(uintptr_t{0x1234});
  EXPECT_EQ(this->face()->GetWriteLock(INT32_MAX, &data), E_OUTOFMEMORY);
  EXPECT_EQ(data, nullptr);
  EXPECT_TRUE(buffer.freeForWriter());
}

TYPED_TEST(MTBufferTest, AReleaseWithALengthBeyondTheRoomReleasesTheHoldAndKeepsTheLength) {
  auto& buffer = *this->m_buffer;
  // This first round stores length 5, so that a refused release which changed the length would
  // show. The second round takes the hold again and asks for one element more than the 16
  // available.
  buffer.getWriteLock(16);
  buffer.releaseWriteLock(5);
  buffer.getWriteLock(16);
  EXPECT_THROW(buffer.releaseWriteLock(17), RangeErrorException);
  EXPECT_TRUE(buffer.freeForWriter());
  EXPECT_EQ(buffer.getLength(), 5);
  typename TestFixture::Element* data = nullptr;
  ASSERT_EQ(this->face()->GetWriteLock(16, &data), S_OK);
  EXPECT_EQ(this->face()->ReleaseWriteLock(1000), E_INVALIDARG);
  EXPECT_TRUE(buffer.freeForWriter());
  EXPECT_EQ(buffer.getLength(), 5);
}

// Each write fills the whole length with a single letter, so a reader that finds an element unlike
// the first has seen a write in progress.
TYPED_TEST(MTBufferTest, ReadersSeeOnlyWholeWritesWhileAWriterGrowsAndRefills) {
  using Element = typename TestFixture::Element;
  typename TestFixture::Interface* shared = this->face();
  constexpr int kReaders = 3;
  constexpr int kWrites = 300;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&] {
      while (!done) {
        Element* data = nullptr;
        ASSERT_EQ(shared->GetReadLock(&data), S_OK);
        // Read inside the hold, as GetLength takes no lock and must match the data. Before the
        // first write it is 0 and the loop touches no element.
        int32_t length = shared->GetLength();
        for (int32_t i = 1; i < length; ++i) {
          if (data[i] != data[0]) ++torn;
        }
        ASSERT_EQ(shared->ReleaseReadLock(), S_OK);
      }
    });
  }
  std::thread writer([&] {
    // The lengths jump both ways: w = 13 gives 1 + 481 % 500 = 482, w = 14 gives 1 + 518 % 500 =
    // 19.
    for (int w = 0; w < kWrites; ++w) {
      // Lengths that make the storage grow and move, then shrink again.
      const int32_t length = 1 + (w * 37) % 500;
      Element* data = nullptr;
      ASSERT_EQ(shared->GetWriteLock(length, &data), S_OK);
      for (int32_t i = 0; i < length; ++i) data[i] = static_cast<Element>('a' + w % 26);
      ASSERT_EQ(shared->ReleaseWriteLock(length), S_OK);
      // Runs after the write hold is released, so readers may get in between the write and the
      // shrinking.
      if (w % 50 == 49) {
        ASSERT_EQ(shared->FreeExtra(), S_OK);
      }
    }
  });
  // The writer ends before done is set, which keeps the readers checking through all writes. They
  // are joined before torn is read and before the locals they refer to go away.
  writer.join();
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace vq::util
