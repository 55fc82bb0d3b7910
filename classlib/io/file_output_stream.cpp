/*
 * Writes bytes to a file handle through the system calls and turns a failed call into an exception
 * with the mapped result code. Both constructors end in the same handle and ownership flag, so
 * write, flush and close need not know where the handle came from.
 */
#include "classlib/io/file_output_stream.h"

#include "classlib/io/file_handle.h"
#include "classlib/io/has_units.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "core/vq_file.h"
#include "platform/win32/files.h"

namespace vq::io {

namespace {

// Text files are nobody else's business and never programs.
constexpr uint32_t kNewFileMode = 0600;

VQHANDLE openForWriting(const String& path, bool append) {
  uint32_t access = VQ_FILE_WRITE | VQ_FILE_CREATE | (append ? VQ_FILE_APPEND : VQ_FILE_TRUNCATE);
  VQHANDLE handle = VQ_NO_HANDLE;
  check(VQFileOpen(path.getData(), access, kNewFileMode, &handle));
  return handle;
}

}  // namespace

FileOutputStream::FileOutputStream(VQHANDLE handle, bool ownsHandle) : m_handle(handle), m_ownsHandle(ownsHandle) {}

FileOutputStream::FileOutputStream(const String& path, bool append)
    : m_handle(openForWriting(path, append)), m_ownsHandle(true) {}

FileOutputStream::~FileOutputStream() { detail::closeFileHandleQuietly(m_handle, m_ownsHandle); }

void FileOutputStream::write(const signed char* data, int32_t count) {
  if (!detail::hasUnits(data, count)) return;
  while (count > 0) {
    DWORD written = 0;
    // A call that writes nothing would repeat for ever: it counts as failed.
    if (!WriteFile(m_handle, data, static_cast<DWORD>(count), &written, nullptr) || written == 0) {
      throw ResultException(detail::lastFileError());
    }
    // The system may take part of the data: with a count of 10 and 4 written, the next round
    // offers 6 bytes from data + 4. written is at most count, so the cast below keeps its value.
    data += written;
    count -= static_cast<int32_t>(written);
  }
}

void FileOutputStream::flush() {
  if (!FlushFileBuffers(m_handle)) throw ResultException(detail::lastFileError());
}

void FileOutputStream::close() { detail::closeFileHandle(m_handle, m_ownsHandle); }

}  // namespace vq::io
