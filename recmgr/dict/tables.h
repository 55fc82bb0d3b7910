// CTables: the collection over file.ddf, the database's table list (one CTableInfo
// per X$File row), in the database's Tables list slot and File file slot, kind 3.
// Open opens file.ddf (loading it) and takes its version byte as the dictionary's
// format version; Load steps through the rows in physical order and adds an entry for
// each name the list does not hold yet; AddFromRow adds one row's entry, as a resync
// needs it. The rows written when a table is made, renamed or relocated, the look-ups
// of loaded tables and the list of names are here too.
//
// The same class is the table-list cursor handed to callers: every table entry (the
// dictionary's own included), then the views, then -1603. A cursor holds a use of its
// database, so the object outlives the close that ends its last open until the cursor
// goes. Move and RetrieveColumn read the list under its lock and copy a value out
// before they let go, so a resync by another thread frees no entry under them.
//
// Used under its database's serialisation, but for the cursor's walk; calls block on
// the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "recmgr/dict/system_collection.h"

class CSession;
class CTableInfo;
struct RecmgrCursorInformation;

class CTables final : public CSystem {
 public:
  explicit CTables(CRecmgrDatabase* database);
  ~CTables() override;

  // A new table-list cursor over the database with its handle, described in `record`
  // (the handle, column 9, then 11 to 14); 0 or -1011.
  static int32_t OpenCursor(CRecmgrDatabase* database, RecmgrCursorInformation* record);

  int32_t Move(uint32_t code, intptr_t further1, intptr_t further2) override;
  // Of the current table entry: 9 the name, 11 1, 12 the record count, 13 0, 14 the
  // table flags; other numbers write nothing and answer 0; no current row: -1603.
  int32_t RetrieveColumn(int32_t column, void* buffer, int32_t bufferLength, int32_t* returnedLength,
                         intptr_t further) override;

  // OpenDdf("file.ddf"), then the statistics of file.ddf; 0 or the first failure.
  int32_t Open();
  int32_t Load() override;
  // An entry from a row of `length` bytes (97 read); -1303 when one of its name is
  // listed, -1011 without memory.
  int32_t AddFromRow(const uint8_t* row, size_t length);
  // Each row of file.ddf in physical order (step first, then step next) to `each`, which
  // stops the walk with a non-zero answer; 0 at the end of the file, else the first
  // failure (mapped) or `each`'s answer.
  using RowVisitor = std::function<int32_t(const uint8_t* row, size_t length)>;
  int32_t WalkRows(const RowVisitor& each);
  // Takes `entry` out of the list under its lock (false when it was not listed);
  // RemoveEntry then drops the list's share, which frees an entry nobody holds.
  bool TakeOut(CTableInfo* entry);
  void RemoveEntry(CTableInfo* entry);

  // A fresh entry, not listed, in `*entry`: -3079 for an empty name or one over 20
  // characters, -1303 when one of that name (any case) is listed, -1011.
  int32_t NewEntry(const char* name, CTableInfo** entry);
  // The listed entry of that name (any case) or id, its definition loaded or refreshed;
  // -1305 when none, else the load's answer.
  int32_t LoadedTableByName(const char* name, CTableInfo** entry);
  int32_t LoadedTableById(uint16_t id, CTableInfo** entry);
  // The X$File row of a new table: its padded name and location, flags 0x40 (0 with
  // the format mark); the entry takes the id. The mapped status.
  int32_t InsertTableRow(CTableInfo* entry);
  // Rewrites the row of `oldName` under `newName`, its id kept: -3079 for a missing or
  // too long new name, an empty list or an unknown old name, -1303 when another table
  // has the new name; a row that is gone answers 0 with nothing written.
  int32_t RenameTableRow(const char* oldName, const char* newName);
  // Rewrites Xf_Loc of the named table's row: -3079 when no entry has the name; a row
  // that is gone answers 0 with nothing written.
  int32_t SetLocationRow(const char* name, const char* location);
  // An array of 21-byte slots, each an entry name with its terminator, in list order,
  // in `*names` (freed with RecmgrRelease; none when the list is empty); the count, 0
  // and none without memory.
  uint16_t ListNames(char** names);
  // Drops the named table: database right 0x80 of `user` (none: the session's), the
  // definition loaded, then in one transaction its X$File, X$Field (with each column's
  // attribute rows) and X$Index rows and, with `deleteFile`, its data file (one that is
  // gone counts as deleted), and the catalogue counter raised; the entry leaves the
  // list after the commit. -1305 for an unknown name; a failure rolls every row back.
  int32_t DropTable(CSession* session, const char* name, bool deleteFile, const char* user);

 private:
  CTables(CRecmgrDatabase* database, bool cursor);
  // Reads the row of `name` by key 1 into `row`; the engine's status (a row longer
  // than 97 bytes reads as 0).
  int32_t readRowByName(const char* name, uint8_t* row);
  // Of the current table entry, under the list lock: its name, record count and
  // flags; false when there is no current entry.
  bool currentEntry(char* name, uint32_t* recordCount, uint32_t* flags);
  // The drop's row deletions and its data file, inside its transaction.
  int32_t dropRows(CTableInfo& entry);
  int32_t deleteDataFile(CTableInfo& entry);

  bool m_cursor = false;
  bool m_inViews = false;
};
