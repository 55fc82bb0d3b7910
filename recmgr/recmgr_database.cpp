#include "recmgr/recmgr_database.h"

#include <cstring>
#include <new>

#include "recmgr/dict/system_info.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/session.h"
#include "recmgr/status_codes.h"
#include "recmgr/tvrn_file.h"

namespace {

void copyLimited(char* out, size_t chars, const char* text) {
  size_t length = text ? std::strlen(text) : 0;
  if (length > chars) length = chars;
  if (length) std::memcpy(out, text, length);
  out[length] = '\0';
}

constexpr size_t kCounterAt = 95;
constexpr size_t kChangedTableAt = 93;

}  // namespace

CRecmgrDatabase::CRecmgrDatabase(RecordCall& call) : m_call(call) { InitializeCriticalSection(&m_lock); }

CRecmgrDatabase::~CRecmgrDatabase() {
  for (RecmgrArray*& list : m_lists) {
    if (list == nullptr) continue;
    CSystemInfo* element = nullptr;
    for (int32_t i = RecmgrArrayCount(list) - 1; i >= 0; --i)
      if (RecmgrArrayGetAt(list, &element, i) == 0) delete element;
    RecmgrArrayDestroy(list);
    list = nullptr;
  }
  for (CTvrnFile*& file : m_files) {
    if (file == nullptr) continue;
    file->Close();
    delete file;
    file = nullptr;
  }
  if (m_transactionSession) m_transactionSession->EndSession();
  if (m_fileSession) m_fileSession->EndSession();
  DeleteCriticalSection(&m_lock);
}

CRecmgrDatabase::Text CRecmgrDatabase::copyText(const char* text) {
  const size_t length = std::strlen(text);
  Text copy(static_cast<char*>(RecmgrAllocate(length + 1)));
  std::memcpy(copy.get(), text, length + 1);
  return copy;
}

int32_t CRecmgrDatabase::Prepare(const char* dictionaryPath, const char* name, const CSession& opening) {
  try {
    m_dictionaryPath = copyText(dictionaryPath);
    m_dataPath = copyText("");
    m_name = copyText(name);
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
  copyLimited(m_databaseUser, kLoginChars, opening.databaseUser());
  copyLimited(m_databasePassword, kLoginChars, opening.databasePassword());
  copyLimited(m_loginUser, kLoginChars, opening.loginUser());
  copyLimited(m_loginPassword, kLoginChars, opening.loginPassword());
  m_formatVersion = opening.fileVersion();
  RecmgrSystemOwnerName(m_securityMarker);
  if (m_transactionSession == nullptr &&
      CSession::Create(nullptr, nullptr, nullptr, 0, &m_transactionSession, m_call) != 0)
    return kRecmgrNoMemory;
  if (m_fileSession == nullptr && CSession::Create(nullptr, nullptr, nullptr, 0, &m_fileSession, m_call) != 0)
    return kRecmgrNoMemory;
  return 0;
}

void CRecmgrDatabase::setSecurityMarker(const char* marker) {
  copyLimited(m_securityMarker, kSystemOwnerNameSize - 1, marker);
  CTvrnFile::TrimRight(m_securityMarker, std::strlen(m_securityMarker));
}

char* CRecmgrDatabase::MakeDataPath(const char* name) const {
  const size_t nameLength = std::strlen(name);
  const bool absolute = name[0] == '\\' || (nameLength > 1 && name[1] == ':');
  const char* directory = absolute ? "" : GetDictionaryPath();
  const size_t directoryLength = std::strlen(directory);
  const bool separator = directoryLength > 0 && directory[directoryLength - 1] != '\\';
  char* path;
  try {
    path = static_cast<char*>(RecmgrAllocate(directoryLength + separator + nameLength + 1));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  std::memcpy(path, directory, directoryLength);
  if (separator) path[directoryLength] = '\\';
  std::memcpy(path + directoryLength + separator, name, nameLength + 1);
  return path;
}

int32_t CRecmgrDatabase::BumpCatalogVersion(uint16_t tableId) {
  CTvrnFile* file = fileSlot(DictionaryFile::File);
  if (file == nullptr) return RecmgrFileStatus(3);
  Lock();
  uint8_t row[kXFileRowSize] = {};
  char key[21] = "x$file";
  CTvrnFile::PadRight(key, 20);
  int32_t status = file->GetEqual(row, sizeof row, key, 20, 1, 0);
  if (status == 0) {
    const uint16_t counter = uint16_t((row[kCounterAt] | row[kCounterAt + 1] << 8) + 1);
    row[kChangedTableAt] = uint8_t(tableId);
    row[kChangedTableAt + 1] = uint8_t(tableId >> 8);
    row[kCounterAt] = uint8_t(counter);
    row[kCounterAt + 1] = uint8_t(counter >> 8);
    status = file->Update(row, sizeof row);
    if (status == 0) m_catalogueCounter = counter;
  }
  Unlock();
  return RecmgrFileStatus(status);
}
