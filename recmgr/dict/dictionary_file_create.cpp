/*
 * Creates a dictionary file on disk from its constant definition, gives it an owner name and
 * records it in the dictionary's own files. RecmgrCreateDictionaryFile runs the creation step and
 * then the registration, and the creation step ends by setting the owner. The registration builds
 * its table entry in memory, opens the three base files and writes its rows in one transaction:
 * the new file's id goes into its field rows, and the field ids go into the index rows. The entry
 * joins the shared table list after the commit, so a registration that was rolled back leaves no
 * entry there.
 */
#include "recmgr/dict/dictionary_file_create.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/vcde/owner_name_scramble.h"
#include "recmgr/dict/creation_request.h"
#include "recmgr/dict/system_collection.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/dict/tables.h"
#include "recmgr/engine_capabilities.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/session.h"
#include "recmgr/status_codes.h"
#include "recmgr/tvrn_file.h"

namespace {

// The one status that sends the page loop on to a larger page; any other answer ends the loop.
constexpr int32_t kRecmgrKeysDoNotFit = -4973;
constexpr uint16_t kFirstPageSize = 512;
constexpr uint16_t kLastPageSize = 4096;
constexpr size_t kFieldRowSize = 32;
constexpr size_t kIndexRowSize = 10;
// Bounds the id array in writeRows; the longest definition, X$Trigger, has nine fields.
constexpr size_t kMostDescriptors = 16;

// The paths from MakeDataPath go back through RecmgrRelease, not delete, on each way out of a
// function.
struct PathRelease {
  void operator()(char* path) const noexcept { RecmgrRelease(path); }
};
using Path = std::unique_ptr<char, PathRelease>;

// Stores the low byte first on any host: 0x0122 becomes 22 01.
void put16(uint8_t* at, uint16_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}

// Leaves the slot null, because a filled slot is taken as an open file by ensureOpen and
// writeRows.
void dropFile(CTvrnFile** slot) {
  if (*slot == nullptr) return;
  (*slot)->Close();
  delete *slot;
  *slot = nullptr;
}

// The rows of one registration; the new entry's id in `*tableId`.
int32_t writeRows(CRecmgrDatabase& database, const DictionaryFileDefinition& definition, uint16_t* tableId) {
  // The slots must have been filled before, which ensureOpen does for the three files.
  CTvrnFile* files = database.fileSlot(DictionaryFile::File);
  CTvrnFile* fields = database.fileSlot(DictionaryFile::Field);
  CTvrnFile* indexes = database.fileSlot(DictionaryFile::Index);
  if (!files || !fields || !indexes) return RecmgrFileStatus(kEngineNotOpen);

  // The offsets below are those of Xf_Name, Xf_Loc and Xf_Flags in the X$File definition; the id
  // at 0 goes in as zero and the insert reports the new one.
  uint8_t fileRow[kXFileRowSize] = {};
  RecmgrPadField(fileRow + 2, definition.systemTable, CTableInfo::kNameChars);
  RecmgrPadField(fileRow + 22, definition.fileName, CTableInfo::kLocationChars);
  fileRow[86] = kXFileDictionaryTable;
  if (int32_t status = RecmgrInsertNewRow(*files, fileRow, uint16_t(sizeof fileRow), tableId)) return status;

  uint8_t fieldRow[kFieldRowSize] = {};
  // ids[i] is the id given to descriptor i. Key segments name their field by that position, so the
  // index rows need this translation.
  uint16_t ids[kMostDescriptors] = {};
  const size_t descriptors = RecmgrDictionaryDescriptorCount(definition);
  for (size_t i = 0; i < descriptors && i < kMostDescriptors; ++i) {
    DictionaryFieldDescriptor row = definition.descriptors[i];
    row.file = *tableId;
    // One byte longer than the field, so that a name of 20 characters still ends in a zero for
    // strchr.
    char name[sizeof row.name + 1] = {};
    std::memcpy(name, row.name, sizeof row.name);
    // Changes the first underscore only: "Xf_Id" is registered as "Xf$Id".
    if (char* underscore = std::strchr(name, '_')) *underscore = '$';
    RecmgrPadField(reinterpret_cast<uint8_t*>(row.name), name, sizeof row.name);
    // The packed descriptor already has the layout of a 32-byte row, so its bytes are the row.
    std::memcpy(fieldRow, &row, sizeof fieldRow);
    if (int32_t status = RecmgrInsertNewRow(*fields, fieldRow, uint16_t(sizeof fieldRow), &ids[i])) return status;
  }

  // keyNumber counts indexes and segment counts within one. The five entries of X$Index give key
  // 0, key 1 and then key 2 with segments 0, 1 and 2.
  uint16_t keyNumber = 0, segment = 0;
  for (const DictionaryKeySegment* key = definition.keys; key->field != kDictionaryListEnd; ++key) {
    // Turns engine flags into the dictionary's segment flags. Case-insensitive moves from 0x0400
    // to 0x0020 and 0x0100 is set on each row, so 0x0402 becomes 0x0122.
    uint16_t flags = 0x0100;
    if (key->flags & kKeyModifiable) flags |= 0x0002;
    if (key->flags & kKeyCaseInsensitive) flags |= 0x0020;
    if (key->flags & kKeySegmentFollows) flags |= 0x0010;
    if (key->flags & kKeyDuplicates) flags |= 0x0001;
    uint8_t indexRow[kIndexRowSize];
    put16(indexRow, *tableId);
    put16(indexRow + 2, key->field < kMostDescriptors ? ids[key->field] : 0);
    put16(indexRow + 4, keyNumber);
    put16(indexRow + 6, segment);
    put16(indexRow + 8, flags);
    if (int32_t status = RecmgrFileStatus(indexes->Insert(indexRow, sizeof indexRow, 0))) return status;
    if (key->flags & kKeySegmentFollows) {
      ++segment;
    } else {
      ++keyNumber;
      segment = 0;
    }
  }
  // Still inside the caller's transaction, so a failure here rolls the rows back too.
  return database.BumpCatalogVersion(*tableId);
}

// Opens a base file that the registration needs through a collection of its own.
int32_t ensureOpen(CRecmgrDatabase& database, DictionaryFile file) {
  if (database.fileSlot(file) != nullptr) return 0;
  RecmgrArray* list = nullptr;
  // The collection works on the database's own slot, where writeRows looks for the file after the
  // collection is released.
  auto* collection = new CSystem(0, &database, &list, &database.fileSlot(file));
  const int32_t status = collection->OpenDdf(RecmgrDictionaryDefinition(file).fileName);
  collection->Release();
  // Whatever stopped the open, the caller gets the mapped not-open status.
  return status == 0 ? 0 : RecmgrFileStatus(kEngineNotOpen);
}

}  // namespace

