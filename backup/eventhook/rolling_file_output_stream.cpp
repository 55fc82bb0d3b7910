#include "backup/eventhook/rolling_file_output_stream.h"

#include "classlib/result_exception.h"
#include "core/vq_core.h"
#include "core/vq_file.h"
#include "platform/win32/files.h"

namespace vlqr::backup {

namespace {

// Room kept below the limit: a roll comes before the line that would pass it.
constexpr int64_t kLineRoom = 100;

// Text files are nobody else's business and never programs.
constexpr uint32_t kNewFileMode = 0600;

// The rename errors that the C runtime reports as a missing or inaccessible file
// (ENOENT, EACCES, EPERM); a roll skips those files.
bool isMissingOrInaccessible(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return true;
    default:
      return false;
  }
}

void deleteIfThere(const vq::String& path) {
  VQRESULT deleted = VQFileDelete(path.getData());
  if (deleted != 0 && deleted != VQ_E_NOT_FOUND && deleted != E_ACCESSDENIED) throw vq::ResultException(deleted);
}

void renameIfThere(const vq::String& from, const vq::String& to) {
  if (!MoveFileW(from.getData(), to.getData()) && !isMissingOrInaccessible(GetLastError())) {
    throw vq::ResultException(E_FAIL);
  }
}

}  // namespace

RollingFileOutputStream::RollingFileOutputStream(const vq::String& path, int64_t sizeLimit, int32_t generations)
    : m_path(path),
      m_generationPattern(path.substring(0, path.getLength() - 1) + u"{0}"),
      m_sizeLimit(sizeLimit),
      m_generations(generations) {
  rollIfFull();
}

RollingFileOutputStream::~RollingFileOutputStream() {
  try {
    closeCurrent();
  } catch (...) {
  }
}

void RollingFileOutputStream::write(const signed char* data, int32_t count) {
  rollIfFull();
  m_current->write(data, count);
  if (count > 0) m_size += count;
}

void RollingFileOutputStream::flush() {
  if (m_current) m_current->flush();
}

void RollingFileOutputStream::rollIfFull() {
  if (!m_current) open();
  if (m_size + kLineRoom < m_sizeLimit) return;
  closeCurrent();
  deleteIfThere(generationPath(m_generations));
  for (int32_t generation = m_generations; generation >= 2; --generation) {
    renameIfThere(generationPath(generation - 1), generationPath(generation));
  }
  renameIfThere(m_path, generationPath(1));
  open();
}

void RollingFileOutputStream::open() {
  VQHANDLE file = VQ_NO_HANDLE;
  VQRESULT opened = VQFileOpen(m_path.getData(), VQ_FILE_WRITE | VQ_FILE_CREATE | VQ_FILE_APPEND, kNewFileMode, &file);
  if (opened != 0) throw vq::ResultException(opened);
  // The stream owns the handle from here, also when the move fails.
  vq::Reference<vq::io::FileOutputStream> stream(new vq::io::FileOutputStream(file, true));
  LARGE_INTEGER end{};
  if (!SetFilePointerEx(file, LARGE_INTEGER{}, &end, FILE_END)) {
    throw vq::ResultException(VQResultFromNative(GetLastError()));
  }
  m_current = stream;
  m_size = end.QuadPart;
}

void RollingFileOutputStream::closeCurrent() {
  if (!m_current) return;
  // The stream is given up even when its flush or close fails.
  vq::Reference<vq::io::FileOutputStream> current = std::move(m_current);
  current->flush();
  current->close();
}

vq::String RollingFileOutputStream::generationPath(int32_t generation) const {
  vq::String path;
  path.format(m_generationPattern, vq::String::valueOf(generation).getData());
  return path;
}

}  // namespace vlqr::backup
