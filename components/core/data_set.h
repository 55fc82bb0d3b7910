// TVlDataSet: the abstract dataset of the driver packages. It fills in the record
// engine's buffer and bookmark contract over a small set of abstract cursor moves,
// reads and edits (the Vl... operations) that each driver implements, and ties the
// dataset to its database and session by name.
//
// A record buffer holds, one after the other: the driver's record data (FRecordSize
// bytes), the calculated fields (CalcFieldsSize), the BLOB cache (one 8-byte slot per
// BLOB field, the slot of a field being its Offset), the trailer (TRecInfo) and the
// bookmark (BookmarkSize). A slot holds a handle into the dataset's BLOB store (0:
// nothing cached), so that buffer copies never share owning pointers.
//
// Split by concern: data_set_buffers.cpp (layout, buffers, BLOB cache),
// data_set_navigation.cpp (open, close, reads and moves), data_set_editing.cpp (the
// editing hooks), data_set_binding.cpp (database and session), data_set_provider.cpp
// (provider support), data_set_filters.cpp (filters and finding), data_set_constraints.cpp
// (check constraints and default values), data_set_locate.cpp (Locate and Lookup),
// data_set_cached.cpp (cached updates: the journal's editing hooks and applying it),
// data_set_cached_navigation.cpp (the moves and reads in cached mode). Not
// synchronised: a dataset belongs to one thread.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "components/core/blob_store.h"
#include "components/core/dacore_api.h"
#include "platform/vcl/db/data_set.h"

namespace vl {

class TConstraintCollection;
class TExprParser;
class TParseVerifier;
class TRecCacheUpdateInfo;
class TRecCacheUpdateInfoList;
class TVlAbsDatabase;
class TVlAbsSession;
class TVlAbsSessionList;

// The cursor kinds of the SQL package's dataset and the record-level package's index
// name, declared here for the drivers.
enum TVlCursorType : uint8_t { ctDynamic, ctCached };
enum TVlEngineCursor : uint8_t { ecDynamic, ecStatic };
using TIndexName = vcl::String;

// The trailer of a record buffer.
struct TRecInfo {
  int32_t RecordNumber;
  uint8_t BookmarkFlag;
  uint8_t Reserved[3];
};
static_assert(sizeof(TRecInfo) == 8, "the trailer is 8 bytes");

// The size of one BLOB-cache slot.
inline constexpr int32_t kBlobSlotSize = 8;
// The most BLOB fields a record layout may have.
inline constexpr int32_t kMaxBlobFields = 1536;

using TUpdateRecordEvent =
    vcl::Event<void(vcl::TDataSet* data_set, vcl::TUpdateKind kind, vcl::TUpdateAction& action)>;
using TUpdateErrorEvent = vcl::Event<void(vcl::TDataSet* data_set, vcl::EDatabaseError& error,
                                          vcl::TUpdateKind kind, vcl::TUpdateAction& action)>;

class W64DACORE_API TVlDataSet : public vcl::TDataSet {
 public:
  using inherited = vcl::TDataSet;

  void Create(vcl::TComponent* owner);
  void Destroy() override;

  bool CacheBlobs() const { return FCacheBlobs; }
  void SetCacheBlobs(bool value) { FCacheBlobs = value; }
  bool ExpIndex() const { return FExpIndex; }
  bool AutoRefresh() const { return FAutoRefresh; }
  void SetAutoRefresh(bool value) { FAutoRefresh = value; }
  bool CachedUpdates() const { return FCachedUpdates; }
  void SetCachedUpdates(bool value);
  vcl::TUpdateRecordTypes UpdateRecordTypes() { return GetUpdateRecordSet(); }
  void SetUpdateRecordTypes(vcl::TUpdateRecordTypes value) { SetUpdateRecordSet(value); }
  bool UpdatesPending() const { return GetUpdatesPending(); }
  // Cached updates (data_set_cached.cpp): writing the journal, committing it after the
  // database's commit, dropping it or the current record's entry unwritten.
  void ApplyUpdates();
  void CommitUpdates();
  void CancelUpdates();
  void RevertRecord();
  vcl::TUpdateStatus UpdateStatus() override;
  void SetOnUpdateError(const TUpdateErrorEvent& handler) { FOnUpdateError = handler; }
  bool RefreshOnLocate() const { return FRefreshOnLocate; }
  void SetRefreshOnLocate(bool value) { FRefreshOnLocate = value; }
  TUpdateRecordEvent& OnUpdateRecord() { return FOnUpdateRecord; }

