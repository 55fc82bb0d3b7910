// VQCopyCharBuffer, the scoped buffer locks, and buffers used from another module
// through the raw IVQCharBuffer slots only.
#include "classlib/util/copy_char_buffer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "classlib/exceptions.h"
#include "classlib/reference.h"
#include "classlib/result_exception.h"
#include "classlib/util/char_buffer_read_lock.h"
#include "classlib/util/char_buffer_write_lock.h"
#include "classlib/util/ro_char_buffer.h"
#include "classlib/util/rw_char_buffer.h"

// The other module (classlib/util/testing/foreign_buffer_client.cpp).
extern "C" {
// C linkage matches these by name alone, so the parameter lists must be kept equal to the
// definitions by hand.
HRESULT ForeignAppend(IVQCharBuffer* buffer, const char16_t* text, int32_t count);
HRESULT ForeignSetLength(IVQCharBuffer* buffer, int32_t length);
int32_t ForeignRead(IVQCharBuffer* buffer, char16_t* out, int32_t size);
HRESULT ForeignQueryCharBuffer(IVQUnknown* object, IVQCharBuffer** out);
uint32_t ForeignRelease(IVQUnknown* object);
}

namespace vq::util {
namespace {

// A buffer written by someone else, without the class library: it records the calls
// made on it and fails where it is told to.
class ScriptedBuffer : public IVQCharBuffer {
 public:
  // With 256 characters reserved, resizing up to that size does not move the storage, so a pointer
  // handed out by a lock stays valid.
  explicit ScriptedBuffer(std::u16string text) : m_text(std::move(text)) { m_text.reserve(256); }

  HRESULT QueryInterface(const IID&, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The tests keep these buffers on the stack, so references are not counted and no release
  // destroys anything.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  int32_t GetLength() override {
    log("GetLength");
    return static_cast<int32_t>(m_text.size());
  }
  char16_t* GetData() override { return m_text.data(); }
  HRESULT GetReadLock(char16_t** data) override {
    // Logged before the outcome is decided, so calls also shows the steps that failed.
    log("GetReadLock");
    *data = failReadLock < 0 ? nullptr : m_text.data();
    return failReadLock;
  }
  HRESULT ReleaseReadLock() override {
    log("ReleaseReadLock");
    return failReleaseReadLock;
  }
  int16_t IsWritable() override { return 1; }
  HRESULT GetWriteLock(int32_t capacity, char16_t** data) override {
    log("GetWriteLock " + std::to_string(capacity));
    if (failWriteLock < 0) {
      *data = nullptr;
      return failWriteLock;
    }
    // Grows the text itself so that writes land inside the string: a capacity of 10 on "abc" gives
    // 10 characters, the new ones zero. The text keeps that size until ReleaseWriteLock cuts it.
    if (capacity > static_cast<int32_t>(m_text.size())) m_text.resize(capacity);
    *data = m_text.data();
    return S_OK;
  }
  HRESULT EnsureCapacity(int32_t, char16_t** data) override {
    *data = nullptr;
    return E_NOTIMPL;
  }
  HRESULT ReleaseWriteLock(int32_t length) override {
    log("ReleaseWriteLock " + std::to_string(length));
    if (failReleaseWriteLock < 0) return failReleaseWriteLock;
    // A negative length skips the resize, so text grown by GetWriteLock stays grown.
    if (length >= 0) m_text.resize(length);
    return S_OK;
  }
  HRESULT FreeExtra() override { return S_OK; }

  std::u16string text() const { return m_text; }

  // The steps in the order they were made, with their arguments where a test checks them.
  std::vector<std::string> calls;
  // Each of these codes is the answer of one step: a negative value makes that step fail, S_OK
  // lets it go through.
  HRESULT failReadLock = S_OK;
  HRESULT failReleaseReadLock = S_OK;
  HRESULT failWriteLock = S_OK;
  HRESULT failReleaseWriteLock = S_OK;

