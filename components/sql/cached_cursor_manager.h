// TVlSQLInternalCursorManager: the cursor manager of ctCached. It fetches the whole
// result into a row store of complete record buffers when it is made; moves, reads and
// bookmarks then run over the store alone. A row's bookmark is its serial number (1, 2,
// 3 ... in fetch order, the next one for an inserted row), its record number its
// position. Changes are written back on a statement of their own each: a count that
// proves the row still stands before an edit, then the update, insert or delete, the
// values bound as parameters; an update or delete must change exactly one row.
// Not synchronised.
#pragma once

#include <cstdint>
#include <vector>

#include "components/sql/cursor_manager.h"

namespace vlsql {

class VLSQL_API TVlSQLInternalCursorManager : public TVlSQLCursorManager {
 public:
  using inherited = TVlSQLCursorManager;

  // Raises through the dataset's Check when a fetch fails (nothing is kept then).
  void Create(TVlSQLDataSet* owner, void* handle, const TRecordStruct* record_struct);
  void Destroy() override;

  int32_t GetRecordCount() override { return int32_t(FRecords.size()); }
  int16_t ApplyUpdates(TUpdateType update_type, vcl::TRecordBuffer buffer) override;
  vcl::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(vcl::TRecordBuffer& buffer) override;
  vcl::TGetResult GetCurrent(vcl::TRecordBuffer buffer) override;
  vcl::TGetResult MoveFirst() override;
  vcl::TGetResult MoveLast() override;
  vcl::TGetResult MoveNext() override;
  vcl::TGetResult MovePrev() override;
  vcl::TGetResult GotoBookmark(int32_t virtual_bookmark) override;
  int16_t DeleteRecord(vcl::TRecordBuffer buffer) override;
  int16_t InsertRecord() override;
  int16_t Post(vcl::TRecordBuffer buffer) override;
  int16_t Cancel() override;

  const std::vector<uint8_t*>& Records() const { return FRecords; }
  // After a read of row RecNo into `buffer`: bfCurrent and the row's position into the
  // trailers of the stored row and of `buffer`.
  void StampRecordNumber(vcl::TRecordBuffer buffer);

 private:
  void FreeRows();
  // The position (from 1) of the stored row with the bookmark of `buffer`, else RecNo:
  // an applied journal entry names its row by bookmark, wherever the cursor stands.
  int32_t PositionOf(const uint8_t* buffer) const;
  std::string TableName();
  // Runs `statement` on a statement of its own; a count check and the row counts of
  // an update or delete raise as they fail.
  int16_t Run(TUpdateType update_type, WriteBackText& statement);
  int16_t RunOn(void* hstmt, TUpdateType update_type, WriteBackText& statement);

  std::vector<uint8_t*> FRecords;
};

}  // namespace vlsql
