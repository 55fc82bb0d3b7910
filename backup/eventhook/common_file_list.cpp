/*
 * Reads a list file once, keeps its text and turns its entries into a list of concrete files. Data
 * runs from the registry folders through resolvePaths to exists, then through openForReading into
 * the text that getContent caches, and expand works on that text. For a pattern entry, expand
 * gathers the plain files of the entry's folder with collectDirectory and keeps those that
 * matchPattern accepts. The handle, the stream and the cached text belong together: close gives up
 * all three, while the resolved paths remain.
 */
#include "backup/eventhook/common_file_list.h"

#include <algorithm>
#include <string>
#include <utility>

#include "backup/eventhook/open_file_with_flags.h"
#include "backup/eventhook/sw_registry.h"
#include "classlib/exception.h"
#include "classlib/io/buffered_reader.h"
#include "classlib/io/input_stream_reader.h"
#include "classlib/result_exception.h"
#include "classlib/sync/scoped_lock.h"
#include "core/vq_file.h"
#include "platform/pathmatch/c_regex_matchw.h"
#include "platform/win32/directories.h"
#include "platform/win32/files.h"

namespace {

using namespace handler_file;
// Capacity that matchPattern reports for the detail buffer whatever its real size, so an array
// passed to it must hold at least this many units.
constexpr int kDetailUnits = 1024;

// A folder setting: the value, or the key's error when it cannot be read or is empty.
template <class Read>
vq::String readFolder(Read read, MessageSet& messages, const char16_t* unreadable, const char16_t* empty) {
  // An unreadable setting and an empty one end in different errors: the first with E_FAIL, the
  // second with kEmptyLocation. The exception of the read itself is swallowed, and the caller sees
  // just the key's error.
  vq::String folder;
  bool readable = true;
  try {
    folder = read();
  } catch (...) {
    readable = false;
  }
  if (!readable) messages.raise(E_FAIL, unreadable);
  if (folder.getLength() == 0) messages.raise(kEmptyLocation, empty);
  return folder;
}

// Only these two characters make a pattern; an entry with other special characters but neither of
// these is taken as a plain path.
bool isPattern(const vq::String& entry) { return entry.indexOf(u'*') >= 0 || entry.indexOf(u'?') >= 0; }

}  // namespace

bool matchPattern(const vq::String& context, const vq::String& pattern, const vq::String& text, char16_t* detail,
                  bool* failed) {
  int detailLength = kDetailUnits;
  detail[0] = 0;
  // The length goes in as the capacity and is read back as the length of the error text. A result
  // of 0 with length 0 is therefore a plain mismatch, while 0 with length 12 is a failed
  // evaluation.
  const int matched = c_regex_matchw(context.getData(), pattern.getData(), text.getData(), detail, &detailLength);
  *failed = matched == 0 && detailLength != 0;
  return matched != 0;
}

CCommonFileList::CCommonFileList(const char16_t* fileName, const char* lockName)
    : m_lock(lockName), m_fileName(fileName) {}

CCommonFileList::~CCommonFileList() { closeStream(); }

void CCommonFileList::resolvePaths() {
  vq::sync::ScopedLock guard(&m_lock);
  // Each flag is set after its value is stored, so a raise leaves it false. If the data path
  // succeeds and the install folder fails, the next call reads only the install folder again.
  if (!m_resolved) {
    vq::String path = readFolder([] { return CSWRegistry().getDataPath(); }, m_messages, u"STR_ERR_FINDFILE",
                                 u"STR_ERR_EMPTYLOC");
    path.append(vq::String(u"\\")).append(vq::String(m_fileName));
    m_path = path;
    m_resolved = true;
  }
  if (!m_installDataRead) {
    m_installData = readFolder([] { return CSWRegistry().getInstallData(); }, m_messages, u"STR_ERR_FINDKORDB",
                               u"STR_ERR_KORDBEMPTYLOC");
    m_installDataRead = true;
  }
}

bool CCommonFileList::exists() {
  vq::sync::ScopedLock guard(&m_lock);
  resolvePaths();
  // The open stream holds the file without sharing, so a second open here would fail although the
  // file is there.
  if (m_stream) return true;
  VQHANDLE handle = VQ_NO_HANDLE;
  const VQRESULT opened = VQFileOpen(m_path.getData(), kReadFlags, kPresencePermission, &handle);
  if (opened == VQ_E_NOT_FOUND) return false;
  if (opened < 0) m_messages.raise(opened, u"STR_ERR_OPENFILE");
  VQFileClose(handle);
  return true;
}

// Lines "C:\a" and "D:\b;E:\c" give "C:\a;D:\b;E:\c;". A file whose first line is empty gives an
// empty text that is cached all the same, unlike a missing file.
vq::String CCommonFileList::getContent() {
  vq::sync::ScopedLock guard(&m_lock);
  if (m_cached) return m_content;
  if (!exists()) return vq::String();
  openForReading();
  vq::String content;
  try {
    vq::Reference<vq::io::InputStreamReader> decoder(
        new vq::io::InputStreamReader(m_stream.get(), nullptr, kBufferBytes));
    vq::Reference<vq::io::BufferedReader> lines(new vq::io::BufferedReader(decoder.get(), kBufferBytes));
    vq::String line;
    // Up to the first empty line; each line whole, no trimming.
    while (lines->readLine(line) > 0) content.append(line).append(vq::String(u";"));
  } catch (...) {
    // Half a read is no content: the next call opens and reads from the start.
    closeStream();
    throw;
  }
  m_content = content;
  m_cached = true;
  return m_content;
}

