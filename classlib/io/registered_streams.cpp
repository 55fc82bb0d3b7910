// Out-of-line destructors, so each registered-only class's run-time type lives in the
// library.
#include "classlib/io/registered_streams.h"

namespace vq::io {

BitInputStream::~BitInputStream() = default;
BitOutputStream::~BitOutputStream() = default;
BufferedInputStream::~BufferedInputStream() = default;
BufferedOutputStream::~BufferedOutputStream() = default;
BufferedWriter::~BufferedWriter() = default;
DataInputStream::~DataInputStream() = default;
DataOutputStream::~DataOutputStream() = default;
FilterInputStream::~FilterInputStream() = default;
FilterOutputStream::~FilterOutputStream() = default;
FilterReader::~FilterReader() = default;

}  // namespace vq::io
