#include "recmgr/dict/table_info.h"

#include <cstring>

#include "platform/win32/text.h"
#include "recmgr/dict/attributes.h"
#include "recmgr/dict/column_info.h"
#include "recmgr/dict/columns.h"
#include "recmgr/dict/indexes.h"
#include "recmgr/recmgr_array.h"
#include "recmgr/tvrn_file.h"

void RecmgrPadField(uint8_t* out, const char* text, size_t width) {
  size_t length = std::strlen(text);
  if (length > width) length = width;
  std::memset(out, ' ', width);
  std::memcpy(out, text, length);
}

CTableInfo::CTableInfo(CRecmgrDatabase* database, const char* name) : m_database(database) {
  setName(name, std::strlen(name));
}

CTableInfo::~CTableInfo() {
  setAttributes(nullptr);
  setColumnsCollection(nullptr);
  setBookmarkSegment(nullptr);
  if (m_segments) {
    for (int32_t i = RecmgrArrayCount(m_segments) - 1; i >= 0; --i) {
      CSystemInfo* segment = nullptr;
      if (RecmgrArrayGetAt(m_segments, &segment, i) == 0) delete segment;
    }
    RecmgrArrayDestroy(m_segments);
  }
  delete m_bookmark;
  if (m_columns == nullptr) return;
  for (int32_t i = RecmgrArrayCount(m_columns) - 1; i >= 0; --i) {
    CSystemInfo* column = nullptr;
    if (RecmgrArrayGetAt(m_columns, &column, i) == 0) delete column;
  }
  RecmgrArrayDestroy(m_columns);
}

void CTableInfo::setAttributes(CAttrib* attributes) {
  if (attributes == m_attributes) return;
  if (m_attributes) m_attributes->Release();
  m_attributes = attributes;
}

void CTableInfo::setColumnsCollection(CColumns* columns) {
  if (columns == m_columnsCollection) return;
  if (m_columnsCollection) m_columnsCollection->Close();
  m_columnsCollection = columns;
}

void CTableInfo::setBookmarkSegment(CIndexInfo* segment) {
  if (segment == m_bookmarkSegment) return;
  delete m_bookmarkSegment;
  m_bookmarkSegment = segment;
}

void CTableInfo::setBookmarkColumn(CColumnInfo* column) {
  if (column == m_bookmark) return;
  delete m_bookmark;
  m_bookmark = column;
}

void CTableInfo::setName(const char* name, size_t length) {
  if (length > kNameChars) length = kNameChars;
  std::memcpy(m_name, name, length);
  m_name[length] = '\0';
  CTvrnFile::TrimRight(m_name, length);
  const size_t trimmed = std::strlen(m_name);
  std::memset(m_wideName, 0, sizeof m_wideName);
  if (trimmed > 0)
    MultiByteToWideChar(CP_ACP, 0, m_name, int(trimmed), reinterpret_cast<LPWSTR>(m_wideName), int(kNameChars));
}

void CTableInfo::setLocation(const char* location) {
  size_t length = std::strlen(location);
  if (length > kLocationChars) length = kLocationChars;
  std::memcpy(m_location, location, length);
  m_location[length] = '\0';
}

CTableInfo* CTableInfo::FromRow(CRecmgrDatabase* database, const uint8_t* row, size_t length) {
  uint8_t whole[kXFileRowSize] = {};
  std::memcpy(whole, row, length < sizeof whole ? length : sizeof whole);
  auto* entry = new CTableInfo(database, "");
  entry->setName(reinterpret_cast<const char*>(whole + 2), kNameChars);
  std::memcpy(entry->m_location, whole + 22, kLocationChars);
  CTvrnFile::TrimRight(entry->m_location, kLocationChars);
  entry->m_tableId = uint16_t(whole[0] | whole[1] << 8);
  if (whole[86] & kXFileDictionaryTable) entry->m_tableFlags |= kTableFlagDictionary;
  entry->m_formatMark = (whole[86] & kXFileWrittenByLibrary) == 0;
  entry->m_changeCounter = uint16_t(whole[95] | whole[96] << 8);
  return entry;
}
