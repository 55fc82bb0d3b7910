// CTables: the collection over file.ddf, the database's table list (one CTableInfo
// per X$File row), in the database's Tables list slot and File file slot, kind 3.
// Open opens file.ddf (loading it) and takes its version byte as the dictionary's
// format version; Load steps through the rows in physical order and adds an entry for
// each name the list does not hold yet; AddFromRow adds one row's entry, as a resync
// needs it.
//
// Used under its database's serialisation; calls block on the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "recmgr/dict/system_collection.h"

class CTableInfo;

class CTables final : public CSystem {
 public:
  explicit CTables(CRecmgrDatabase* database);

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
  // Takes `entry` out of the list under its lock and deletes it.
  void RemoveEntry(CTableInfo* entry);
};
