// The database's collating look-up (GetTableInfo) and its cache of loaded sequences.
#include <strings.h>

#include <cstring>
#include <new>
#include <string>

#include "core/vq_string.h"
#include "platform/win32/files.h"
#include "platform/win32/handle_table.h"
#include "recmgr/column_sequence_name.h"
#include "recmgr/compare_handles.h"
#include "recmgr/dict/column_info.h"
#include "recmgr/dict/columns.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/dict/tables.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/status_codes.h"

namespace {

// One cache entry: the name as asked (cut to 255 characters) and its compare handle.
struct CachedSequence {
  // The array is told only the size of an entry, so this struct must stay plain data; a
  // std::string member would not survive being kept that way.
  char name[256];
  uint32_t handle;
};

constexpr int32_t kCacheRoom = 4;
constexpr uint8_t kSequenceSignature = 0xAC;

// The 265 bytes at the start of the file at `path`; false when it cannot be opened or
// is shorter.
bool readSequence(const std::string& path, uint8_t* sequence) {
  // The first call only measures. One unit more than it reports is allocated, which leaves the
  // text terminated.
  size_t units = VQAnsiToUnicode(nullptr, path.c_str(), 0);
  std::u16string wide(units + 1, u'\0');
  VQAnsiToUnicode(wide.data(), path.c_str(), wide.size());
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD total = 0;
  // A read may deliver fewer bytes than asked, so the loop goes on until the sequence is full or a
  // read delivers 0 at the end of the file. `read` starts at 1 only to let the first pass run.
  for (DWORD read = 1; total < kRecmgrSequenceBytes && read > 0; total += read) {
    if (!ReadFile(file, sequence + total, DWORD(kRecmgrSequenceBytes - total), &read, nullptr)) break;
  }
  CloseHandle(file);
  return total == kRecmgrSequenceBytes;
}

}  // namespace

// Takes three forms of name: the exact text "_CASE", "@table|column" for the sequence of a loaded
// table's column, and otherwise a sequence file. `*compareHandle` is written only on success.
int32_t CRecmgrDatabase::GetTableInfo(const char* name, uint32_t* compareHandle) {
  if (!name || !compareHandle) return kRecmgrTableUnknown;
  if (std::strcmp(name, "_CASE") == 0) {
    *compareHandle = kRecmgrCompareNoCase;
    return 0;
  }
  if (name[0] == '@') {
    char table[kColumnSequencePartChars + 1];
    char column[kColumnSequencePartChars + 1];
    if (!RecmgrParseColumnSequenceName(name, table, column)) return kRecmgrTableUnknown;
    if (!m_tables) return kRecmgrTableUnknown;
    Lock();
    // The column is looked up and its handle read before Unlock, because the entry belongs to the
    // tables collection.
    CTableInfo* entry = nullptr;
    int32_t status = m_tables->LoadedTableByName(table, &entry);
    const CColumnInfo* found = status == 0 ? entry->columnsCollection()->FindByName(column) : nullptr;
    if (found)
      *compareHandle = found->CollatingHandle();
    else if (status == 0)
      status = kRecmgrTableUnknown;
    Unlock();
    return status;
  }
  // Under the lock, so that racing first look-ups load one cache and one entry.
  Lock();
  int32_t status = 0;
  if (uint32_t cached = cachedSequence(name))
    *compareHandle = cached;
  else
    status = LoadCollatingSequence(name, compareHandle);
  Unlock();
  return status;
}

// Answers 0 when nothing matches, so 0 cannot serve as a cached handle. Case is ignored. A name of
// 256 characters or more never matches, since its entry keeps just the first 255 and two long
// names could share those.
uint32_t CRecmgrDatabase::cachedSequence(const char* name) {
  if (!m_sequences) return 0;
  RecmgrArrayLock(m_sequences);
  uint32_t handle = 0;
  CachedSequence entry;
  for (int32_t i = 0; handle == 0 && RecmgrArrayGetAt(m_sequences, &entry, i) == 0; ++i)
    if (strncasecmp(entry.name, name, sizeof entry.name - 1) == 0 && strnlen(name, sizeof entry.name) < sizeof entry.name)
      handle = entry.handle;
  RecmgrArrayUnlock(m_sequences);
  return handle;
}

// Expects the caller to hold the database lock and to have missed in the cache; it does not look
// for an existing entry itself.
int32_t CRecmgrDatabase::LoadCollatingSequence(const char* name, uint32_t* compareHandle) {
  char* joined = MakeDataPath(name);
  if (!joined) return kRecmgrNoMemory;
  uint8_t sequence[kRecmgrSequenceBytes];
  bool read;
  try {
    std::string path(joined);
    // MakeDataPath's buffer is the caller's to release, and the copy in `path` replaces it from
    // here on.
    RecmgrRelease(joined);
    if (path.find('.') == std::string::npos) path += ".alt";
    read = readSequence(path, sequence);
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
  if (!read || sequence[0] != kSequenceSignature) return kRecmgrBadCollatingSequence;
  CachedSequence entry{};
  // The key is the name as asked, not the path, so the same file asked for with and without its
  // extension gets two entries. The zeroed entry keeps the cut name terminated.
  std::strncpy(entry.name, name, sizeof entry.name - 1);
  try {
    entry.handle = RecmgrCompareHandleAdd(sequence);
    if (!m_sequences) m_sequences = RecmgrArrayNew(kCacheRoom, int32_t(sizeof(CachedSequence)), 0, 0);
    if (!m_sequences || RecmgrArrayAppend(m_sequences, &entry) != 0) throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
    // Without an entry nothing would ever remove the handle, so it is given back here. A zero
    // handle means that adding it failed first.
    if (entry.handle) RecmgrCompareHandleRemove(entry.handle);
    return kRecmgrNoMemory;
  }
  *compareHandle = entry.handle;
  return 0;
}

// Each entry owns its compare handle, so the handles go before the array that lists them. The null
// pointer afterwards lets a later look-up start a new cache.
void CRecmgrDatabase::forgetSequences() {
  if (!m_sequences) return;
  CachedSequence entry;
  for (int32_t i = 0; RecmgrArrayGetAt(m_sequences, &entry, i) == 0; ++i) RecmgrCompareHandleRemove(entry.handle);
  RecmgrArrayDestroy(m_sequences);
  m_sequences = nullptr;
}
