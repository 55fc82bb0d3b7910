/*
 * Keeps a list of paths on disk, appending lines to one file and reading them back. The instance
 * is in one of three modes: closed, writing or reading. openForWriting and openForReading switch
 * between them by closing whatever the other left open, because the unshared handle would block a
 * second open. Public operations take the lock first and then rely on the private helpers, which
 * take none. The path is resolved on first need and reused afterwards.
 */
#include "backup/eventhook/durable_file_mgr.h"

#include <utility>

#include "backup/eventhook/handler_singleton.h"
#include "backup/eventhook/open_file_with_flags.h"
#include "backup/eventhook/sw_registry.h"
#include "classlib/io/buffered_reader.h"
#include "classlib/io/input_stream_reader.h"
#include "classlib/io/output_stream_writer.h"
#include "classlib/sync/scoped_lock.h"
#include "core/vq_file.h"
#include "platform/win32/files.h"

namespace {

// Read and write, open always, write-through, append.
constexpr uint32_t kWriteFlags = 0xC0001108;
using namespace handler_file;

// The holder is created once on first use and never deleted, so it stays usable while other static
// objects are being destroyed at exit.
HandlerSingleton<CDurableFileMgr>& holder() {
  static auto* const instance = new HandlerSingleton<CDurableFileMgr>("CDurableFileMgr::m_classLock");
  return *instance;
}

}  // namespace

CDurableFileMgr::CDurableFileMgr() = default;

// An exception leaving a destructor would end the process, so errors from closing stop here.
CDurableFileMgr::~CDurableFileMgr() {
  try {
    closeStream();
  } catch (...) {
  }
}

vq::Reference<CDurableFileMgr> CDurableFileMgr::getInstance() { return holder().get(); }

void CDurableFileMgr::release() { holder().release(); }

// Call it with the lock held, since it fills the members on first use. The flag is set last, so a
// failed lookup is tried again by the next call.
const vq::String& CDurableFileMgr::path() {
  if (m_resolved) return m_path;
  vq::String folder;
  bool read = true;
  try {
    folder = CSWRegistry().getDataPath();
  } catch (...) {
    read = false;
  }
  if (!read) m_messages.raise(E_FAIL, u"STR_DFLMGR_ERR_FINDFILE");
  if (folder.getLength() == 0) m_messages.raise(kEmptyLocation, u"STR_DFLMGR_ERR_EMPTYLOC");
  folder += vq::String(u"\\dfl.txt");
  m_path = folder;
  m_resolved = true;
  return m_path;
}

// The streams are released before the handle they work on, which is closed here and then marked as
// gone.
void CDurableFileMgr::closeStream() {
  m_printer = nullptr;
  m_output = nullptr;
  m_input = nullptr;
  if (m_handle != VQ_NO_HANDLE) VQFileClose(std::exchange(m_handle, VQ_NO_HANDLE));
}

void CDurableFileMgr::openForWriting() {
  if (m_output) return;
  closeStream();
  VQRESULT opened = openFileWithFlags(path().getData(), kWriteFlags, kStreamPermission, kNoSharing, &m_handle);
  if (opened < 0) m_messages.raise(opened, u"STR_DFLMGR_ERR_WRITETOFILE");
  try {
    vq::Reference<vq::io::FileOutputStream> output(new vq::io::FileOutputStream(m_handle, false));
    vq::Reference<vq::io::OutputStreamWriter> writer(new vq::io::OutputStreamWriter(output.get(), nullptr, kBufferBytes));
    m_printer = new vq::io::PrintWriter(writer.get(), true);
    // Set last, because a non-null m_output is what tells openForWriting that the printer is ready
    // as well.
    m_output = output;
  } catch (...) {
    closeStream();
    throw;
  }
}