void CCommonFileList::openForReading() {
  if (m_stream) return;
  const VQRESULT opened = openFileWithFlags(m_path.getData(), kReadFlags, kStreamPermission, kNoSharing, &m_handle);
  if (opened < 0) m_messages.raise(opened, u"STR_ERR_READFILE");
  // The handle is already open here, so it must be closed if the stream object cannot be made.
  try {
    m_stream = new vq::io::FileInputStream(m_handle, false);
  } catch (...) {
    closeStream();
    throw;
  }
}

// The stream goes before the handle it reads from. The exchange resets the member before the
// close, so a repeated call finds nothing left to close.
void CCommonFileList::closeStream() {
  m_stream = nullptr;
  if (m_handle != VQ_NO_HANDLE) VQFileClose(std::exchange(m_handle, VQ_NO_HANDLE));
}

void CCommonFileList::close() {
  vq::sync::ScopedLock guard(&m_lock);
  closeStream();
  m_content = vq::String();
  m_cached = false;
}

bool CCommonFileList::hasContent() {
  vq::sync::ScopedLock guard(&m_lock);
  return getContent().getLength() > 0;
}

void CCommonFileList::raisePatternError(const char16_t* key, const vq::String& name, const char16_t* detail) {
  vq::String text = m_messages.text(key);
  if (text.getLength() == 0) throw vq::ResultException(E_FAIL, vq::String(detail));
  vq::String message;
  message.format(text, name.getData());
  throw vq::ResultException(E_FAIL, message);
}

vq::String CCommonFileList::expand() {
  vq::sync::ScopedLock guard(&m_lock);
  vq::String content = getContent();
  if (content.getLength() == 0) return content;
  // The content "C:\a.dat;C:\d\*.log;" loses its final separator and reaches addList as
  // "C:\a.dat,C:\d\*.log".
  content.trim(u";", 1, vq::String::kTrimBoth);
  content.translate(u';', u',');
  CFileList entries;
  entries.addList(content.getBytes());
  CFileList result;
  char16_t detail[kDetailUnits];
  vq::Reference<CFileList::CBytesIter> walk = entries.createIterator();
  while (walk->next()) {
    const std::string bytes(walk->getName(), static_cast<size_t>(walk->getNameLength()));
    const vq::String entry(bytes.data(), static_cast<int32_t>(bytes.size()), nullptr);
    if (!isPattern(entry)) {
      result.addFile(bytes.c_str());
      continue;
    }
    // Either slash may separate folders, and the later one wins: "C:\d/e\*.log" has them at 4 and
    // 6, so the folder is "C:\d/e".
    const int32_t cut = std::max(entry.lastIndexOf(u'\\'), entry.lastIndexOf(u'/'));
    CFileList candidates;
    collectDirectory(cut >= 0 ? entry.substring(0, cut) : entry, &candidates);
    vq::Reference<CFileList::CBytesIter> files = candidates.createIterator();
    while (files->next()) {
      const std::string file(files->getName(), static_cast<size_t>(files->getNameLength()));
      const vq::String candidate(file.data(), static_cast<int32_t>(file.size()), nullptr);
      bool failed = false;
      // The pattern is compared with the candidate's full path, not with its file name alone, and
      // it is evaluated only when the folder yields a candidate.
      if (matchPattern(vq::String(), entry, candidate, detail, &failed)) {
        result.addFile(file.c_str());
      } else if (failed) {
        raisePatternError(u"STR_IFL_ERR_PARSEPATTERN", candidate, detail);
      }
    }
  }
  vq::String text = result.getText();
  text.trim(u";", 1, vq::String::kTrimBoth);
  return text;
}

// Adds the full paths of the plain files directly in the folder; subfolders are not entered.
void CCommonFileList::collectDirectory(const vq::String& folder, CFileList* files) {
  // The search goes through the default encoding, as the handler's narrow texts do.
  const vq::String narrow(folder.getBytes(), -1, nullptr);
  vq::String search(narrow);
  search.append(vq::String(u"\\*"));
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW(search.getData(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A folder that is not there holds no files.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
    m_messages.raise(E_FAIL, u"STR_IFL_ERR_COLLECTDIRFILE");
  }
  bool listed = true;
  try {
    do {
      // In a do-while loop, continue goes to the condition, so FindNextFileW still advances. The
      // entries "." and ".." are directories and drop out here too.
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      vq::String path(narrow);
      path.append(vq::String(u"\\")).append(vq::String(found.cFileName));
      files->addFile(path.getBytes());
    } while (FindNextFileW(find, &found));
    // FindNextFileW returns false at the end and on failure alike; the error code tells them apart
    // and must be read before FindClose can change it.
    listed = GetLastError() == ERROR_NO_MORE_FILES;
  } catch (const vq::Exception&) {
    // The failure is only noted, so that FindClose runs before the raise below; the caught
    // exception's own code gives way to E_FAIL.
    listed = false;
  }
  FindClose(find);
  if (!listed) m_messages.raise(E_FAIL, u"STR_IFL_ERR_COLLECTDIRFILE");
}
