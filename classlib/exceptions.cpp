/*
 * Defines the destructors of the simple exception classes and nothing else; their result code
 * comes from vq::Exception. With the Itanium C++ ABI, a class's vtable and type information are
 * emitted where its first non-inline virtual function is defined, which here is the destructor. A
 * class added to the header in the same style therefore needs its line here, or users of it fail
 * to link.
 */
#include "classlib/exceptions.h"

namespace vq {

// Out of line, so each class's run-time type lives in the library.
CastFailedException::~CastFailedException() = default;
ClassNotFoundException::~ClassNotFoundException() = default;
CloneNotSupportedException::~CloneNotSupportedException() = default;
IllegalAccessException::~IllegalAccessException() = default;
IllegalStateException::~IllegalStateException() = default;
RangeErrorException::~RangeErrorException() = default;
ReadOnlyException::~ReadOnlyException() = default;
UnsupportedOperationException::~UnsupportedOperationException() = default;
InvalidPathException::~InvalidPathException() = default;
ExternalException::~ExternalException() = default;
IntErrorException::~IntErrorException() = default;
IntDivByZeroException::~IntDivByZeroException() = default;
IntOverflowException::~IntOverflowException() = default;
// From here on the classes declare only a destructor, so their default and copy constructors are
// the implicit ones.
AccessViolationException::~AccessViolationException() = default;
ArrayBoundsException::~ArrayBoundsException() = default;
IllegalInstructionException::~IllegalInstructionException() = default;
MathDivByZeroException::~MathDivByZeroException() = default;
MathErrorException::~MathErrorException() = default;
MathInvalidOpException::~MathInvalidOpException() = default;
MathOverflowException::~MathOverflowException() = default;
MathUnderflowException::~MathUnderflowException() = default;
StackOverflowException::~StackOverflowException() = default;
UserAbortException::~UserAbortException() = default;

}  // namespace vq