  // Filters: the text is parsed while the dataset is open and filtered.
  void SetFilterText(const vcl::String& text) override;
  void SetFilterOptions(vcl::TFilterOptions options) override;
  void SetFiltered(bool value) override;
  bool FindRecord(bool restart, bool go_forward) override;

  // Check constraints.
  bool ConstraintsDisabled() const { return FConstrDisableCount > 0; }
  void DisableConstraints() { ++FConstrDisableCount; }
  void EnableConstraints() {
    if (FConstrDisableCount > 0) --FConstrDisableCount;
  }
  bool ConstraintsStored() const;

  bool Locate(const vcl::String& key_fields, const vcl::Variant& key_values, vcl::TLocateOptions options) override;
  vcl::Variant Lookup(const vcl::String& key_fields, const vcl::Variant& key_values,
                      const vcl::String& result_fields) override;
  // Whether the current record holds `key_values` in the fields named "A;B".
  bool IsMatchCurrentRecord(const vcl::AnsiString& key_fields, const vcl::Variant& key_values,
                            vcl::TLocateOptions options);
  bool VariantMatchField(const vcl::Variant& value, vcl::TField* field);
  TUpdateErrorEvent& OnUpdateError() { return FOnUpdateError; }

  // Database and session, by name.
  const vcl::AnsiString& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const vcl::AnsiString& value);
  const vcl::AnsiString& SessionName() const { return FSessionName; }
  void SetSessionName(const vcl::AnsiString& value);
  TVlAbsDatabase* Database() { return GetDatabase(); }
  TVlAbsSession* DBSession() { return GetDBSession(); }
  TVlAbsDatabase* OpenDatabase();
  TVlAbsDatabase* OpenDatabaseEx(bool set_database);
  void CloseDatabase(TVlAbsDatabase* database);
  void SetUpdateMode(vcl::TUpdateMode value);
  // Posts or cancels a pending edit.
  void FlushBuffers() { CheckBrowseMode(); }
  // Every record is reachable without fetching ahead.
  void FetchAll() {}

  // The BLOB cache of a buffer: the value cached for `field` (empty for none).
  const std::vector<uint8_t>& GetBlobDataOf(vcl::TField* field, vcl::TRecordBuffer buffer) {
    return GetBlobData(field, buffer);
  }
  // Keeps the BLOB values that the slots of `buffer` name alive through sweeps.
  void RegisterBlobRoot(const uint8_t* buffer);
  void UnregisterBlobRoot(const uint8_t* buffer);
  const TBlobStore& BlobStore() const { return FBlobStore; }

  bool GetCurrentRecord(vcl::TRecordBuffer buffer) override;
  bool BookmarkValid(const vcl::TBookmark& bookmark) override;
  void DataConvert(vcl::TField* field, const void* source, void* dest, bool to_native) override;
  void CloseBlob(vcl::TField*) override {}
  vcl::Variant GetStateFieldValue(vcl::TDataSetState state, vcl::TField* field) override;
  void SetStateFieldValue(vcl::TDataSetState state, vcl::TField* field, const vcl::Variant& value) override;

  // Provider support.
  vcl::String PSGetQuoteChar() override { return u"\""; }
  bool PSIsSQLBased() override;
  bool PSInTransaction() override;
  void PSStartTransaction() override;
  void PSEndTransaction(bool commit) override;
  void PSReset() override;
  bool PSUpdateRecord(vcl::TUpdateKind kind, vcl::TDataSet* delta) override;
  vcl::EUpdateError PSGetUpdateException(const vcl::Exception& error, const vcl::EUpdateError* previous) override;

