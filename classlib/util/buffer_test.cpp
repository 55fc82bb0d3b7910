// The read-only and read-write buffers, character and byte forms, through their class
// methods and through the raw interface slots.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "classlib/exceptions.h"
#include "classlib/reference.h"
#include "classlib/util/byte_buffer.h"
#include "classlib/util/char_buffer.h"
#include "classlib/util/ro_byte_buffer.h"
#include "classlib/util/ro_char_buffer.h"
#include "classlib/util/rw_byte_buffer.h"
#include "classlib/util/rw_char_buffer.h"

namespace vq::util {
namespace {

// Gathers the types and ids one run of the typed suite needs. otherIid names an interface that a
// buffer of this kind must refuse.
struct CharKind {
  using RW = RWCharBuffer;
  using RO = ROCharBuffer;
  using Interface = IVQCharBuffer;
  using Element = char16_t;
  static const IID& iid() { return IID_IVQCharBuffer; }
  static const IID& otherIid() { return IID_IVQByteBuffer; }
};

// Repeats the member names of CharKind for bytes, so one test body compiles for both forms.
struct ByteKind {
  using RW = RWByteBuffer;
  using RO = ROByteBuffer;
  using Interface = IVQByteBuffer;
  using Element = uint8_t;
  static const IID& iid() { return IID_IVQByteBuffer; }
  static const IID& otherIid() { return IID_IVQCharBuffer; }
};

// The aliases depend on Kind, so the tests reach them through TestFixture.
template <class Kind>
class BufferTest : public ::testing::Test {
 protected:
  using RW = typename Kind::RW;
  using RO = typename Kind::RO;
  using Interface = typename Kind::Interface;
  using Element = typename Kind::Element;

  // What another module holds: the interface, found by QueryInterface.
  static Interface* face(ComObject* object) {
    void* out = nullptr;
    EXPECT_EQ(object->QueryInterface(Kind::iid(), &out), S_OK);
    // The cast back from void* holds only because QueryInterface stored a pointer to this same
    // interface; a pointer to another base would call through the wrong slots.
    auto* buffer = static_cast<Interface*>(out);
    buffer->Release();  // the caller's Reference keeps the object
    return buffer;
  }

  // A sentinel that shows an out pointer was written.
  static Element* junk() { return reinterpret_cast<Element*>(uintptr_t{0x1234}); }

