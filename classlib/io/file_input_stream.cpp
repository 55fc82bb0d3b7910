#include "classlib/io/file_input_stream.h"

#include "classlib/io/file_handle.h"
#include "classlib/io/has_units.h"
#include "classlib/result_exception.h"
#include "platform/win32/files.h"

namespace vq::io {

FileInputStream::FileInputStream(VQHANDLE handle, bool ownsHandle) : m_handle(handle), m_ownsHandle(ownsHandle) {}

FileInputStream::~FileInputStream() { detail::closeFileHandleQuietly(m_handle, m_ownsHandle); }

int32_t FileInputStream::read(signed char* buffer, int32_t count) {
  if (!detail::hasUnits(buffer, count)) return 0;
  DWORD got = 0;
  if (ReadFile(m_handle, buffer, static_cast<DWORD>(count), &got, nullptr)) {
    return got > 0 ? static_cast<int32_t>(got) : -1;
  }
  // The end of the file reported as an error is still the end (the core maps that
  // error to no code of its own).
  DWORD error = GetLastError();
  if (error == ERROR_HANDLE_EOF) return -1;
  HRESULT result = VQResultFromNative(error);
  if (result < 0) throw ResultException(result);
  return 0;
}

void FileInputStream::close() { detail::closeFileHandle(m_handle, m_ownsHandle); }

}  // namespace vq::io
