#include "backup/api/vlqr_log.h"

#include <memory>
#include <string>
#include <string_view>

#include "backup/api/vlqr_log_writer.h"
#include "classlib/i18n/string_bundle.h"
#include "classlib/io/file_output_stream.h"
#include "classlib/io/output_stream_writer.h"
#include "classlib/log/logger.h"
#include "classlib/reference.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "classlib/sync/semaphore.h"
#include "core/vq_file.h"
#include "core/vq_string.h"
#include "core/vq_sync.h"
#include "platform/win32/files.h"

struct VlqrLogHandle {
  vq::Reference<vq::log::Logger> logger;
  vq::Reference<vq::i18n::StringBundle> messageSet;  // null when none was named
  vq::Reference<vq::io::FileOutputStream> stream;
  VQHANDLE file = VQ_NO_HANDLE;  // the stream's own handle, for the header and the seeks
  vq::Reference<vq::io::OutputStreamWriter> writer;
  vq::Reference<VlqrLogWriter> processor;
  vq::Reference<vq::sync::Semaphore> semaphore;  // named by the log's path, across processes
  int32_t references = 1;
};

namespace {

constexpr std::u16string_view kDefaultFileName = u"vlqr.log";
constexpr std::u16string_view kDefaultComponent = u"UNKNOWN";
constexpr size_t kComponentWidth = 10;
constexpr int32_t kWriterBufferBytes = 2048;
constexpr uint32_t kNewFileMode = 0600;

// The byte-order mark, the title and the ruler that start an empty log.
constexpr std::string_view kHeader =
    "\xEF\xBB\xBF"
    "Date & Time                 Component       Process  Process Name    Computer Name   Type  Message\r\n"
    "--------------------------- --------------- -------- --------------- --------------- ----- "
    "-------------------------------------------------------------------------\r\n";

// The path in 8-bit text, as long as the conversion needs.
std::string eightBitPath(const std::u16string& path) {
  size_t needed = VQUnicodeToAnsi(nullptr, path.c_str(), 0);
  if (needed == SIZE_MAX) throw vq::ResultException(E_FAIL);
  std::string bytes(needed + 1, '\0');
  VQUnicodeToAnsi(bytes.data(), path.c_str(), bytes.size());
  bytes.resize(needed);
  return bytes;
}

vq::String componentName(const char16_t* given) {
  std::u16string name(given ? std::u16string_view(given) : kDefaultComponent);
  if (name.size() < kComponentWidth) name.resize(kComponentWidth, u' ');
  return vq::String(name.data(), static_cast<int32_t>(name.size()));
}

// Writes the header into an empty file. Any failure leaves the file as it is: the
// log goes on without a header.
void writeHeader(VlqrLogHandle& handle) {
  try {
    handle.semaphore->wait();
  } catch (...) {
    return;
  }
  // One byte before the end exists only in a file that is not empty.
  if (SetFilePointer(handle.file, -1, nullptr, FILE_END) == INVALID_SET_FILE_POINTER &&
      SetFilePointer(handle.file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER) {
    DWORD written = 0;
    WriteFile(handle.file, kHeader.data(), static_cast<DWORD>(kHeader.size()), &written, nullptr);
  }
  try {
    handle.semaphore->post();
  } catch (...) {
  }
}

// Gives up what a handle holds: the semaphore first, the logger last (until then it
// still holds the processor, and through it the writer and the stream).
void releaseMembers(VlqrLogHandle& handle) {
  handle.semaphore = nullptr;
  handle.processor = nullptr;
  handle.writer = nullptr;
  handle.stream = nullptr;
  handle.messageSet = nullptr;
  handle.logger = nullptr;
}

// Undoes a failed open: nothing of the handle is left.
void discard(VlqrLogHandle& handle) {
  try {
    if (handle.logger) handle.logger->setEnabled(false);
    if (handle.writer) handle.writer->close();
  } catch (...) {
  }
  try {
    if (handle.stream) handle.stream->close();
  } catch (...) {
  }
  try {
    releaseMembers(handle);
  } catch (...) {
  }
}

std::unique_ptr<VlqrLogHandle> openHandle(const std::u16string& path, const char16_t* messageSet,
                                          const char16_t* component) {
  auto handle = std::make_unique<VlqrLogHandle>();
  try {
    handle->logger = vq::log::Logger::create(componentName(component));
    VQRESULT opened =
        VQFileOpen(path.c_str(), VQ_FILE_WRITE | VQ_FILE_CREATE | VQ_FILE_APPEND, kNewFileMode, &handle->file);
    if (opened != 0) throw vq::ResultException(opened);
    handle->stream = new vq::io::FileOutputStream(handle->file, true);
    handle->writer = new vq::io::OutputStreamWriter(handle->stream.get(), u"UTF-8", kWriterBufferBytes);
    handle->processor = new VlqrLogWriter(handle->writer.get());
    handle->logger->setProcessor(handle->processor.get());
    if (messageSet) handle->messageSet = vq::i18n::StringBundle::getBundle(vq::String(messageSet));
    handle->logger->setEnabled(true);
    handle->semaphore = new vq::sync::Semaphore(1, eightBitPath(path).c_str(), VQ_SEMAPHORE_CROSS_PROCESS);
    handle->logger->setFieldEnabled(vq::String(u"sequence"), false);
    handle->logger->setFieldEnabled(vq::String(u"thread"), false);
    handle->logger->setFieldEnabled(vq::String(u"timestamp"), true);
    handle->logger->setFieldEnabled(vq::String(u"level"), true);
    handle->logger->setFieldEnabled(vq::String(u"text"), true);
  } catch (...) {
    // A file opened before the stream took it over is closed here.
    if (!handle->stream && handle->file != VQ_NO_HANDLE) VQFileClose(handle->file);
    discard(*handle);
    throw;
  }
  return handle;
}

}  // namespace

VQRESULT VlqrLogOpen(VlqrLogHandle** handle, const char16_t* messageSet, const char16_t* componentName,
                     const char16_t* fileName) {
  if (!handle) return E_FAIL;
  try {
    char16_t directory[VlqrLogWriter::kLogDirectorySize];
    directory[0] = 0;
    VlqrLogWriter::getLogDirectory(directory, VlqrLogWriter::kLogDirectorySize);
    std::u16string path(directory);
    path.append(u"\\").append(fileName ? std::u16string_view(fileName) : kDefaultFileName);
    if (*handle) return 0;
    std::unique_ptr<VlqrLogHandle> made = openHandle(path, messageSet, componentName);
    *handle = made.release();
    writeHeader(**handle);
    return 0;
  } catch (...) {
    *handle = nullptr;
    return E_FAIL;
  }
}

VQRESULT VlqrLogWrite(VlqrLogHandle* handle, int32_t level, const char* text) {
  if (!handle) return E_FAIL;
  try {
    vq::String message(text, -1, nullptr);
    handle->semaphore->wait();
    try {
      // O_APPEND already writes at the end; the move keeps the handle's own position
      // there as well, and its failure changes nothing for the line.
      SetFilePointer(handle->file, 0, nullptr, FILE_END);
      handle->logger->log(level, message);
    } catch (...) {
      handle->semaphore->post();
      throw;
    }
    handle->semaphore->post();
    return 0;
  } catch (...) {
    return E_FAIL;
  }
}

VQRESULT VlqrLogClose(VlqrLogHandle** handle) {
  if (!handle || !*handle) return 0;
  VlqrLogHandle* open = *handle;
  if (open->references-- != 1) return 0;
  try {
    open->logger->setEnabled(false);
    releaseMembers(*open);
  } catch (...) {
  }
  delete open;
  *handle = nullptr;
  return 0;
}
