/*
 * Describes one column of a table and answers what its values look like to a caller. FromRow
 * decodes a packed dictionary row into a column, settles its null mode from the flags and the
 * owner's format mark, and the other methods derive type code, length, precision and reported
 * flags from those fields. A session can change the answers, because access compatibility affects
 * type 4 and the digit limits. Each column holds a handle in the handle table from constructor to
 * destructor, and a second one while it has a collating sequence.
 */
#include "recmgr/dict/column_info.h"

#include <algorithm>
#include <cstring>

#include "recmgr/compare_handles.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/dict/types.h"
#include "recmgr/handle_table.h"
#include "recmgr/security_context.h"
#include "recmgr/session.h"
#include "recmgr/tvrn_file.h"

namespace {

constexpr size_t kIdAt = 0, kNameAt = 4, kTypeAt = 24, kOffsetAt = 25, kSizeAt = 27, kDecimalsAt = 29, kFlagsAt = 30;

// Reads the low byte first. Going byte by byte matters because offset and size sit at the odd
// positions 25 and 27 of the row.
uint16_t get16(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }

bool compatible(const CSession* session) { return session != nullptr && session->accessCompatibility(); }

// The SQL type number of the type code.
int32_t sqlType(uint8_t type, uint32_t size, int16_t decimals, uint16_t flags, bool compat) {
  const bool binary = (flags & kColumnBinary) != 0;
  switch (type) {
    case 0: return binary ? 9 : size < 256 ? 10 : 12;
    case 1:
    case 14:
      if (size == 8 || decimals > 0) return 103;
      if (size == 1) return 2;
      if (size == 2) return 3;
      if (size == 4) return 4;
      return type == 1 ? 0 : 11;
    case 2:
    case 9: return size == 4 ? 6 : size == 8 ? 7 : 0;
    case 3: return size == 4 ? 101 : 0;
    case 4: return compat ? 10 : size == 4 ? 102 : 0;
    case 5: case 6: case 8: case 17: case 18: return 103;
    case 7: return size == 1 ? 1 : size == 2 ? 3 : 0;
    case 10: return binary ? 106 : 104;
    case 11: return size < 256 ? 104 : 12;
    case 12: case 13: case 21: return binary ? 11 : 12;
    case 15: return size == 2 ? 3 : size == 4 ? 4 : 0;
    case 16: return size == 1 ? 1 : 0;
    case 19: return size == 8 ? 103 : 0;
    case 20: case 30: return size == 8 ? 8 : 0;
    default: return 0;
  }
}

std::unique_ptr<char[]> copyText(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t length = std::strlen(text);
  auto copy = std::make_unique<char[]>(length + 1);
  std::memcpy(copy.get(), text, length + 1);
  return copy;
}

}  // namespace

CColumnInfo::CColumnInfo(CTableInfo* owner, const char* name) : m_owner(owner) {
  size_t length = std::strlen(name);
  if (length > kNameChars) length = kNameChars;
  std::memcpy(m_name, name, length);
  CTvrnFile::TrimRight(m_name, length);
  m_bookmark = std::strcmp(m_name, "_BOOKMARK") == 0;
  m_wideName = RecmgrAnsiToWide(m_name);
  // When the handle cannot be added, the constructor fails and the destructor does not run, so the
  // wide name has to be freed here.
  try {
    m_handle = RecmgrHandleAdd(RecmgrHandleKind::kColumn, this);
  } catch (...) {
    RecmgrFreeWide(m_wideName);
    throw;
  }
}

CColumnInfo::~CColumnInfo() {
  RecmgrHandleRemove(m_handle, RecmgrHandleKind::kColumn);
  clearSequence();
  RecmgrFreeWide(m_wideName);
}

// A short row counts as filled up with zeros and a longer one is cut, so the fixed offsets stay
// inside the local copy. The caller owns the returned column.
CColumnInfo* CColumnInfo::FromRow(CTableInfo* owner, const uint8_t* row, size_t length) {
  uint8_t whole[kXFieldRowSize] = {};
  std::memcpy(whole, row, std::min(length, sizeof whole));
  char name[kNameChars + 1] = {};
  std::memcpy(name, whole + kNameAt, kNameChars);
  auto* column = new CColumnInfo(owner, name);
  column->m_id = int16_t(get16(whole + kIdAt));
  column->m_type = whole[kTypeAt];
  column->m_offset = get16(whole + kOffsetAt);
  column->m_size = get16(whole + kSizeAt);
  column->m_decimals = whole[kDecimalsAt];
  column->m_flags = get16(whole + kFlagsAt);
  if (column->m_type == 1 && column->m_size == 1 && (column->m_flags & kColumnSigned) == 0) column->m_type = 14;
  // Under the format mark a nullable column has no indicator byte and uses kNullLegacy. So do
  // dates, the digit types and type 20 even when not nullable; the other types become kNullNever.
  const bool formatMark = owner != nullptr && owner->formatMark();
  if (column->m_flags & kColumnNullable) {
    column->m_nullMode = formatMark ? kNullLegacy : kNullIndicator;
  } else if (formatMark) {
    switch (column->m_type) {
      case 3: case 5: case 6: case 8: case 17: case 18: case 20: column->m_nullMode = kNullLegacy; break;
      default: column->m_nullMode = kNullNever; break;
    }
  }
  return column;
}