  // Writes a repeating a-to-z pattern shifted by seed: seed 3 starts at 'd', and index 23 wraps to
  // 'a' because (3 + 23) % 26 is 0.
  static void fill(Element* data, int32_t count, int seed) {
    for (int32_t i = 0; i < count; ++i) data[i] = static_cast<Element>('a' + (seed + i) % 26);
  }
  // Recomputes the pattern of fill, so the count and seed must match those used for writing.
  static bool holds(const Element* data, int32_t count, int seed) {
    for (int32_t i = 0; i < count; ++i) {
      if (data[i] != static_cast<Element>('a' + (seed + i) % 26)) return false;
    }
    return true;
  }
};

using Kinds = ::testing::Types<CharKind, ByteKind>;
// Every TYPED_TEST below is compiled and run once per kind.
TYPED_TEST_SUITE(BufferTest, Kinds);

TYPED_TEST(BufferTest, ReadOnlyReadsAndRefusesWritesAsClass) {
  using Element = typename TestFixture::Element;
  static const Element text[] = {'a', 'b', 'c'};
  Reference<typename TestFixture::RO> buffer(new typename TestFixture::RO(text, 3));
  EXPECT_EQ(buffer->getLength(), 3);
  // Compares addresses, not contents: the buffer hands out the caller's array itself, so the array
  // must outlive the buffer. Static storage sees to that here.
  EXPECT_EQ(buffer->getData(), text);
  EXPECT_EQ(buffer->getReadLock(), text);
  EXPECT_FALSE(buffer->isWritable());
  EXPECT_NO_THROW(buffer->releaseReadLock());
  EXPECT_NO_THROW(buffer->freeExtra());
  EXPECT_THROW(buffer->getWriteLock(1), ReadOnlyException);
  EXPECT_THROW(buffer->ensureCapacity(1), ReadOnlyException);
  // Even a length of 0 is refused, so a read-only buffer cannot be emptied this way.
  EXPECT_THROW(buffer->releaseWriteLock(0), ReadOnlyException);
  EXPECT_EQ(buffer->getLength(), 3);
}

TYPED_TEST(BufferTest, ReadOnlyThroughInterfaceAnswersNotImplementedWithNullOut) {
  using Element = typename TestFixture::Element;
  static const Element text[] = {'x', 'y'};
  Reference<typename TestFixture::RO> object(new typename TestFixture::RO(text, 2));
  auto* buffer = TestFixture::face(object.get());

  EXPECT_EQ(buffer->GetLength(), 2);
  EXPECT_EQ(buffer->GetData(), text);
  EXPECT_EQ(buffer->IsWritable(), 0);
  Element* data = TestFixture::junk();
  EXPECT_EQ(buffer->GetReadLock(&data), S_OK);
  EXPECT_EQ(data, text);
  EXPECT_EQ(buffer->ReleaseReadLock(), S_OK);

  // Starting from the sentinel shows that the refused call itself wrote the null.
  data = TestFixture::junk();
  // The class method's ReadOnlyException arrives here as its result code.
  EXPECT_EQ(buffer->GetWriteLock(1, &data), E_NOTIMPL);
  EXPECT_EQ(data, nullptr);
  data = TestFixture::junk();
  EXPECT_EQ(buffer->EnsureCapacity(1, &data), E_NOTIMPL);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(buffer->ReleaseWriteLock(0), E_NOTIMPL);
  EXPECT_EQ(buffer->FreeExtra(), S_OK);
  EXPECT_EQ(buffer->GetLength(), 2);
}

TYPED_TEST(BufferTest, ReadOnlyOverNothingIsEmpty) {
  using Element = typename TestFixture::Element;
  static const Element text[] = {'x'};
  // The count of 5 must not be taken over with a null pointer, or a reader trusting the length
  // would run over null.
  Reference<typename TestFixture::RO> none(new typename TestFixture::RO(nullptr, 5));
  Reference<typename TestFixture::RO> negative(new typename TestFixture::RO(text, -1));
  Reference<typename TestFixture::RO> empty(new typename TestFixture::RO());
  EXPECT_EQ(none->getLength(), 0);
  EXPECT_EQ(negative->getLength(), 0);
  EXPECT_EQ(empty->getLength(), 0);
  EXPECT_EQ(empty->getData(), nullptr);
}

TYPED_TEST(BufferTest, CapacityRequestsRoundUpToSixteen) {
  struct Case {
    int32_t request;
    int32_t capacity;
  };
  // The rule is (request + 15) / 16 * 16 in whole numbers: 17 gives 32 / 16 * 16 = 32, and 1000
  // gives 1015 / 16 = 63, times 16 = 1008. Requests at or below 0 count as 0 and need no storage.
  const Case cases[] = {{-5, 0}, {0, 0}, {1, 16}, {15, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 48}, {1000, 1008}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    // A fresh buffer per case keeps the storage of one request from satisfying the next.
    Reference<typename TestFixture::RW> buffer(new typename TestFixture::RW());
    buffer->ensureCapacity(c.request);
    EXPECT_EQ(buffer->getCapacity(), c.capacity);
    EXPECT_EQ(buffer->getLength(), 0);
    // Both sides are booleans: the data is null exactly when the capacity is 0.
    EXPECT_EQ(buffer->getData() == nullptr, c.capacity == 0);

    // The constructor must round in the same way as ensureCapacity.
    Reference<typename TestFixture::RW> constructed(new typename TestFixture::RW(c.request));
    EXPECT_EQ(constructed->getCapacity(), c.capacity);
  }
}

TYPED_TEST(BufferTest, GrowingKeepsContentsAndSmallerRequestsChangeNothing) {
  Reference<typename TestFixture::RW> buffer(new typename TestFixture::RW());
  // 20 rounds up to 32, which leaves room beyond the 20 elements written.
  auto* data = buffer->getWriteLock(20);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(buffer->getCapacity(), 32);
  TestFixture::fill(data, 20, 3);
  buffer->releaseWriteLock(20);

  EXPECT_EQ(buffer->ensureCapacity(32), data);  // equal to the capacity: nothing
  EXPECT_EQ(buffer->ensureCapacity(5), data);   // smaller: nothing
  EXPECT_EQ(buffer->getCapacity(), 32);

  // 5000 rounds to 313 * 16 = 5008. Growing may move the storage, so the pointer is taken anew and
  // the old one must not be used again.
  data = buffer->ensureCapacity(5000);
  EXPECT_EQ(buffer->getCapacity(), 5008);
  EXPECT_EQ(buffer->getLength(), 20);
  EXPECT_TRUE(TestFixture::holds(data, 20, 3));
}

TYPED_TEST(BufferTest, FreeExtraShrinksToTheLengthAndFreesAtZero) {
  // 100 rounds to 112, so the later shrink to 32 is a real reallocation.
  Reference<typename TestFixture::RW> buffer(new typename TestFixture::RW(100));
  auto* data = buffer->getWriteLock(100);
  TestFixture::fill(data, 20, 7);
  buffer->releaseWriteLock(20);
  // The request is now the length, 20, which rounds to 32; the 20 elements must survive the move.
  buffer->freeExtra();
  EXPECT_EQ(buffer->getCapacity(), 32);
  EXPECT_EQ(buffer->getLength(), 20);
  EXPECT_TRUE(TestFixture::holds(buffer->getData(), 20, 7));

  // No getWriteLock comes first: on these plain buffers the release simply sets the length.
  buffer->releaseWriteLock(0);
  // A length of 0 asks for no storage at all, so the block is freed and the data pointer becomes
  // null.
  buffer->freeExtra();
  EXPECT_EQ(buffer->getCapacity(), 0);
  EXPECT_EQ(buffer->getData(), nullptr);
  EXPECT_EQ(buffer->getLength(), 0);
}

TYPED_TEST(BufferTest, ReleaseWriteLockSetsTheLengthAndNegativeLeavesIt) {
  Reference<typename TestFixture::RW> buffer(new typename TestFixture::RW(16));
  buffer->getWriteLock(16);
  buffer->releaseWriteLock(9);
  EXPECT_EQ(buffer->getLength(), 9);
  buffer->releaseWriteLock(-1);
  EXPECT_EQ(buffer->getLength(), 9);
  // The far end of the negative range must act like -1 and not wrap into a valid length.
  buffer->releaseWriteLock(INT32_MIN);
  EXPECT_EQ(buffer->getLength(), 9);
  buffer->releaseWriteLock(16);  // exactly the capacity is allowed
  EXPECT_EQ(buffer->getLength(), 16);
  buffer->releaseWriteLock(0);
  EXPECT_EQ(buffer->getLength(), 0);
}

// A length beyond the storage would let every later GetLength-based reader run past
// the allocation; it is refused and the length stays.
TYPED_TEST(BufferTest, LengthBeyondTheStorageIsRefused) {
  Reference<typename TestFixture::RW> object(new typename TestFixture::RW(16));
  object->releaseWriteLock(5);
  // The room is 16, so 17 is the smallest length that must be refused.
  EXPECT_THROW(object->releaseWriteLock(17), RangeErrorException);
  EXPECT_EQ(object->getLength(), 5);

  auto* buffer = TestFixture::face(object.get());
  // The RangeErrorException seen above becomes E_INVALIDARG at the interface, apart from the codes
  // of other exceptions.
  EXPECT_EQ(buffer->ReleaseWriteLock(17), E_INVALIDARG);
  EXPECT_EQ(buffer->ReleaseWriteLock(INT32_MAX), E_INVALIDARG);
  EXPECT_EQ(buffer->GetLength(), 5);

  // Without storage the room is 0, so even a length of 1 is too much.
  Reference<typename TestFixture::RW> empty(new typename TestFixture::RW());
  EXPECT_EQ(TestFixture::face(empty.get())->ReleaseWriteLock(1), E_INVALIDARG);
  EXPECT_EQ(empty->getLength(), 0);
}

TYPED_TEST(BufferTest, ReadWriteThroughInterface) {
  using Element = typename TestFixture::Element;
  Reference<typename TestFixture::RW> object(new typename TestFixture::RW());
  auto* buffer = TestFixture::face(object.get());
  EXPECT_EQ(buffer->IsWritable(), 1);
  EXPECT_EQ(buffer->GetData(), nullptr);

  Element* data = TestFixture::junk();
  // ASSERT rather than EXPECT, because a failed call leaves data null and fill would write through
  // it.
  ASSERT_EQ(buffer->GetWriteLock(17, &data), S_OK);
  EXPECT_EQ(object->getCapacity(), 32);
  TestFixture::fill(data, 17, 1);
  EXPECT_EQ(buffer->ReleaseWriteLock(17), S_OK);
  // The negative length keeps the 17 set by the release before it.
  EXPECT_EQ(buffer->ReleaseWriteLock(-1), S_OK);
  EXPECT_EQ(buffer->GetLength(), 17);

  data = TestFixture::junk();
  // 40 rounds to 48. The length stays 17, so those elements must still be there after the growth.
  ASSERT_EQ(buffer->EnsureCapacity(40, &data), S_OK);
  EXPECT_EQ(object->getCapacity(), 48);
  EXPECT_TRUE(TestFixture::holds(data, 17, 1));

  ASSERT_EQ(buffer->GetReadLock(&data), S_OK);
  EXPECT_EQ(data, object->getData());
  EXPECT_EQ(buffer->ReleaseReadLock(), S_OK);
  // Shrinks to the length and not to the last request: 17 rounds to 32.
  EXPECT_EQ(buffer->FreeExtra(), S_OK);
  EXPECT_EQ(object->getCapacity(), 32);

  // A null out pointer is answered before the class method runs, so no bracket is opened that
  // would need closing.
  EXPECT_EQ(buffer->GetReadLock(nullptr), E_POINTER);
  EXPECT_EQ(buffer->GetWriteLock(1, nullptr), E_POINTER);
  EXPECT_EQ(buffer->EnsureCapacity(1, nullptr), E_POINTER);
}

TYPED_TEST(BufferTest, HeapFailureIsTheStandardAllocationFailure) {
  Reference<typename TestFixture::RW> object(new typename TestFixture::RW(16));
  object->releaseWriteLock(4);
  auto* before = object->getData();
  // INT32_MAX rounds past the largest capacity: refused before anything is allocated.
  try {
    // In 64-bit arithmetic (2147483647 + 15) / 16 * 16 is 2147483648, one above INT32_MAX; in 32
    // bits the sum would overflow.
    object->ensureCapacity(INT32_MAX);
    // Reached only when nothing was thrown, which would otherwise pass unnoticed.
    FAIL() << "no failure";
  } catch (const std::bad_alloc& failure) {
    EXPECT_STREQ(failure.what(), "bad allocation");
  }
  // A failed request changes nothing: pointer, capacity and length are those from before.
  EXPECT_EQ(object->getData(), before);
  EXPECT_EQ(object->getCapacity(), 16);
  EXPECT_EQ(object->getLength(), 4);

  auto* data = TestFixture::junk();
  // The same failure through the slot: the barrier turns std::bad_alloc into E_OUTOFMEMORY, and
  // the sentinel gives way to null.
  EXPECT_EQ(TestFixture::face(object.get())->GetWriteLock(INT32_MAX, &data), E_OUTOFMEMORY);
  EXPECT_EQ(data, nullptr);
}

TYPED_TEST(BufferTest, InterfaceMapAnswersTheBufferAndChainsToObject) {
  Reference<typename TestFixture::RW> object(new typename TestFixture::RW());
  // Later counts are compared with this start value, so the test does not depend on how many
  // references the holder takes.
  int32_t count = object->getRefCount();

  void* out = nullptr;
  ASSERT_EQ(object->QueryInterface(TypeParam::iid(), &out), S_OK);
  // The cast matters: the interface is one of several bases, so its address can differ from the
  // object's, and the query must answer the sub-object.
  EXPECT_EQ(out, static_cast<typename TestFixture::Interface*>(object.get()));
  EXPECT_EQ(object->getRefCount(), count + 1);
  auto* buffer = static_cast<typename TestFixture::Interface*>(out);

  // From the buffer's sub-object back to the object and on to vq::Object's map.
  void* unknown = nullptr;
  ASSERT_EQ(buffer->QueryInterface(IID_IVQUnknown, &unknown), S_OK);
  // A query that starts at the buffer's sub-object must still lead to the ComObject base, so that
  // callers can compare identities.
  EXPECT_EQ(unknown, static_cast<ComObject*>(object.get()));
  void* comparable = nullptr;
  ASSERT_EQ(buffer->QueryInterface(IID_IVQComparable, &comparable), S_OK);
  EXPECT_EQ(comparable, static_cast<IVQComparable*>(object.get()));
  void* other = TestFixture::junk();
  EXPECT_EQ(buffer->QueryInterface(TypeParam::otherIid(), &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);

  // Three queries succeeded and each added a reference; the refused one added none.
  EXPECT_EQ(object->getRefCount(), count + 3);
  buffer->Release();
  static_cast<IVQUnknown*>(unknown)->Release();
  static_cast<IVQComparable*>(comparable)->Release();
  EXPECT_EQ(object->getRefCount(), count);
}

TEST(RWCharBufferTest, ConstructedFromElements) {
  const std::u16string text = u"twenty characters!!!";
  struct Case {
    const char16_t* data;
    int32_t count;
    int32_t capacity;
    int32_t wantCapacity;
    int32_t wantLength;
  };
  // The room is the larger of count and capacity, rounded up: 20 with 0 gives 32, 5 with 40 gives
  // 48. A count of -3 means no elements, yet the capacity of 10 still gives 16. Null data with a
  // count of 5 gives neither length nor storage.
  const Case cases[] = {
      {text.data(), 5, 0, 16, 5}, {text.data(), 20, 0, 32, 20}, {text.data(), 5, 40, 48, 5},
      {text.data(), 0, 0, 0, 0},  {text.data(), -3, 10, 16, 0}, {text.data(), 16, 16, 16, 16},
      {nullptr, 5, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " " << c.capacity);
    Reference<RWCharBuffer> buffer(new RWCharBuffer(c.data, c.count, c.capacity));
    EXPECT_EQ(buffer->getCapacity(), c.wantCapacity);
    EXPECT_EQ(buffer->getLength(), c.wantLength);
    // Skipped at length 0, where the buffer may have no data pointer to build a string from.
    if (c.wantLength > 0) {
      EXPECT_EQ(std::u16string(buffer->getData(), c.wantLength), text.substr(0, c.wantLength));
    }
  }
}

}  // namespace
}  // namespace vq::util