  // The new virtual operations, in slot order.
  virtual bool AreBookMarksEnabled() { return true; }
  virtual void ActivateFilters();
  virtual void DeactivateFilters();
  virtual bool DoFiltering(vcl::TRecordBuffer buffer);
  virtual bool GetActiveRecBuf(vcl::TRecordBuffer& buffer);
  // The value stays valid until the store is next swept or cleared.
  virtual const std::vector<uint8_t>& GetBlobData(vcl::TField* field, vcl::TRecordBuffer buffer);
  virtual void SetBlobData(vcl::TField* field, vcl::TRecordBuffer buffer, const std::vector<uint8_t>& value);
  virtual TVlAbsSession* GetDefaultSession();
  virtual TVlAbsSessionList* GetSessions();
  virtual void VlGetBlobColumns(TRecCacheUpdateInfo* info);
  virtual void VlPutBlobColumns(TRecCacheUpdateInfo* info);
  virtual bool IsMayBeSlow();
  virtual bool IsHandleNull();
  virtual void InitBufferPointers(bool get_props);
  virtual void CacheUpdatesApplyModified(TRecCacheUpdateInfo* info);
  virtual void CacheUpdatesApplyInserted(TRecCacheUpdateInfo* info);
  virtual void CacheUpdatesApplyDeleted(TRecCacheUpdateInfo* info);
  virtual vcl::TGetResult VlInternalMoveFirst(bool do_check);
  virtual vcl::TGetResult VlInternalMoveLast(bool do_check);
  virtual vcl::TGetResult VlInternalMoveNext(bool do_check);
  virtual vcl::TGetResult VlInternalMovePrev(bool do_check);
  virtual vcl::TGetResult VlGetRecord(vcl::TRecordBuffer buffer, vcl::TGetMode mode, bool do_check);
  virtual void VlInternalPost();
  virtual void VlInternalCancel();
  virtual void VlInternalAddRecord(vcl::TRecordBuffer buffer, bool append);
  virtual void VlInternalInsert();
  virtual void VlInternalEdit();
  virtual void VlInternalDelete();
  virtual void VlInternalRefresh() {}
  virtual void VlInternalGotoBookmark(const void* bookmark);
  virtual bool VlInternalBookmarkValid(const void* bookmark);
  // The base tests the current record only; drivers search.
  virtual bool LocateRecord(const vcl::AnsiString& key_fields, const vcl::Variant& key_values,
                            vcl::TLocateOptions options, bool sync_cursor);
  virtual void PrepareCursor() {}
  virtual void Disconnect() { Close(); }
  // Answers whether `flag` was set; flags outside 0..15 are never set.
  virtual bool SetDBFlag(int32_t flag, bool value);

  int32_t RecordBufferSize() const { return FRecBufSize; }

 protected:
  void CheckCachedUpdateMode();
  // Creates (refusing bookmarks too short for a synthetic one) or frees the journal.
  void AllocCachedUpdateBuffers(bool allocate);
  int32_t GetCachedUpdItemNo(const uint8_t* buffer);
  int32_t GetNewBookmark();
  void CachedUpdatesInsert(vcl::TRecordBuffer buffer, bool clear);
  void VlInternalRevertRecord(int32_t index);
  // The buffer of dsOldValue.
  vcl::TRecordBuffer GetOldRecord();
  void MoveBlobBuffer(vcl::TList* src_bufs, vcl::TList* dst_bufs, vcl::TList* src_sizes, vcl::TList* dst_sizes);
  void ClearBlobBuffer(vcl::TList* bufs, vcl::TList* sizes);
  vcl::TUpdateRecordTypes GetUpdateRecordSet();
  void SetUpdateRecordSet(vcl::TUpdateRecordTypes value);
  bool GetUpdatesPending() const;

  TVlAbsDatabase* GetDatabase();
  TVlAbsSession* GetDBSession();
  void CheckDBSessionName();
  // The fields show `buffer` in dsFilter until the scope ends, however it ends.
  class FilterState {
   public:
    FilterState(TVlDataSet& data_set, vcl::TRecordBuffer buffer)
        : data_set_(data_set), saved_buffer_(data_set.FFilterBuffer) {
      data_set_.FFilterBuffer = buffer;
      saved_state_ = data_set_.SetTempState(vcl::dsFilter);
    }
    ~FilterState() {
      data_set_.RestoreState(saved_state_);
      data_set_.FFilterBuffer = saved_buffer_;
    }
    FilterState(const FilterState&) = delete;
    FilterState& operator=(const FilterState&) = delete;

