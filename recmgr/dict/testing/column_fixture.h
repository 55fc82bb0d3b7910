// Helpers of the columns catalogue's tests: X$Field rows written raw through bare
// vcdeID (never through the code under test), and columns of a chosen shape made
// through the row mapping.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recmgr/dict/column_info.h"
#include "recmgr/dict/column_rows.h"

class CSession;
class CTableInfo;

namespace recmgr::testing {

// Worker only. Inserts raw rows, each as long as given, into the file at `path`; 0 or
// the first failing status.
uint16_t WriteRawRows(const std::string& path, const std::vector<std::vector<uint8_t>>& rows);
// Worker only. Inserts the rows into the file at `path` (C:\DB1\field.ddf); 0 or the
// first failing status.
uint16_t WriteFieldRows(const std::vector<RecmgrFieldRow>& rows, const std::string& path = "C:\\DB1\\field.ddf");
// Worker only. Deletes every row of the file; 0 or the first failing status.
uint16_t ClearFieldRows(const std::string& path = "C:\\DB1\\field.ddf");

struct ColumnShape {
  uint8_t type = 0;
  uint16_t size = 1;
  uint8_t decimals = 0;
  uint16_t flags = 0;
  int32_t nullMode = -1;  // -1: as the row mapping gives it
  const char* name = "C";
  uint16_t id = 1;
  uint16_t offset = 0;
  const char* defaultValue = nullptr;
  const uint8_t* sequence = nullptr;  // 265 bytes
  const char* secondName = nullptr;
  const char* sortRule = nullptr;
};

// A column of `owner` with that shape, made from its X$Field row (so a one-byte type-1
// column without the signed flag becomes type 14), then the null mode and attributes.
std::unique_ptr<CColumnInfo> MakeColumn(CTableInfo* owner, const ColumnShape& shape);

// Worker only. Creates the data file at `path`: records of `recordLength` bytes, page
// 512, no keys; the engine's status.
uint16_t MakeDataFile(const std::string& path, uint16_t recordLength);
// An X$Attrib row: column id, type letter, the data's size field and the data (zero-
// filled to `length` bytes in all).
std::vector<uint8_t> AttribRow(uint16_t id, char type, const std::vector<uint8_t>& data, size_t length);
// A 265-byte sequence record of kind 0xAC: `name` (8 bytes, zero-filled) and weights
// that fold a-z to A-Z.
std::vector<uint8_t> SequenceRecord(const std::string& name);

// Worker only. The collections an entry's definition loads, as the entry will make them:
// its attributes catalogue over attrib.ddf (made when the file is missing too), its
// columns from field.ddf read with `session`, then its key segments from index.ddf; 0
// or the first failure.
int32_t MakeEntryCollections(CTableInfo* entry, CSession* session);

}  // namespace recmgr::testing