void CDurableFileMgr::openForReading() {
  if (m_input) return;
  closeStream();
  VQRESULT opened = openFileWithFlags(path().getData(), kReadFlags, kStreamPermission, kNoSharing, &m_handle);
  if (opened < 0) m_messages.raise(opened, u"STR_DFLMGR_ERR_READFILE");
  try {
    m_input = new vq::io::FileInputStream(m_handle, false);
  } catch (...) {
    closeStream();
    throw;
  }
}

bool CDurableFileMgr::exists() {
  vq::sync::ScopedLock guard(&m_lock);
  const vq::String& file = path();
  // With a stream of its own open, the presence check below would fail on the unshared handle.
  if (m_output || m_input) return true;
  VQHANDLE handle = VQ_NO_HANDLE;
  VQRESULT opened = VQFileOpen(file.getData(), kReadFlags, kPresencePermission, &handle);
  if (opened == VQ_E_NOT_FOUND) return false;
  if (opened < 0) m_messages.raise(opened, u"STR_DFLMGR_ERR_OPENFILE");
  VQFileClose(handle);
  return true;
}

void CDurableFileMgr::probe() {
  vq::sync::ScopedLock guard(&m_lock);
  // This must come before openForWriting, which creates a missing file and would make the answer
  // always true.
  const bool existed = exists();
  openForWriting();
  if (!existed) m_printer->print("testing");
  m_printer->flush();
  // Only a file created by this call is deleted; remove closes the stream first and takes the
  // recursive lock again.
  if (!existed) remove();
}

// Lines go out one by one, so an error midway leaves the earlier entries in the file.
void CDurableFileMgr::addFiles(CFileList* files) {
  vq::sync::ScopedLock guard(&m_lock);
  openForWriting();
  vq::Reference<CFileList::CBytesIter> entries = files->createIterator();
  while (entries->next()) writeEntry(entries->getName(), entries->getNameLength());
}

// The printer was made with automatic flushing and the handle with write-through, so println alone
// pushes the line out.
void CDurableFileMgr::writeEntry(const char* bytes, int32_t length) {
  m_printer->println(vq::String(bytes, length, nullptr));
}

vq::Reference<CFileList> CDurableFileMgr::readFiles() {
  vq::sync::ScopedLock guard(&m_lock);
  vq::Reference<CFileList> files(new CFileList());
  if (!exists()) return files;
  // If the file was open for writing, this closes that stream, and the next addFiles opens it
  // again for appending.
  openForReading();
  // From the start again, so that a second read sees every line too.
  LARGE_INTEGER start{};
  SetFilePointerEx(m_handle, start, nullptr, FILE_BEGIN);
  // Decoder and reader are new for each read, since buffers filled earlier would not follow the
  // handle back to the start.
  vq::Reference<vq::io::InputStreamReader> decoder(new vq::io::InputStreamReader(m_input.get(), nullptr, kBufferBytes));
  vq::Reference<vq::io::BufferedReader> lines(new vq::io::BufferedReader(decoder.get(), kBufferBytes));
  vq::String line;
  while (lines->readLine(line) > 0) files->addFile(line.getBytes());
  return files;
}

void CDurableFileMgr::remove() {
  vq::sync::ScopedLock guard(&m_lock);
  const vq::String& file = path();
  // An open handle without sharing would keep the file from being deleted.
  closeStream();
  VQRESULT deleted = VQFileDelete(file.getData());
  if (deleted == 0 || deleted == VQ_E_NOT_FOUND) return;
  if (deleted == E_ACCESSDENIED) {
    // Only the read-only attribute is cleared: the owner may read and write again.
    if (!SetFileAttributesW(file.getData(), FILE_ATTRIBUTE_NORMAL)) {
      m_messages.raise(VQResultFromNative(GetLastError()), u"STR_DFLMGR_ERR_CHANGEATTRIB");
    }
    // There is one retry only, and now just 0 counts as success; any other result is raised with
    // the code of this second attempt.
    deleted = VQFileDelete(file.getData());
    if (deleted == 0) return;
  }
  m_messages.raise(deleted, u"STR_DFLMGR_ERR_DELETEFILE");
}