 private:
  void log(std::string call) { calls.push_back(std::move(call)); }
  std::u16string m_text;
};

// The top bit makes the signed value negative, hence a failure. It differs from the standard codes
// expected elsewhere here, so its arrival shows that the code was passed on unchanged.
constexpr HRESULT kOwnFailure = static_cast<HRESULT>(0x80041234);

// Turns a thrown ResultException back into its code, and gives S_OK when nothing is thrown. An
// exception of another type passes through and fails the test.
HRESULT resultOf(auto&& body) {
  try {
    body();
  } catch (const ResultException& failure) {
    return failure.getResult();
  }
  return S_OK;
}

// The length is given explicitly, so the text need not end in a terminator.
std::u16string textOf(RWCharBuffer* buffer) { return std::u16string(buffer->getData(), buffer->getLength()); }

TEST(VQCopyCharBufferTest, CopiesEveryCharacterAndSetsTheLength) {
  static const char16_t literal[] = u"copied text";
  // 11 counts the characters without the literal's terminator.
  Reference<ROCharBuffer> source(new ROCharBuffer(literal, 11));
  // Longer than the source, so a copy that did not set the length would leave a tail of the old
  // text.
  Reference<RWCharBuffer> destination(new RWCharBuffer(u"old contents longer", 19, 0));
  VQCopyCharBuffer(destination.get(), source.get());
  EXPECT_EQ(textOf(destination.get()), u"copied text");

  Reference<RWCharBuffer> empty(new RWCharBuffer());
  // With a count of 0 no pointer is needed and nothing is moved, but the write must still end with
  // length 0.
  VQCopyCharBuffer(destination.get(), empty.get());
  EXPECT_EQ(destination->getLength(), 0);
}

TEST(VQCopyCharBufferTest, StepsInTheirOrder) {
  ScriptedBuffer source(u"abcd");
  ScriptedBuffer destination(u"xy");
  VQCopyCharBuffer(&destination, &source);
  EXPECT_EQ(destination.text(), u"abcd");
  // Each list gives the order on one buffer; the order between the two buffers is not recorded.
  EXPECT_EQ(source.calls, (std::vector<std::string>{"GetLength", "GetReadLock", "ReleaseReadLock"}));
  EXPECT_EQ(destination.calls, (std::vector<std::string>{"GetWriteLock 4", "ReleaseWriteLock 4"}));
}

TEST(VQCopyCharBufferTest, FailuresThrowTheirCodeAndGiveTheWriteLockBack) {
  {
    ScriptedBuffer source(u"abcd");
    ScriptedBuffer destination(u"xy");
    // The source fails when the destination's write lock is already held, so that lock has to be
    // given back with -1.
    source.failReadLock = kOwnFailure;
    EXPECT_EQ(resultOf([&] { VQCopyCharBuffer(&destination, &source); }), kOwnFailure);
    EXPECT_EQ(destination.calls.back(), "ReleaseWriteLock -1");
    // GetWriteLock grew the text to 4 characters and -1 does not cut it back, so only the first
    // two are compared.
    EXPECT_EQ(destination.text().substr(0, 2), u"xy");
  }
  {
    ScriptedBuffer source(u"abcd");
    ScriptedBuffer destination(u"xy");
    // The characters have been copied by this point, yet the failure still ends the write with -1
    // instead of 4.
    source.failReleaseReadLock = kOwnFailure;
    EXPECT_EQ(resultOf([&] { VQCopyCharBuffer(&destination, &source); }), kOwnFailure);
    EXPECT_EQ(destination.calls.back(), "ReleaseWriteLock -1");
  }
  {
    ScriptedBuffer source(u"abcd");
    ScriptedBuffer destination(u"xy");
    // This is the last step, so nothing is left to give back and the code is simply thrown.
    destination.failReleaseWriteLock = kOwnFailure;
    EXPECT_EQ(resultOf([&] { VQCopyCharBuffer(&destination, &source); }), kOwnFailure);
  }
  static const char16_t literal[] = u"text";
  Reference<ROCharBuffer> readOnly(new ROCharBuffer(literal, 4));
  Reference<RWCharBuffer> writable(new RWCharBuffer());
  // The destination refuses at GetWriteLock, before the source is locked.
  EXPECT_EQ(resultOf([&] { VQCopyCharBuffer(readOnly.get(), writable.get()); }), E_NOTIMPL);
  EXPECT_EQ(resultOf([&] { VQCopyCharBuffer(nullptr, writable.get()); }), E_POINTER);
  EXPECT_EQ(resultOf([&] { VQCopyCharBuffer(writable.get(), nullptr); }), E_POINTER);
}

TEST(CharBufferReadLockTest, BracketsTheRead) {
  ScriptedBuffer buffer(u"read me");
  {
    CharBufferReadLock lock(&buffer);
    EXPECT_EQ(std::u16string(lock.getData(), lock.getLength()), u"read me");
    EXPECT_EQ(buffer.calls, (std::vector<std::string>{"GetLength", "GetReadLock"}));
  }
  EXPECT_EQ(buffer.calls.back(), "ReleaseReadLock");

  buffer.calls.clear();
  {
    CharBufferReadLock lock(&buffer);
    lock.release();
    // The second release and then the destructor find nothing held, so the list below has a single
    // ReleaseReadLock.
    lock.release();
  }
  EXPECT_EQ(buffer.calls, (std::vector<std::string>{"GetLength", "GetReadLock", "ReleaseReadLock"}));
}

TEST(CharBufferReadLockTest, FailuresThrowTheCode) {
  ScriptedBuffer buffer(u"abc");
  buffer.failReadLock = kOwnFailure;
  EXPECT_EQ(resultOf([&] { CharBufferReadLock lock(&buffer); }), kOwnFailure);
  EXPECT_EQ(buffer.calls.back(), "GetReadLock");  // nothing to give back

  buffer.failReadLock = S_OK;
  buffer.failReleaseReadLock = kOwnFailure;
  // Here the destructor throws, which it can do because it is declared noexcept(false) and no
  // other exception is in flight.
  EXPECT_EQ(resultOf([&] { CharBufferReadLock lock(&buffer); }), kOwnFailure);
  EXPECT_EQ(resultOf([&] {
              CharBufferReadLock lock(&buffer);
              // The throw from release() unwinds through the lock, whose destructor finds nothing
              // held and stays silent.
              lock.release();
            }),
            kOwnFailure);
  EXPECT_EQ(resultOf([&] { CharBufferReadLock lock(nullptr); }), E_POINTER);
}

// A failing release while another exception unwinds must not end the process.
TEST(CharBufferReadLockTest, FailingReleaseDuringUnwindingKeepsTheFirstException) {
  ScriptedBuffer buffer(u"abc");
  buffer.failReleaseReadLock = kOwnFailure;
  try {
    CharBufferReadLock lock(&buffer);
    // During this unwinding the count of exceptions in flight is one above the count kept at
    // construction, so the destructor drops its own code. Throwing there would call
    // std::terminate.
    throw std::runtime_error("first");
  } catch (const std::runtime_error& first) {
    EXPECT_STREQ(first.what(), "first");
  }
  // The release was still attempted; only its code was dropped.
  EXPECT_EQ(buffer.calls.back(), "ReleaseReadLock");
}

TEST(CharBufferWriteLockTest, EndsTheWriteWithTheLengthHeld) {
  ScriptedBuffer buffer(u"abc");
  {
    CharBufferWriteLock lock(&buffer, 10);
    // The length was read before GetWriteLock grew the text to 10, so it is still 3.
    EXPECT_EQ(lock.getLength(), 3);
    // Index 3 is the first place past the old text and lies within the room of 10.
    lock.getData()[3] = u'd';
    lock.setLength(4);
  }
  EXPECT_EQ(buffer.calls, (std::vector<std::string>{"GetLength", "GetWriteLock 10", "ReleaseWriteLock 4"}));
  EXPECT_EQ(buffer.text(), u"abcd");

  buffer.calls.clear();
  { CharBufferWriteLock lock(&buffer, 0); }  // untouched: the old length goes back
  EXPECT_EQ(buffer.calls.back(), "ReleaseWriteLock 4");
}

TEST(CharBufferWriteLockTest, FailuresThrowTheCode) {
  ScriptedBuffer buffer(u"abc");
  buffer.failWriteLock = kOwnFailure;
  EXPECT_EQ(resultOf([&] { CharBufferWriteLock lock(&buffer, 5); }), kOwnFailure);
  // The constructor threw, so no destructor runs and no ReleaseWriteLock follows.
  EXPECT_EQ(buffer.calls.back(), "GetWriteLock 5");

  // A length beyond a read-write buffer's storage comes back as E_INVALIDARG.
  Reference<RWCharBuffer> writable(new RWCharBuffer(16));
  // setLength checks nothing; the buffer refuses 17 when the destructor ends the write, and the
  // exception leaves from there.
  EXPECT_EQ(resultOf([&] {
              CharBufferWriteLock lock(writable.get(), 16);
              lock.setLength(17);
            }),
            E_INVALIDARG);
  EXPECT_EQ(writable->getLength(), 0);
  // The same refusal by way of release(), which throws before the scope ends.
  EXPECT_EQ(resultOf([&] {
              CharBufferWriteLock lock(writable.get(), 16);
              lock.setLength(40);
              lock.release();
            }),
            E_INVALIDARG);

  static const char16_t literal[] = u"text";
  Reference<ROCharBuffer> readOnly(new ROCharBuffer(literal, 4));
  EXPECT_EQ(resultOf([&] { CharBufferWriteLock lock(readOnly.get(), 1); }), E_NOTIMPL);
}

// Another module sees only IVQCharBuffer: it finds the interface, reads, writes and
// sets lengths through the raw slots, and drops the last reference itself.
TEST(ForeignModuleTest, UsesBuffersThroughTheRawSlots) {
  // Held by a plain pointer because the last reference is dropped by the other module; a Reference
  // would release it once more.
  auto* object = new RWCharBuffer(u"abc", 3, 0);
  // A new object starts at count 0, so this makes 1 and the query below makes 2.
  object->AddRef();
  IVQCharBuffer* buffer = nullptr;
  // The object reaches IVQUnknown through more than one base, so the cast picks the one to pass.
  ASSERT_EQ(ForeignQueryCharBuffer(static_cast<ComObject*>(object), &buffer), S_OK);
  EXPECT_EQ(buffer, static_cast<IVQCharBuffer*>(object));

  // 3 + 23 = 26 characters, which round up to a room of 32.
  EXPECT_EQ(ForeignAppend(buffer, u"defghijklmnopqrstuvwxyz", 23), S_OK);
  EXPECT_EQ(object->getCapacity(), 32);
  char16_t out[64] = {};
  EXPECT_EQ(ForeignRead(buffer, out, 64), 26);
  EXPECT_EQ(std::u16string(out, 26), u"abcdefghijklmnopqrstuvwxyz");

  // A length beyond the storage: refused, the length stays, later reads stay inside.
  EXPECT_EQ(ForeignSetLength(buffer, 1000), E_INVALIDARG);
  EXPECT_EQ(buffer->GetLength(), 26);
  EXPECT_EQ(ForeignSetLength(buffer, -1), S_OK);
  EXPECT_EQ(buffer->GetLength(), 26);
  // 32 is exactly the room and therefore accepted, although only 26 characters were written.
  EXPECT_EQ(ForeignSetLength(buffer, 32), S_OK);
  EXPECT_EQ(buffer->GetLength(), 32);

  static const char16_t literal[] = u"fixed";
  Reference<ROCharBuffer> readOnly(new ROCharBuffer(literal, 5));
  EXPECT_EQ(ForeignAppend(readOnly.get(), u"x", 1), E_NOTIMPL);
  EXPECT_EQ(ForeignSetLength(readOnly.get(), 1), E_NOTIMPL);
  EXPECT_EQ(ForeignRead(readOnly.get(), out, 64), 5);

  // The count goes from 2 to 1 and then to 0; after that neither buffer nor object may be used.
  EXPECT_EQ(ForeignRelease(buffer), 1u);  // the query's reference
  EXPECT_EQ(ForeignRelease(buffer), 0u);  // the last: the object goes (LeakSanitizer checks)
}

}  // namespace
}  // namespace vq::util
