// CAttrib: the column attributes of one table entry, the rows of attrib.ddf (X$Attrib)
// that give a column its default value ("D"), its collating sequence ("O") or its
// international sort rule ("I"). It also keeps every sequence and every sort rule named
// by any "O" row of the dictionary, each name once, so that an attribute text can name
// one (ResolveCollation of CColumnInfo).
//
// A collating-sequence record is 265 bytes: kind 0xAC with an 8-byte name and 256
// weights, or kind 0xAE with a 16-byte sort-rule name. The same bytes are an attribute
// row's data and the start of an ".alt" file.
//
// Used under the database's serialisation; the two lists are locked arrays, so finds may
// run beside a load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "recmgr/dict/system_collection.h"

class CColumnInfo;
class CTableInfo;

inline constexpr size_t kXAttribRowHead = 5;
inline constexpr size_t kXAttribDataChars = 2048;
inline constexpr size_t kXAttribDefaultRowSize = kXAttribRowHead + kXAttribDataChars;  // 2053
inline constexpr uint8_t kAttributeDefault = 'D';
inline constexpr uint8_t kAttributeCollation = 'O';
inline constexpr uint8_t kAttributeSortRule = 'I';
inline constexpr uint8_t kSequenceKindAlternate = 0xAC;
inline constexpr uint8_t kSequenceKindSortRule = 0xAE;
inline constexpr size_t kSequenceNameChars = 8;
inline constexpr size_t kSortRuleNameChars = 16;
// The extended get's reply room: a 16-bit count and 60 rows of a 16-bit length, a 4-byte
// position and 2053 bytes.
inline constexpr uint32_t kAttribReplyBytes = 123542;
inline constexpr uint32_t kAttribFirstBatchBytes = 6000;

class CAttrib final : public CSystem {
 public:
  explicit CAttrib(CTableInfo* entry);
  ~CAttrib() override;

  // Both lists from every "O" row of the file; 0 (also with an empty or closed file) or
  // -1011.
  int32_t Load() override;

  // The column's "D", "O" or "I" row into the column; no file or row leaves the column
  // as it is and answers the mapped status; -1011 without memory.
  int32_t ReadDefault(CColumnInfo* column);
  int32_t ReadCollation(CColumnInfo* column);
  int32_t ReadSortRule(CColumnInfo* column);
  // Insert or update of the column's row, attrib.ddf made and registered first when it
  // is not open; the mapped status. A written sequence or rule joins its list.
  int32_t WriteDefault(CColumnInfo* column);
  int32_t WriteCollation(int16_t columnId, const uint8_t* record);
  int32_t WriteSortRule(int16_t columnId, const char* name);
  // The column's lowest-lettered row; 0 also when none.
  int32_t DeleteFirstAttribute(int16_t columnId);
  // Every row of the column, so that no row is left for a reused id; 0 also when none.
  int32_t DeleteAttributes(int16_t columnId);

  // A listed sequence named as the first 8 characters of `name`; with `out`, a heap
  // copy of its record replaces the slot's content (false without memory).
  bool FindSequence(const char* name, std::unique_ptr<uint8_t[]>* out);
  bool FindSortRule(const char* name);
  // "_ACS_NAME_" and the record's name field (8 characters, at most to a zero byte), in
  // a new 30-byte heap text (delete[]); null without memory.
  static char* SequenceAttributeText(const uint8_t* record);

  // Adds the "O" rows of an extended-get reply of `length` bytes to the lists; rows
  // that reach past the reply end the walk. 0 or -1011.
  int32_t WalkReply(const uint8_t* reply, size_t length);

  int32_t sequenceCount();
  int32_t sortRuleCount();

 private:
  int32_t readRow(int16_t columnId, uint8_t type, uint8_t* row, uint16_t length);
  int32_t writeRow(uint8_t* row, uint16_t length);
  int32_t ensureFile();
  using NameSet = std::unordered_set<std::string>;
  int32_t addUnlessListed(RecmgrArray*& list, NameSet& names, const uint8_t* record, size_t nameChars);
  bool resetLists();

  CTableInfo* m_entry;
  RecmgrArray* m_elements = nullptr;
  RecmgrArray* m_sequences = nullptr;
  RecmgrArray* m_sortRules = nullptr;
  // The listed names, folded, so that a load of many sequences stays linear.
  NameSet m_sequenceNames;
  NameSet m_sortRuleNames;
  std::unique_ptr<uint8_t[]> m_reply;
};