   private:
    TVlDataSet& data_set_;
    vcl::TRecordBuffer saved_buffer_;
    vcl::TDataSetState saved_state_ = vcl::dsInactive;
  };

  void SetFilterData(const vcl::String& text, vcl::TFilterOptions options);
  bool CheckFilter(vcl::TRecordBuffer buffer, TParseVerifier* verifier);
  bool RecordFilter(vcl::TRecordBuffer buffer);

  bool HasConstraints();
  void BeginConstrains();
  void EndConstrains();
  // Raise EVlDatabaseError with the message of the first check that fails.
  void VerifyConstrains();
  // `buffer` holds the new value of the field numbered `field_no` (from 1).
  void CheckFieldConstrains(int32_t field_no, vcl::TRecordBuffer buffer);
  void SetDefaultConstraints(vcl::TRecordBuffer buffer);

  vcl::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(vcl::TRecordBuffer& buffer) override;
  void InternalInitRecord(vcl::TRecordBuffer buffer) override;
  void InitRecord(vcl::TRecordBuffer buffer) override;
  void ClearCalcFields(vcl::TRecordBuffer buffer) override;
  int32_t GetRecordSize() override { return FRecordSize; }
  vcl::TGetResult GetRecord(vcl::TRecordBuffer buffer, vcl::TGetMode mode, bool do_check) override;
  int32_t GetRecNo() override;
  void GetBookmarkData(vcl::TRecordBuffer buffer, void* data) override;
  void SetBookmarkData(vcl::TRecordBuffer buffer, const void* data) override;
  vcl::TBookmarkFlag GetBookmarkFlag(vcl::TRecordBuffer buffer) override;
  void SetBookmarkFlag(vcl::TRecordBuffer buffer, vcl::TBookmarkFlag flag) override;
  void InternalSetToRecord(vcl::TRecordBuffer buffer) override;
  void InternalGotoBookmark(const void* bookmark) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalHandleException() override;
  bool GetCanModify() override;
  void InternalAddRecord(vcl::TRecordBuffer buffer, bool append) override;
  void InternalInsert() override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalRefresh() override;
  void SetBufListSize(int32_t size) override;
  // FSpeed1 (FSpeed2) is set while they fetch in cached mode off the journal with the
  // cursor's unmodified records shown: the driver may then read ahead.
  int32_t GetNextRecords() override;
  int32_t GetPriorRecords() override;

  void InitBlobCache(vcl::TRecordBuffer buffer);
  void ClearBlobCache(vcl::TRecordBuffer buffer);
  vcl::TGetResult InternalMoveFirst(bool do_check);
  vcl::TGetResult InternalMoveLast(bool do_check);
  vcl::TGetResult InternalMoveNext(bool do_check);
  vcl::TGetResult InternalMovePrev(bool do_check);
  // The trailer, copied: a buffer position need not be aligned.
  TRecInfo RecInfo(const uint8_t* buffer) const;
  void SetRecInfo(vcl::TRecordBuffer buffer, int32_t record_number, vcl::TBookmarkFlag flag);
  // Reads the record `mode` names into the spare buffer (the drivers' moves).
  vcl::TGetResult GetRecordInTempBuf(vcl::TGetMode mode, bool do_check);

