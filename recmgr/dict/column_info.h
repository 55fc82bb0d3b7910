// CColumnInfo: one column of a table, the descriptor that finds, converts and checks a
// value in a record. It is filled from the table's X$Field row (FromRow) and from the
// column's attributes (default, collating sequence, sort rule), and answers the values
// callers are shown: type code, length, precision and flags.
//
// A column holds a handle of kind kColumn from its making to its destruction; open
// tables resolve that handle and check that the column is theirs. A column with a
// collating sequence holds that sequence's compare handle while the sequence is set.
//
// Columns live in their table entry's element list, which owns them. Used under the
// database's serialisation; the list's lock guards walks and finds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "recmgr/dict/system_info.h"

class CSession;
class CTableInfo;

inline constexpr size_t kXFieldRowSize = 32;
inline constexpr uint8_t kXFieldIndexNameRow = 255;
inline constexpr uint8_t kXFieldFurtherNameRow = 227;
inline constexpr uint16_t kXFieldPrimaryKeyName = 1;
inline constexpr uint16_t kXFieldSecondName = 2;

inline constexpr uint16_t kColumnNoCase = 0x0001;
inline constexpr uint16_t kColumnNullable = 0x0004;
inline constexpr uint16_t kColumnSigned = 0x0008;
inline constexpr uint16_t kColumnBinary = 0x1000;

// Null modes: none, an indicator byte before the value, a fill-byte value reads as
// null, a fill-byte value reads as a value.
enum : int32_t { kNullNone = 0, kNullIndicator = 1, kNullLegacy = 2, kNullNever = 3 };

// The OEM/ANSI switch of text values of a database opened with its OEM flag: converts
// `length` bytes from `source` to `destination` (the same buffer here); non-zero when
// done. By default OemToCharBuffA and CharToOemBuffA.
using RecmgrCodePageConvert = int (*)(const char* source, char* destination, uint32_t length);
// Installs a pair for every column; null for either restores both defaults.
void RecmgrSetCodePagePair(RecmgrCodePageConvert oemToAnsi, RecmgrCodePageConvert ansiToOem);

class CColumnInfo final : public CSystemInfo {
 public:
  static constexpr size_t kNameChars = 20;
  static constexpr size_t kSortRuleChars = 16;
  static constexpr int16_t kBookmarkId = -2;

  // A column of `owner` named `name` (cut to 20 characters), all else 0; throws
  // std::bad_alloc (its handle or wide name).
  CColumnInfo(CTableInfo* owner, const char* name);
  ~CColumnInfo() override;
  CColumnInfo(const CColumnInfo&) = delete;
  CColumnInfo& operator=(const CColumnInfo&) = delete;

  // A column from an X$Field row of `length` bytes (bytes past it read as 0): a
  // one-byte type-1 column without kColumnSigned becomes type 14, and the null mode
  // follows the nullable flag and the owner's format mark. Throws std::bad_alloc.
  static CColumnInfo* FromRow(CTableInfo* owner, const uint8_t* row, size_t length);

  const char* name() const override { return m_name; }

  // Derived values; no session reads as the access-compatibility flag off and takes
  // the main type table.
  int32_t TypeCode(const CSession* session) const;
  int32_t Length(const CSession* session) const;
  int16_t Precision(CSession* session) const;
  uint32_t ReportedFlags() const;

  bool IsNullable() const { return m_nullMode != kNullNone; }
  char PadChar() const { return m_type == 0 ? ' ' : '\0'; }
  bool IsNoteOrLvar() const { return m_type == 12 || m_type == 13; }
  bool IsVariable() const { return IsNoteOrLvar() || m_type == 21; }
  bool SameShape(const CColumnInfo& other) const;
  void DropNullIndicator();
  // Only on a table with the format mark: on gives legacy nulls, off none.
  void SetNullable(bool on);

  // Conversions of one value between the caller's form and the stored form (the
  // column's bytes in a record). A null session reads the access-compatibility flag as
  // off; a column that reaches no database reads the OEM flag as off.
  //
  // Writes the caller's form of the stored `source` into `target` (`bufferLength`
  // bytes) and its length into `valueLength`: 0, 1004 null, 1006 cut to the buffer (a
  // fixed-width form that does not fit is not written at all).
  int32_t FetchValue(const CSession* session, const uint8_t* source, void* target, uint32_t bufferLength,
                     uint32_t* valueLength) const;
  // Clears `targetLength` bytes (at least the column size; bit columns keep theirs) and
  // writes `value` of `valueLength` bytes, none for an empty value: 0, 5203 cut to the
  // column, 6006 a date-time out of range, -1065 a time text that does not parse, -1506
  // a decimal that does not fit or is not one, -3098 an 8-byte integer out of range.
  int32_t StoreValue(const CSession* session, const void* value, uint32_t valueLength, uint8_t* target,
                     uint32_t targetLength) const;
  // Writes a textual value (a default) into the stored form; null is the column's null.
  // With null mode 1 the byte before `target` is the indicator. Always 0.
  int32_t StoreText(const CSession* session, const char* text, uint8_t* target) const;
  // The lowest and highest stored values of the type for key ranges (some types have
  // none: nothing is written).
  void FillLowest(uint8_t* target) const;
  void FillHighest(uint8_t* target) const;
  // The indicator (null mode 1) and the extreme a key range starts or ends at.
  void WriteKeyExtreme(uint8_t* target, uint8_t nullState, uint8_t direction) const;

