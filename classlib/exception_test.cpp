// Exceptions, their result codes, the component barrier and the out-of-memory path.
#include "classlib/exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include "classlib/com_barrier.h"
#include "classlib/exceptions.h"
#include "classlib/io/io_exceptions.h"
#include "classlib/out_of_memory_exception.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "classlib/testing/library_environment.h"
#include "classlib/text/charset/charset_exceptions.h"
#include "core/vq_core.h"

// Huge requests must fail with null under the sanitizers, as they do without them.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  // The AddressSanitizer runtime finds this hook by its exact C name, so the linkage, visibility
  // and used attribute must stay. Without the option the oversized request in NewHandlerTest would
  // end the process instead of reaching the new handler.
  return "allocator_may_return_null=1";
}
// The same hook for ThreadSanitizer, which looks for its own name.
extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_options() {
  return "allocator_may_return_null=1";
}

namespace {

// Registered during static initialisation, before the tests run, so the library is set up for all
// of them. googletest takes ownership of the environment and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// Copies by pointer and length, so the comparison covers the exact character count and does not
// depend on a terminator.
std::u16string text(const vq::String& s) { return std::u16string(s.getData(), s.getLength()); }

template <class E>
std::function<void()> thrower() {
  // Throws E by its own static type, so nothing is sliced to the base. Each call makes a new
  // exception, which lets a table row be raised more than once.
  return [] { throw E(); };
}

// Raises every row twice: once caught directly as vq::Exception, to check the code, empty
// description and name seen through the base, and once through comBarrier, which must return the
// same code. A new exception class needs a row here with its registered name.
TEST(ExceptionTest, ResultsAndNamesTable) {
  namespace cs = vq::text::charset;
  struct Case {
    const char* what;
    std::function<void()> raise;
    HRESULT result;
    // Only this leading part, up to and including the @, is compared; the rest of toString is left
    // open. The ResultException row expects the plain name Object@, unlike the others.
    std::u16string prefix;  // of toString: the registered name
  } cases[] = {
      {"Exception", thrower<vq::Exception>(), E_FAIL, u"vq::Exception@"},
      {"ResultException default", thrower<vq::ResultException>(), E_FAIL, u"Object@"},
      {"CastFailed", thrower<vq::CastFailedException>(), E_FAIL, u"vq::CastFailedException@"},
      {"ClassNotFound", thrower<vq::ClassNotFoundException>(), E_FAIL, u"vq::ClassNotFoundException@"},
      {"CloneNotSupported", thrower<vq::CloneNotSupportedException>(), E_FAIL, u"vq::CloneNotSupportedException@"},
      {"IllegalAccess", thrower<vq::IllegalAccessException>(), E_FAIL, u"vq::IllegalAccessException@"},
      {"IllegalState", thrower<vq::IllegalStateException>(), E_FAIL, u"vq::IllegalStateException@"},
      {"RangeError", thrower<vq::RangeErrorException>(), E_FAIL, u"vq::RangeErrorException@"},
      {"ReadOnly", thrower<vq::ReadOnlyException>(), E_FAIL, u"vq::ReadOnlyException@"},
      {"UnsupportedOperation", thrower<vq::UnsupportedOperationException>(), E_FAIL,
       u"vq::UnsupportedOperationException@"},
      {"InvalidPath", thrower<vq::InvalidPathException>(), E_FAIL, u"vq::InvalidPathException@"},
      {"IoException", thrower<vq::io::IoException>(), E_FAIL, u"vq::io::IoException@"},
      {"Timeout", thrower<vq::io::TimeoutException>(), E_FAIL, u"vq::io::TimeoutException@"},
      {"UnexpectedEOF", thrower<vq::io::UnexpectedEOFException>(), E_FAIL, u"vq::io::UnexpectedEOFException@"},
      {"External", thrower<vq::ExternalException>(), E_FAIL, u"vq::ExternalException@"},
      {"IntError", thrower<vq::IntErrorException>(), E_FAIL, u"vq::IntErrorException@"},
      {"IntDivByZero", thrower<vq::IntDivByZeroException>(), E_FAIL, u"vq::IntDivByZeroException@"},
      {"IntOverflow", thrower<vq::IntOverflowException>(), E_FAIL, u"vq::IntOverflowException@"},
      {"OutOfMemory", thrower<vq::OutOfMemoryException>(), E_OUTOFMEMORY, u"vq::OutOfMemoryException@"},
      {"InvalidCharacter", thrower<cs::InvalidCharacterException>(), static_cast<HRESULT>(0x8BB34101),
       u"vq::text::charset::InvalidCharacterException@"},
      {"UnmappableCharacter", thrower<cs::UnmappableCharacterException>(), static_cast<HRESULT>(0x8BB34102),
       u"vq::text::charset::UnmappableCharacterException@"},
      {"UnknownEncoding", thrower<cs::UnknownEncodingException>(), static_cast<HRESULT>(0x8BB34103),
       u"vq::text::charset::UnknownEncodingException@"},
      {"stub MathError", thrower<vq::MathErrorException>(), E_FAIL, u"vq::MathErrorException@"},
      {"stub UserAbort", thrower<vq::UserAbortException>(), E_FAIL, u"vq::UserAbortException@"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.raise();
      // Reached only if raise returned normally; without it a row that throws nothing would pass
      // the first half unnoticed.
      ADD_FAILURE() << "nothing thrown";
    } catch (const vq::Exception& e) {
      // The catch is by reference to the base, so this virtual call answers for the class actually
      // thrown.
      EXPECT_EQ(e.getResult(), c.result);
      EXPECT_EQ(e.getDescription().getLength(), 0);
      EXPECT_EQ(text(e.toString()).substr(0, c.prefix.size()), c.prefix);
      EXPECT_EQ(e.getRefCount(), 0);  // counts are not used while exceptions travel
    }
    // The second raise, now turned into a return value at the component boundary.
    EXPECT_EQ(vq::comBarrier(c.raise), c.result);
  }
}

// The constructor stores success codes such as 5 and 0 unchanged; filtering by sign is the job of
// vq::check, not of the exception.
TEST(ExceptionTest, ResultExceptionKeepsAnyCode) {
  EXPECT_EQ(vq::ResultException(5).getResult(), 5);
  EXPECT_EQ(vq::ResultException(0).getResult(), 0);
  EXPECT_EQ(vq::ResultException(E_INVALIDARG).getResult(), E_INVALIDARG);
  vq::ResultException described(E_HANDLE, vq::String(u"handle"));
  // The copy must carry both the code and the description, since throwing by value may copy the
  // object.
  vq::ResultException copy(described);
  EXPECT_EQ(copy.getResult(), E_HANDLE);
  EXPECT_EQ(text(copy.getDescription()), u"handle");
}

// Covers the constructors that take a text, across several branches of the hierarchy, and the
// default of 0 for the external code.
TEST(ExceptionTest, DescriptionsAndCopies) {
  vq::Exception plain;
  EXPECT_EQ(text(plain.getDescription()), u"");
  vq::IllegalStateException state(vq::String(u"thread already started"));
  vq::IllegalStateException copy(state);
  EXPECT_EQ(text(copy.getDescription()), u"thread already started");
  EXPECT_EQ(text(vq::io::IoException(vq::String(u"stream write error")).getDescription()), u"stream write error");
  EXPECT_EQ(text(vq::ClassNotFoundException(vq::String(u"X")).getDescription()), u"X");
  EXPECT_EQ(text(vq::text::charset::InvalidCharacterException(vq::String(u"c")).getDescription()), u"c");
  EXPECT_EQ(vq::ExternalException().getExternalCode(), 0);
  // A copy is a fresh object, not the same one.
  EXPECT_FALSE(copy.equals(&state));
}

TEST(ExceptionTest, CheckThrowsOnlyForNegativeCodes) {
  // Success is any code that is not negative and comes back unchanged: S_OK is 0, S_FALSE is 1 and
  // 0x7FFFFFFF is the largest positive HRESULT.
  EXPECT_EQ(vq::check(S_OK), S_OK);
  EXPECT_EQ(vq::check(S_FALSE), S_FALSE);
  EXPECT_EQ(vq::check(0x7FFFFFFF), 0x7FFFFFFF);
  // 0x80000000 is the most negative HRESULT, the far end of the failing range.
  for (HRESULT code : {E_FAIL, E_INVALIDARG, static_cast<HRESULT>(0x80000000)}) {
    try {
      vq::check(code);
      // Runs only if check returned for a failing code.
      ADD_FAILURE() << code;
    } catch (const vq::ResultException& e) {
      EXPECT_EQ(e.getResult(), code);
      EXPECT_EQ(e.getDescription().getLength(), 0);
    }
  }
}

// Code that knows only the standard library must be able to catch this exception, so it is caught
// here as std::bad_alloc and its what text is checked too.
TEST(ExceptionTest, OutOfMemoryIsAStandardAllocationFailure) {
  try {
    throw vq::OutOfMemoryException();
  } catch (const std::bad_alloc& e) {
    EXPECT_STREQ(e.what(), "bad allocation");
  }
  vq::OutOfMemoryException e;
  vq::OutOfMemoryException copy(e);
  EXPECT_EQ(copy.getResult(), E_OUTOFMEMORY);
}

// A callable returning void counts as S_OK, and a returned HRESULT passes through. Of the
// exceptions, a ResultException keeps its code and std::bad_alloc becomes E_OUTOFMEMORY, while
// another standard exception or a thrown int becomes E_FAIL.
TEST(ComBarrierTest, TurnsEveryFailureIntoACode) {
  EXPECT_EQ(vq::comBarrier([] {}), S_OK);
  EXPECT_EQ(vq::comBarrier([] { return S_FALSE; }), S_FALSE);
  EXPECT_EQ(vq::comBarrier([]() -> HRESULT { throw vq::ResultException(E_HANDLE); }), E_HANDLE);
  EXPECT_EQ(vq::comBarrier([] { throw std::bad_alloc(); }), E_OUTOFMEMORY);
  EXPECT_EQ(vq::comBarrier([] { throw std::runtime_error("x"); }), E_FAIL);
  EXPECT_EQ(vq::comBarrier([] { throw 7; }), E_FAIL);
}

TEST(NewHandlerTest, AllocationFailureThrowsOutOfMemoryException) {
  // The environment started the library on this thread, so its handler is installed.
  try {
    // Half of the size_t range is more than any allocator can supply, so the request fails without
    // using up real memory.
    void* block = vqcore::operator new(std::numeric_limits<size_t>::max() / 2);
    // Frees the block should the allocation succeed after all, so that the failure reported next
    // is not joined by a leak.
    vqcore::operator delete(block);
    FAIL() << "allocated";
  } catch (const vq::OutOfMemoryException& e) {
    EXPECT_EQ(e.getResult(), E_OUTOFMEMORY);
  }
  // The same failure seen from a component method. The lambda returns void, so a successful
  // allocation would yield S_OK and fail the comparison.
  EXPECT_EQ(vq::comBarrier([] {
              void* block = vqcore::operator new(std::numeric_limits<size_t>::max() / 2);
              vqcore::operator delete(block);
            }),
            E_OUTOFMEMORY);
}

}  // namespace