  bool FAutoRefresh = false;
  TUpdateErrorEvent FOnUpdateError;
  TUpdateRecordEvent FOnUpdateRecord;
  uint16_t FDBFlags = 0;
  vcl::AnsiString FDatabaseName;
  vcl::AnsiString FSessionName;
  bool FRefreshOnLocate = false;
  bool FInMasterDetailRelationShip = false;
  bool FSpeed1 = false;
  bool FSpeed2 = false;
  bool FIsDatasetEmpty = false;
  bool FGettingRecord = false;
  bool FCurrentChecked = false;
  bool FForceResync = false;
  vcl::TRecordBuffer FFilterBuffer = nullptr;
  TExprParser* FFilterParser = nullptr;
  TParseVerifier* FFilterParseVerifier = nullptr;
  bool FExpIndex = false;
  bool FCanModify = false;
  bool FCacheBlobs = true;
  int32_t FConstrDisableCount = 0;
  uint16_t FRecordSize = 0;
  uint16_t FBookmarkOfs = 0;
  uint16_t FRecInfoOfs = 0;
  uint16_t FBlobCacheOfs = 0;
  uint16_t FRecBufSize = 0;
  bool FConstraintLayer = false;
  TVlAbsDatabase* FDatabase = nullptr;
  TConstraintCollection* FParseConstrains = nullptr;
  TConstraintCollection* FDefaultConstrains = nullptr;
  bool FIsFieldConstrainVerifyState = false;
  bool FCachedUpdates = false;
  TRecCacheUpdateInfoList* FCacheUpdateList = nullptr;
  vcl::TUpdateMode FUpdateMode = vcl::upWhereAll;
  vcl::TUpdateRecordTypes FUpdateRecordTypes;
  bool FShouldCheckForEmpty = false;

 private:
  // An auto-named session sets the name of a dataset inserted beside it directly.
  friend class TVlAbsSession;
  // The journal reads its entries' bookmarks and hands freed entries back.
  friend class TRecCacheUpdateInfoList;

  // The cached editing hooks and their entries (data_set_cached.cpp).
  TRecCacheUpdateInfo* NewEntry(vcl::TUpdateRecordTypes type);
  // Copies `source` (FRecBufSize bytes) into a new buffer that the BLOB store keeps as a root.
  vcl::TRecordBuffer NewEntryBuffer(const uint8_t* source);
  void FreeEntryBuffer(vcl::TRecordBuffer& buffer);
  // Frees an entry the journal no longer holds, with its roots.
  void ReleaseEntry(TRecCacheUpdateInfo* entry);
  void WriteSyntheticBookmark(vcl::TRecordBuffer buffer, int32_t value);
  int32_t SyntheticBookmark(const uint8_t* buffer) const;
  void CachedEdit();
  void CachedPost();
  void CachedCancel();
  void CachedDelete();
  // One pass of ApplyUpdates over entry `index`; answers whether to go to the next one.
  bool ApplyEntry(int32_t index);

  // The cached moves (data_set_cached_navigation.cpp).
  class CachedRead;
  bool OffJournalShowingUnmodified() const;
  bool IsShown(int32_t index) const;
  bool IsInsertedEntry(int32_t index) const;
  int32_t OldestInsert() const;
  vcl::TGetResult CachedMoveFirst(bool do_check);
  vcl::TGetResult CachedMoveLast(bool do_check);
  vcl::TGetResult CachedMoveNext();
  vcl::TGetResult CachedMovePrev();
  vcl::TGetResult CachedGetRecord(vcl::TRecordBuffer buffer, vcl::TGetMode mode, bool do_check);
  void CachedGotoBookmark(const void* bookmark);
  // After a driver's search moved the cursor: the journal follows to the entry of the
  // cursor's record, or off the journal.
  void CachedFollowCursor();
  // Set when a first or last move lands on an entry that the cursor's next read would
  // pass: the following read in the platform's direction delivers that entry.
  bool FCachedLanded = false;

  // Sweeps the store, keeping what the slots of the roots name; without the ring (at
  // close, before the buffers go) only the registered roots count.
  void SweepBlobs(bool with_ring = true);
  uint64_t Slot(const uint8_t* buffer, int32_t index) const;
  void SetSlot(vcl::TRecordBuffer buffer, int32_t index, uint64_t handle);

  // Lookup reads its result fields from the spare buffer in dsCalcFields.
  bool FLookupReading = false;
  // The fields IsMatchCurrentRecord last resolved, which a driver's scan asks for on
  // every row; fields change only while the dataset is closed, so open and close
  // forget them.
  bool FMatchFieldsValid = false;
  vcl::AnsiString FMatchKeyFields;
  std::vector<vcl::TField*> FMatchFields;
  TBlobStore FBlobStore;
  std::unordered_set<const uint8_t*> FBlobRoots;
  int32_t FBufListSize = 0;
};

}  // namespace vl
