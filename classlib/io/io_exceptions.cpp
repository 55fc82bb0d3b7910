/*
 * Defines the stream exceptions' destructors out of line, giving their run-time types one home.
 */
#include "classlib/io/io_exceptions.h"

namespace vq::io {

IoException::~IoException() = default;
TimeoutException::~TimeoutException() = default;
UnexpectedEOFException::~UnexpectedEOFException() = default;

}  // namespace vq::io