  // The attributes' rows of attrib.ddf through the owner's attributes catalogue (none,
  // or no file: nothing). Reads leave what has no row; only -1011 fails. Writes put the
  // default, the sequence and the sort rule the column has; the first failure.
  int32_t ReadAttributes();
  int32_t WriteAttributes();
  // Every attribute row of column `id` of `owner`; 0 also without any.
  static int32_t DeleteAttributes(CTableInfo* owner, int16_t id);
  // Resolves a column definition's collation text: "_CASE" sets kColumnNoCase;
  // "_ACS_NAME_", "_ACS_FILE_" and "_ACS_ID_" (any letters) name a listed sequence, a
  // sequence file or a listed sort rule. 0, -1011 or -3097; a failure empties
  // `sequence`.
  int32_t ResolveCollation(const char* text, std::unique_ptr<uint8_t[]>* sequence);

  uint32_t handle() const { return m_handle; }
  const char16_t* wideName() const { return m_wideName; }
  CTableInfo* owner() const { return m_owner; }
  int16_t id() const { return m_id; }
  void setId(int16_t id) { m_id = id; }
  uint8_t type() const { return m_type; }
  void setType(uint8_t type) { m_type = type; }
  uint32_t size() const { return m_size; }
  void setSize(uint32_t size) { m_size = size; }
  int16_t decimals() const { return m_decimals; }
  void setDecimals(int16_t decimals) { m_decimals = decimals; }
  uint32_t offset() const { return m_offset; }
  void setOffset(uint32_t offset) { m_offset = offset; }
  uint16_t flags() const { return m_flags; }
  void setFlags(uint16_t flags) { m_flags = flags; }
  int32_t nullMode() const { return m_nullMode; }
  void setNullMode(int32_t mode) { m_nullMode = mode; }
  bool nullIndicatorAdded() const { return m_nullAdded; }
  void setNullIndicatorAdded() { m_nullAdded = true; }
  bool changed() const { return m_changed; }
  bool isBookmark() const { return m_bookmark; }
  uint8_t rights() const { return m_rights; }
  void setRights(uint8_t rights) { m_rights = rights; }
  CSession* session() const { return m_session; }
  void setSession(CSession* session) { m_session = session; }
  int32_t attributeStatus() const { return m_attributeStatus; }
  void setAttributeStatus(int32_t status) { m_attributeStatus = status; }

  // Texts are copied; null clears. Throw std::bad_alloc.
  const char* defaultValue() const { return m_default.get(); }
  void setDefaultValue(const char* text);
  const char* secondName() const { return m_secondName.get(); }
  void setSecondName(const char* text);
  const char* sortRule() const { return m_sortRule; }
  void setSortRule(const char* name);
  // A copy of the 265-byte sequence and its compare handle; null clears both.
  const uint8_t* collatingSequence() const { return m_sequence.get(); }
  void setCollatingSequence(const uint8_t* sequence);
  // 1 with kColumnNoCase, else the sequence's compare handle, else 0.
  uint32_t CollatingHandle() const;

 private:
  void clearSequence();

  char16_t* m_wideName = nullptr;
  uint8_t m_rights = 0;
  char m_name[kNameChars + 1] = {};
  int16_t m_id = 0;
  uint8_t m_type = 0;
  uint32_t m_size = 0;
  int16_t m_decimals = 0;
  uint32_t m_offset = 0;
  uint16_t m_flags = 0;
  int32_t m_nullMode = kNullNone;
  CTableInfo* m_owner;
  std::unique_ptr<char[]> m_default;
  std::unique_ptr<uint8_t[]> m_sequence;
  uint32_t m_sequenceHandle = 0;
  std::unique_ptr<char[]> m_secondName;
  bool m_nullAdded = false;
  CSession* m_session = nullptr;
  bool m_changed = false;
  int32_t m_attributeStatus = 0;
  char m_sortRule[kSortRuleChars + 1] = {};
  bool m_bookmark = false;
  uint32_t m_handle = 0;
};