// The SQL number fills the low byte and the type code the next one, and scaled integers add bits
// for their size. A two-byte type 1 with decimals gives 0x67 | 0x0100 | 0x4000 = 0x4167. Type 4
// under compatibility returns the bare SQL number.
int32_t CColumnInfo::TypeCode(const CSession* session) const {
  const bool compat = compatible(session);
  const int32_t sql = sqlType(m_type, m_size, m_decimals, m_flags, compat);
  if (m_type == 4 && compat) return sql;
  int32_t code = sql | int32_t(m_type) << 8;
  if ((m_type == 1 || m_type == 14) && m_decimals > 0) {
    switch (m_size) {
      case 1: code |= 0x2000; break;
      case 2: code |= 0x4000; break;
      case 4: code |= 0x6000; break;
      case 8: code |= 0x8000; break;
      default: break;
    }
  }
  return code;
}

// This is the length of the fetched value, not of the field: a four-byte integer with decimals
// gives 38, and types 10 and 11 lose one byte to the length or the closing zero.
int32_t CColumnInfo::Length(const CSession* session) const {
  const int32_t size = int32_t(m_size);
  switch (m_type) {
    case 1: case 14: case 19: return size == 8 || m_decimals > 0 ? 38 : size;
    case 5: case 6: case 8: case 17: case 18: return 38;
    case 3: return 6;
    case 4: return compatible(session) ? 8 : 6;
    case 10: case 11: return size - 1;
    case 12: return m_flags & kColumnBinary ? size : size - 1;
    case 13: return m_flags & kColumnBinary ? size : size - 4;
    case 20: case 30: return 16;
    case 21: return 65500;
    default: return size;
  }
}

int16_t CColumnInfo::Precision(CSession* session) const {
  const bool compat = compatible(session);
  const int32_t size = int32_t(m_size);
  switch (m_type) {
    case 1: case 14: case 15: case 19: return int16_t(RecmgrSessionTypes(session).MaxDigits(TypeCode(session)));
    case 5:
    case 6: {
      const int32_t digits = RecmgrSessionTypes(session).MaxDigits(TypeCode(session));
      // Packed digits take a nibble each and the sign takes one, so three bytes hold five digits.
      // Compatibility lifts this limit to at least 16, but the type's own maximum still caps it.
      const int32_t limit = compat ? std::max(2 * size - 1, 16) : 2 * size - 1;
      return int16_t(std::min(digits, limit));
    }
    case 8: case 18: return int16_t(compat ? std::max(size, 16) : size);
    case 17: return int16_t(compat ? std::max(size - 1, 16) : size - 1);
    default: return 0;
  }
}

uint32_t CColumnInfo::ReportedFlags() const {
  uint32_t flags = 0x20;
  if (m_nullMode == kNullNone) flags |= 0x04;
  if (m_type == 14) flags |= 0x400;
  return flags;
}

bool CColumnInfo::SameShape(const CColumnInfo& other) const {
  return m_type == other.m_type && m_size == other.m_size && m_decimals == other.m_decimals &&
         m_flags == other.m_flags;
}

void CColumnInfo::DropNullIndicator() {
  m_flags = uint16_t(m_flags & ~kColumnNullable);
  m_nullMode = kNullNone;
}

// Has an effect just in tables with the format mark. When the mode is already the wanted one it
// returns early, so m_changed is not set for nothing.
void CColumnInfo::SetNullable(bool on) {
  if (m_owner == nullptr || !m_owner->formatMark()) return;
  if (on) {
    if (m_nullMode == kNullLegacy) return;
    m_flags |= kColumnNullable;
    m_nullMode = kNullLegacy;
  } else {
    if (m_nullMode == kNullNone) return;
    m_flags = uint16_t(m_flags & ~kColumnNullable);
    m_nullMode = kNullNone;
  }
  m_changed = true;
}

void CColumnInfo::setDefaultValue(const char* text) { m_default = copyText(text); }

void CColumnInfo::setSecondName(const char* text) { m_secondName = copyText(text); }

void CColumnInfo::setSortRule(const char* name) {
  std::memset(m_sortRule, 0, sizeof m_sortRule);
  if (name) std::memcpy(m_sortRule, name, std::min(std::strlen(name), kSortRuleChars));
}

void CColumnInfo::setCollatingSequence(const uint8_t* sequence) {
  if (sequence == nullptr) {
    clearSequence();
    return;
  }
  auto copy = std::make_unique<uint8_t[]>(kRecmgrSequenceBytes);
  std::memcpy(copy.get(), sequence, kRecmgrSequenceBytes);
  // The new sequence is copied and registered before the old one goes, so an exception up to here
  // leaves the column as it was. Moving the pointer afterwards does not move the registered bytes.
  const uint32_t handle = RecmgrCompareHandleAdd(copy.get());
  clearSequence();
  m_sequence = std::move(copy);
  m_sequenceHandle = handle;
}

void CColumnInfo::clearSequence() {
  // The handle goes before the bytes it was registered with are freed.
  if (m_sequenceHandle) RecmgrCompareHandleRemove(m_sequenceHandle);
  m_sequenceHandle = 0;
  m_sequence.reset();
}

uint32_t CColumnInfo::CollatingHandle() const {
  // The no-case flag wins over a sequence of the column's own; without either the result is 0.
  if (m_flags & kColumnNoCase) return kRecmgrCompareNoCase;
  return m_sequenceHandle;
}