int32_t RecmgrMakeDictionaryFile(CRecmgrDatabase& database, const DictionaryFileDefinition& definition,
                                 CTvrnFile** fileSlot) {
  try {
    Path path(database.MakeDataPath(definition.fileName));
    if (!path) return kRecmgrNoMemory;
    CSession* session = database.transactionSession();
    // Creation has an object of its own, so the caller's slot is untouched until the file exists.
    auto creator = std::make_unique<CTvrnFile>(database.recordCall());
    creator->Init(session->clientRecord());
    const bool uri = TvrnSupportsUri();
    // Starting with this status lets the first pass run. The pages tried are 512, 1024 and so on
    // to 4096, at most eight attempts.
    int32_t status = kRecmgrKeysDoNotFit;
    for (uint16_t page = kFirstPageSize; page <= kLastPageSize && status == kRecmgrKeysDoNotFit;
         page = uint16_t(page + kFirstPageSize)) {
      uint8_t request[kCreationRequestSize];
      // The page size is part of the request, so each attempt builds it anew.
      RecmgrBuildCreationRequest(definition, page, database.formatVersion(), request);
      status = RecmgrFileStatus(uri ? creator->Create(request, database.GetName(), path.get(), "", "")
                                   : creator->CreateFile(request, path.get()));
    }
    if (status != 0) return status;

    if (*fileSlot == nullptr) {
      *fileSlot = new CTvrnFile(database.recordCall());
      (*fileSlot)->Init(session->clientRecord());
    }
    status = RecmgrFileStatus(uri ? (*fileSlot)->OpenPath(database.GetName(), path.get(), "", "", 0, nullptr)
                                 : (*fileSlot)->Open(nullptr, path.get(), "", "", "", "", 0, nullptr));
    if (status != 0) {
      // An object whose open failed must not stay behind as if it were an open file.
      dropFile(fileSlot);
      return status;
    }
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
  return RecmgrSetDictionaryOwner(database, definition.fileName);
}

int32_t RecmgrSetDictionaryOwner(CRecmgrDatabase& database, const char* fileName) {
  Path path(database.MakeDataPath(fileName));
  if (!path) return kRecmgrNoMemory;
  CTvrnFile& file = database.fileSession()->file();
  char owner[vcde::kOwnerNameAreaBytes] = {};
  // Fetches the present owner name, which the open below has to give.
  int32_t status = file.QueryFile(path.get(), owner, nullptr);
  if (status == kEngineFileNotFound) return 0;
  if (status != 0) return RecmgrFileStatus(status);
  // Trailing padding goes first, so that a blank name counts as no owner in the test below.
  CTvrnFile::TrimRight(owner, vcde::kOwnerNameBytes);
  status = file.Open(nullptr, path.get(), "", "", "", "", 0, owner[0] ? owner : nullptr);
  // The old owner is cleared before the new one is set.
  if (status == 0) status = file.ClearOwner();
  if (status == 0) {
    char systemOwner[kSystemOwnerNameSize];
    RecmgrSystemOwnerName(systemOwner);
    const char* marker = database.securityMarker();
    status = RecmgrSameName(marker, systemOwner) ? file.SetOwner(systemOwner, 1) : file.SetOwner(marker, 2);
    // A failure of SetOwner is reported in preference to one of the close.
    const int32_t closed = file.Close();
    if (status == 0) status = closed;
  }
  return RecmgrFileStatus(status);
}

int32_t RecmgrRegisterDictionaryFile(CRecmgrDatabase& database, const DictionaryFileDefinition& definition) {
  RecmgrArray*& tables = database.listSlot(DatabaseList::Tables);
  if (RecmgrFindByName(tables, definition.systemTable) != nullptr) return kRecmgrEntryExists;
  std::unique_ptr<CTableInfo> entry;
  try {
    // The list is made on first use. List and entry are ready before the transaction starts, so
    // running out of memory here leaves no rows to undo.
    if (tables == nullptr && (tables = RecmgrNewElementList(false)) == nullptr) return kRecmgrNoMemory;
    entry.reset(new CTableInfo(&database, definition.systemTable));
    entry->setLocation(definition.fileName);
    entry->setTableFlags(kTableFlagDictionary);
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
  CSession* session = database.transactionSession();
  int32_t status = session->BeginTransaction(nullptr);
  if (status != 0) return status;
  // An exception becomes a status here, so that the roll-back below still runs.
  try {
    status = ensureOpen(database, DictionaryFile::File);
    if (status == 0) status = ensureOpen(database, DictionaryFile::Field);
    if (status == 0) status = ensureOpen(database, DictionaryFile::Index);
    uint16_t id = 0;
    if (status == 0) status = writeRows(database, definition, &id);
    entry->setTableId(id);
  } catch (const std::bad_alloc&) {
    status = kRecmgrNoMemory;
  }
  if (status != 0) {
    session->RollbackTransaction(nullptr);
    return status;
  }
  status = session->CommitTransaction(nullptr);
  if (status != 0) {
    session->RollbackTransaction(nullptr);
    return status;
  }
  // The rows are committed by now. If the list cannot take the entry, the unique_ptr frees it and
  // the rows stay; release comes only once the list holds it.
  if (RecmgrAddElement(tables, entry.get()) != 0) return kRecmgrNoMemory;
  entry.release();
  return 0;
}

int32_t RecmgrCreateDictionaryFile(CSystem& collection, const DictionaryFileDefinition& definition) {
  CRecmgrDatabase& database = *collection.database();
  if (int32_t status = RecmgrMakeDictionaryFile(database, definition, collection.fileSlot())) return status;
  return RecmgrRegisterDictionaryFile(database, definition);
}
