/*
 * Decides how an opened file is to be cached and remembers it while the file is in use. Opens are
 * keyed by FsContext: the first has its name resolved and matched against the tracked names, the
 * outcome becomes an open-file record, and later opens merge their flags into it. Closes count the
 * record down and free it. Tracked names are guarded by the database's Resource and open-file
 * records by a spin lock per bucket, so work that waits, such as the name query, runs with no
 * bucket held. Creation must set Ready before opens are recorded, and freeing clears it first.
 */
#include "keld/drivers/cache/tracked_database.h"

#include <cstring>

#include "keld/drivers/cache/counters.h"
#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/event_log.h"
#include "keld/drivers/cache/filter_connection.h"

namespace {

constexpr ULONG kGlobalsTag = KeldPoolTag("kdFT");
// KcFreeOpenFile in tracked_tables.cpp frees these names under its own constant of the same tag,
// so the two must stay equal.
constexpr ULONG kNameBufferTag = KeldPoolTag("kdBF");
// Two bytes short of KC_NAME_BUFFER_BYTES, which leaves room for the terminator after the longest
// name.
constexpr ULONG kNameBytesUsed = 522;
constexpr ULONG kOpenFileTableBytes = KC_TRACKED_BUCKETS * sizeof(KcOpenFileBucket);
// The one list head beyond the hash buckets is the age list.
constexpr ULONG kNameTableBytes = (KC_TRACKED_BUCKETS + 1) * sizeof(LIST_ENTRY);

KcTrackedFileDatabase* Database() { return KcDriver.TrackedFiles; }
bool IsReady(const KcTrackedFileDatabase* database) { return database && database->Ready; }


void* Allocate(SIZE_T bytes, const char* what) {
  void* block = ExAllocatePoolWithTag(NonPagedPool, bytes, kGlobalsTag);
  if (!block) KcLogEventAlloc(KELD_EVENT_ALLOCATION_FAILED, what, static_cast<ULONG>(bytes));
  return block;
}

UNICODE_STRING Text(PCWSTR text) {
  UNICODE_STRING string;
  RtlInitUnicodeString(&string, text);
  return string;
}

// The record is never put into the name table: the database's own pointer keeps it, so neither the
// byte cap nor KcClearTrackedNames can remove it.
KcTrackedName* PathRecord(PCWSTR name, ULONG policy) {
  UNICODE_STRING text = Text(name);
  return KcNewTrackedName(&text, policy);
}

// Pointers are nulled as they are freed, so this can run again at teardown after KcAddPathPolicies
// has already failed and cleaned up.
void FreePathRecords(KcTrackedFileDatabase* database) {
  for (KcTrackedName** record : {&database->PagingFile, &database->DynamicFiles, &database->UntrackedFiles}) {
    if (*record) KcFreeTrackedName(*record);
    *record = nullptr;
  }
}

// Paging files may have been opened before this database existed, so the ones KeldFsf recorded are
// replayed here as opens. If the request fails or lists none, nothing is registered and the start
// goes on.
void KcRegisterPagingFiles() {
  KeldPagingFilesAnswer answer{};
  if (!NT_SUCCESS(KcSendInternalControl(u"\\Device\\KeldFsf", IOCTL_KELD_GET_PAGING_FILES, nullptr, 0, &answer,
                                        sizeof answer))) {
    return;
  }
  if (answer.Count < 1 || !answer.Table) return;
  for (ULONG i = 0; i < answer.Count; ++i) {
    const KeldPagingFileEntry& entry = answer.Table[i];
    if (!entry.Recorded || !entry.FileObject) continue;
    IO_STACK_LOCATION location{};
    location.Flags = SL_OPEN_PAGING_FILE;
    location.FileObject = entry.FileObject;
    // A null lower device will do, because SL_OPEN_PAGING_FILE makes ChooseName return before it
    // would query a name.
    KcFileOpened(&location, nullptr, &entry.FileObject->FileName);
  }
}

// All three records or none: one failed allocation frees the others. The paging files come last
// because ChooseName dereferences PagingFile for them.
bool KcAddPathPolicies(KcTrackedFileDatabase* database) {
  database->PagingFile = PathRecord(u"?:\\Pagefile.sys", KcSettings.PolicyPagefile);
  database->DynamicFiles = PathRecord(u"?:\\DynamicFiles\\", KcSettings.PolicyDynamic);
  database->UntrackedFiles = PathRecord(u"?:\\UntrackedFiles\\", KcSettings.PolicyUntracked);
  if (!database->PagingFile || !database->DynamicFiles || !database->UntrackedFiles) {
    FreePathRecords(database);
    return false;
  }
  KcRegisterPagingFiles();
  return true;
}

UCHAR PolicyOf(const KcTrackedName* record) { return static_cast<UCHAR>(record->PolicyWord & 0xFF); }

// Keeps OpenFilesWithPolicy equal to the number of records whose name policy allows caching. Only
// a change across that line moves it: not cached to write-back adds 1, write-back to write-through
// adds nothing. Writing NamePolicy directly on a live record would unbalance the decrement in
// KcFreeOpenFile.
void SetNamePolicy(KcOpenFile* record, UCHAR policy) {
  const bool was = (record->NamePolicy & KELD_POLICY_NOT_CACHED) == 0;
  const bool is = (policy & KELD_POLICY_NOT_CACHED) == 0;
  if (was != is) {
    KcCount(KcStatistics.OpenFilesWithPolicy, is ? 1 : -1);
  }
  record->NamePolicy = policy;
}

// The record takes a copy of the file's name; without memory it stays unnamed.
void GiveName(KcOpenFile* record, PCUNICODE_STRING name) {
  // The old name goes first, so a record reused for a new file never keeps its predecessor's name,
  // even when the new one is null or the copy cannot be allocated.
  if (record->Name.Buffer) ExFreePoolWithTag(record->Name.Buffer, kNameBufferTag);
  record->Name = UNICODE_STRING{};
  if (!name || !name->Buffer) return;
  auto* copy = static_cast<PWSTR>(ExAllocatePoolWithTag(NonPagedPool, name->Length + 2u, kNameBufferTag));
  if (!copy) return;
  std::memcpy(copy, name->Buffer, name->Length);
  copy[name->Length / 2] = 0;
  record->Name = UNICODE_STRING{name->Length, static_cast<USHORT>(name->Length + 2), copy};
}

// The chosen record is copied while the table is held: a tracked name can be changed or
// removed on another processor once it is let go.
struct Choice {
  // A shallow copy: Name.Buffer still points into the original record's allocation, so only
  // PolicyWord may be used after the resource is released.
  KcTrackedName source;
  // When false, KcFileOpened merges neither the file flags nor the create options, and the policy
  // follows from the name and global settings.
  bool use_open_flags;
  UNICODE_STRING name;  // a kdNF buffer when named
};

// A paging file takes the PagingFile policy without a name. A file whose name cannot be obtained
// takes UntrackedFiles. A named file starts from DynamicFiles, which stands unless a tracked name
// matches. The name query waits, so no bucket lock may be held here.
Choice ChooseName(KcTrackedFileDatabase* database, PIO_STACK_LOCATION location, PDEVICE_OBJECT lower,
                  PUNICODE_STRING dos_name) {
  if (location->Flags & SL_OPEN_PAGING_FILE) return {*database->PagingFile, false, {}};
  Choice choice{*database->DynamicFiles, true, {}};
  if (!KcGetOpenFileName(location->FileObject, lower, dos_name, &choice.name)) {
    KcCount(KcStatistics.FileOpensNotRecorded);
    choice.source = *database->UntrackedFiles;
    choice.use_open_flags = false;
    return choice;
  }
  KeEnterCriticalRegion();
  // Exclusive, because touching a match relinks the age list. KcFindTrackedName acquires the same
  // resource shared inside this hold, which an exclusive owner is allowed to do.
  ExAcquireResourceExclusiveLite(&database->Resource, TRUE);
  if (KcTrackedName* found = KcFindTrackedName(database, &choice.name, false)) {
    KcTouchTrackedName(database, found);
    choice.source = *found;
  }
  ExReleaseResourceLite(&database->Resource);
  KeLeaveCriticalRegion();
  return choice;
}

}  // namespace

// Does nothing when the database is already up. After a later allocation fails, the partly built
// database stays in KcDriver.TrackedFiles, where KcFreeTrackedFiles can take it down because it
// skips null members.
NTSTATUS KcCreateTrackedFiles(PCWSTR registry_path) {
  if (IsReady(Database())) return STATUS_SUCCESS;
  auto* database = static_cast<KcTrackedFileDatabase*>(Allocate(sizeof(KcTrackedFileDatabase), "TfGlobals"));
  if (!database) return STATUS_INSUFFICIENT_RESOURCES;
  *database = KcTrackedFileDatabase{};
  KcDriver.TrackedFiles = database;
  // Set up before the first step that can leave a partial database, since KcFreeTrackedFiles
  // deletes the resource without a check.
  ExInitializeResourceLite(&database->Resource);
  database->NameBuckets = static_cast<LIST_ENTRY*>(Allocate(kNameTableBytes, "TF_Tracked_HashTable"));
  if (!database->NameBuckets) return STATUS_INSUFFICIENT_RESOURCES;
  for (ULONG i = 0; i <= KC_TRACKED_BUCKETS; ++i) InitializeListHead(&database->NameBuckets[i]);
  // KcInsertTrackedName and KcTouchTrackedName put names at the head of this list, so its tail is
  // the next to be evicted.
  database->AgeList = &database->NameBuckets[KC_TRACKED_BUCKETS];
  database->ByteCap = KcSettings.TrackedFileDatabaseSizeKB * 1024;
  database->Buckets = KC_TRACKED_BUCKETS;
  database->OpenFiles = static_cast<KcOpenFileBucket*>(Allocate(kOpenFileTableBytes, "TF_HashTable"));
  if (!database->OpenFiles) return STATUS_INSUFFICIENT_RESOURCES;
  for (ULONG i = 0; i < KC_TRACKED_BUCKETS; ++i) {
    database->OpenFiles[i] = KcOpenFileBucket{};
    InitializeListHead(&database->OpenFiles[i].Head);
    KeInitializeSpinLock(&database->OpenFiles[i].Lock);
  }
  // The added character makes the copy below include the terminator.
  const SIZE_T path_bytes = (std::char_traits<WCHAR>::length(registry_path) + 1) * sizeof(WCHAR);
  database->RegistryPath = static_cast<PWSTR>(Allocate(path_bytes, "TFG->RP"));
  if (!database->RegistryPath) return STATUS_INSUFFICIENT_RESOURCES;
  std::memcpy(database->RegistryPath, registry_path, path_bytes);
  KeInitializeSpinLock(&database->MergeLock);
  // Must follow the tables and locks and come before the path policies, whose paging files are
  // registered through KcFileOpened, which turns every open away until Ready is set.
  InterlockedExchange(&database->Ready, 1);
  if (!KcAddPathPolicies(database)) return STATUS_DEVICE_NOT_READY;
  return STATUS_SUCCESS;
}

// Clearing Ready turns new calls away but does not wait for those already past their check, so
// none may still be running. The resource is deleted only after KcClearTrackedNames, which
// acquires it.
BOOLEAN KcFreeTrackedFiles() {
  KcTrackedFileDatabase* database = Database();
  if (!database) return TRUE;
  InterlockedExchange(&database->Ready, 0);
  if (database->OpenFiles) {
    for (ULONG bucket = 0; bucket < KC_TRACKED_BUCKETS; ++bucket) {
      // A bucket index serves as a key here, since taking it modulo KC_TRACKED_BUCKETS gives it
      // back unchanged.
      KcLockOpenFileBucket(database, bucket);
      PLIST_ENTRY head = &database->OpenFiles[bucket].Head;
      while (!IsListEmpty(head)) KcFreeOpenFile(database, CONTAINING_RECORD(head->Flink, KcOpenFile, BucketLink));
      KcUnlockOpenFileBucket(database, bucket);
    }
    ExFreePoolWithTag(database->OpenFiles, kGlobalsTag);
  }
  FreePathRecords(database);
  if (database->NameBuckets) {
    // This works with Ready already cleared, because it tests only NameBuckets.
    KcClearTrackedNames();
    ExFreePoolWithTag(database->NameBuckets, kGlobalsTag);
  }
  if (database->RegistryPath) ExFreePoolWithTag(database->RegistryPath, kGlobalsTag);
  ExDeleteResourceLite(&database->Resource);
  ExFreePoolWithTag(database, kGlobalsTag);
  KcDriver.TrackedFiles = nullptr;
  return TRUE;
}

// Finds or makes the record for the file's context, then merges this open's policy into it.
// KC_FILE_NOT_RECORDED leaves no count raised on a record, whether the database is down, the file
// has no context or memory ran out.
ULONG KcFileOpened(PIO_STACK_LOCATION location, PDEVICE_OBJECT lower, PUNICODE_STRING dos_name) {
  KcTrackedFileDatabase* database = Database();
  if (!IsReady(database) || !location || !location->FileObject) return KC_FILE_NOT_RECORDED;
  PFILE_OBJECT file = location->FileObject;
  // The top byte of Options holds the create disposition, not option bits: 0x01000008 becomes
  // 0x00000008.
  const ULONG options = location->Parameters.Create.Options & 0x00FFFFFF;
  KcCountCreate(options, file->Flags);
  // A file system gives the file objects of one open stream the same FsContext, so their opens
  // share a record and a policy.
  const auto key = reinterpret_cast<ULONG64>(file->FsContext);
  if (key == 0) {
    KcCount(KcStatistics.FileOpensNotRecorded);
    return KC_FILE_NOT_RECORDED;
  }
  const bool paging = (location->Flags & SL_OPEN_PAGING_FILE) != 0;
  // Paging files merge no open flags, so their policy comes from the settings alone.
  ULONG merge_flags = paging ? 0 : file->Flags;
  ULONG merge_options = paging ? 0 : options;
  UCHAR name_policy;
  Choice choice{{}, true, {}};

  KcLockOpenFileBucket(database, key);
  KcOpenFile* record = KcFindOpenFile(database, key);
  // A file already open keeps the name policy of its first open, which spares the name query.
  if (record && record->OpenCount >= 1) {
    InterlockedIncrement(&record->OpenCount);
    name_policy = record->NamePolicy;
  } else {
    // The bucket's spin lock raises the IRQL, and ChooseName waits on the file system and on a
    // resource, so the lock has to go. Another processor may add, reopen or free the record
    // meanwhile, which is why it is looked up again below.
    KcUnlockOpenFileBucket(database, key);
    choice = ChooseName(database, location, lower, dos_name);
    if (!choice.use_open_flags) merge_flags = merge_options = 0;
    name_policy = PolicyOf(&choice.source);
    KcLockOpenFileBucket(database, key);
    record = KcFindOpenFile(database, key);
    if (!record) {
      // The new record already counts this open, so OpenCount is not raised here.
      record = KcCreateOpenFile(database, &choice.source, key);
      if (!record) {
        KcUnlockOpenFileBucket(database, key);
        if (choice.name.Buffer) ExFreePoolWithTag(choice.name.Buffer, KC_FILE_NAME_TAG);
        return KC_FILE_NOT_RECORDED;
      }
      if (choice.name.Buffer) GiveName(record, &choice.name);
    } else if (record->OpenCount < 1) {
      // A mapped file's record outlived its last close: this is a new file on that
      // context, named and merged afresh.
      SetNamePolicy(record, name_policy);
      // KcMergePolicy includes the record's own mode and can only tighten it, so without this
      // reset the new file would inherit the old file's stricter mode.
      record->EffectivePolicy = KELD_POLICY_WRITE_BACK;
      InterlockedExchange(&record->OpenCount, 1);
      GiveName(record, choice.name.Buffer ? &choice.name : nullptr);
    } else {
      InterlockedIncrement(&record->OpenCount);
      // Another open recorded the file while the lock was free; its name policy wins over the one
      // chosen here.
      name_policy = record->NamePolicy;
    }
  }
  KcCount(KcStatistics.FileOpensRecorded);
  // Still under the bucket lock, so a close on another processor cannot free the record during the
  // merge.
  KcMergePolicy(database, record, merge_flags, merge_options, name_policy);
  KcUnlockOpenFileBucket(database, key);
  if (choice.name.Buffer) ExFreePoolWithTag(choice.name.Buffer, KC_FILE_NAME_TAG);
  return KC_FILE_RECORDED;
}

// Two opens give an OpenCount of 2: the first close leaves 1 and keeps the record, the second
// leaves 0 and frees it unless the file is still mapped.
ULONG KcCloseRequest(PIO_STACK_LOCATION location) {
  KcTrackedFileDatabase* database = Database();
  if (!IsReady(database)) return KC_FILE_NOT_RECORDED;
  PFILE_OBJECT file = location ? location->FileObject : nullptr;
  const ULONG64 key = file ? reinterpret_cast<ULONG64>(file->FsContext) : 0;
  if (key == 0) {
    KcCount(KcStatistics.ClosesOfUnrecorded);
    return KC_CLOSE_NO_REPORT;
  }
  KcLockOpenFileBucket(database, key);
  KcOpenFile* record = KcFindOpenFile(database, key);
  if (!record) {
    KcCount(KcStatistics.ClosesOfUnrecorded);
  } else {
    // Closing a stream file object does not lower the count, though it can still free a record
    // already at zero.
    if (!(file->Flags & FO_STREAM_FILE)) InterlockedDecrement(&record->OpenCount);
    const PSECTION_OBJECT_POINTERS sections = file->SectionObjectPointer;
    // Data or image sections can cause paging I/O after the last handle has closed, and
    // KcLookupRequestPolicy needs the record for it. The record then stays with a count below 1
    // until a later close finds no mapping or KcFileOpened reuses it.
    const bool mapped = sections && (sections->DataSectionObject || sections->ImageSectionObject);
    if (record->OpenCount < 1 && !mapped) KcFreeOpenFile(database, record);
    KcCount(KcStatistics.ClosesOfRecorded);
  }
  KcUnlockOpenFileBucket(database, key);
  return KC_CLOSE_NO_REPORT;
}

// Changes nothing, so an open file keeps the name and policy it was opened with, even when its new
// name would match another tracked name.
ULONG KcRenameDone(PIRP, PUNICODE_STRING) { return KC_CLOSE_NO_REPORT; }

// Accepts a name that starts with a backslash, or with a drive letter or '?' and a colon. "\" and
// "C:" pass, while "1:\a" and "data" do not. Lengths are in bytes, so an odd one is refused.
bool KcIsValidTrackedName(PCUNICODE_STRING name) {
  if (!name || !name->Buffer || name->Length > name->MaximumLength || (name->Length & 1) || name->Length < 2) {
    return false;
  }
  const WCHAR first = name->Buffer[0];
  if (first == 0) return false;
  if (first == u'\\') return true;
  if (name->Length < 4 || name->Buffer[1] != u':') return false;
  return (first >= u'A' && first <= u'Z') || (first >= u'a' && first <= u'z') || first == u'?';
}

// Sets the policy of an existing name or adds a new one. The result serves as a sign of success:
// once the resource is released, another call can evict or free the record.
KcTrackedName* KcAddTrackedName(PCUNICODE_STRING name, ULONG policy) {
  KcTrackedFileDatabase* database = Database();
  if (!IsReady(database) || !KcIsValidTrackedName(name)) return nullptr;
  KeEnterCriticalRegion();
  ExAcquireResourceExclusiveLite(&database->Resource, TRUE);
  // Exact only, or adding a file below a tracked directory would overwrite the directory's policy.
  KcTrackedName* record = KcFindTrackedName(database, name, true);
  if (record) {
    record->PolicyWord = static_cast<USHORT>((record->PolicyWord & KC_NAME_DIRECTORY) | (policy & 0xFF));
  } else {
    record = KcNewTrackedName(name, policy);
    if (record) KcInsertTrackedName(database, record);
  }
  ExReleaseResourceLite(&database->Resource);
  KeLeaveCriticalRegion();
  return record;
}

NTSTATUS KcAddTrackedFileByName(PCWSTR text, ULONG policy) {
  UNICODE_STRING name = Text(text);
  return KcAddTrackedName(&name, policy) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

// Only the very name is removed: a file covered just by a tracked directory gives
// STATUS_NO_SUCH_FILE and the directory stays. Files already open keep their policy.
NTSTATUS KcRemoveTrackedName(PCUNICODE_STRING name) {
  if (!KcIsValidTrackedName(name)) return STATUS_INVALID_PARAMETER;
  KcTrackedFileDatabase* database = Database();
  if (!IsReady(database)) return STATUS_NO_SUCH_FILE;
  KeEnterCriticalRegion();
  ExAcquireResourceExclusiveLite(&database->Resource, TRUE);
  KcTrackedName* record = KcFindTrackedName(database, name, true);
  if (record) {
    KcUnlinkTrackedName(database, record);
    KcFreeTrackedName(record);
  }
  ExReleaseResourceLite(&database->Resource);
  KeLeaveCriticalRegion();
  // The record is freed by now, so the pointer may only be tested for null.
  return record ? STATUS_SUCCESS : STATUS_NO_SUCH_FILE;
}

// Every inserted name is on the age list as well as in a bucket, so draining that list empties the
// buckets too.
NTSTATUS KcClearTrackedNames() {
  KcTrackedFileDatabase* database = Database();
  if (!database || !database->NameBuckets) return STATUS_SUCCESS;
  KeEnterCriticalRegion();
  ExAcquireResourceExclusiveLite(&database->Resource, TRUE);
  while (!IsListEmpty(database->AgeList)) {
    KcTrackedName* record = CONTAINING_RECORD(database->AgeList->Flink, KcTrackedName, AgeLink);
    KcUnlinkTrackedName(database, record);
    KcFreeTrackedName(record);
  }
  ExReleaseResourceLite(&database->Resource);
  KeLeaveCriticalRegion();
  return STATUS_SUCCESS;
}

// Each entry is the name, a two-byte terminator, the two-byte PolicyWord and two zero bytes, and
// four zero bytes end the list. The single name "C:\a" has 8 bytes, so needed is 14 and the buffer
// must hold 18. A smaller buffer is left untouched and *length tells the size. An empty table
// gives length 0, without the end marker.
NTSTATUS KcListTrackedNames(PVOID buffer, PULONG length) {
  KcTrackedFileDatabase* database = Database();
  if (!IsReady(database)) {
    *length = 0;
    return STATUS_SUCCESS;
  }
  NTSTATUS status = STATUS_SUCCESS;
  KeEnterCriticalRegion();
  // One hold covers both passes, so no name can come or go between sizing and copying.
  ExAcquireSharedStarveExclusive(&database->Resource, TRUE);
  ULONG needed = 0;
  for (ULONG bucket = 0; bucket < KC_TRACKED_BUCKETS; ++bucket) {
    PLIST_ENTRY head = &database->NameBuckets[bucket];
    for (PLIST_ENTRY link = head->Flink; link != head; link = link->Flink) {
      const KcTrackedName* record = CONTAINING_RECORD(link, KcTrackedName, BucketLink);
      if (record->Name.Length) needed += record->Name.Length + 6u;
    }
  }
  if (needed == 0) {
    *length = 0;
  } else if (*length < needed + 4) {
    *length = needed + 4;
    status = STATUS_BUFFER_TOO_SMALL;
  } else {
    auto* out = static_cast<UCHAR*>(buffer);
    std::memset(out, 0, needed + 4);
    ULONG at = 0;
    for (ULONG bucket = 0; bucket < KC_TRACKED_BUCKETS; ++bucket) {
      PLIST_ENTRY head = &database->NameBuckets[bucket];
      for (PLIST_ENTRY link = head->Flink; link != head; link = link->Flink) {
        const KcTrackedName* record = CONTAINING_RECORD(link, KcTrackedName, BucketLink);
        if (!record->Name.Length) continue;
        std::memcpy(out + at, record->Name.Buffer, record->Name.Length);
        at += record->Name.Length;
        std::memcpy(out + at + 2, &record->PolicyWord, sizeof record->PolicyWord);
        at += 6;
      }
    }
    *length = needed + 4;
  }
  ExReleaseResourceLite(&database->Resource);
  KeLeaveCriticalRegion();
  return status;
}

// The answer starts with a four-byte length, exactly the room of two characters, so the drive and
// colon are written over it and the name needs no move: for "\a" the length 4 becomes 8 and the
// text "C:\a".
bool KcGetOpenFileName(PFILE_OBJECT file, PDEVICE_OBJECT lower, PCUNICODE_STRING dos_name, PUNICODE_STRING name) {
  if (!file || !lower || !name) return false;
  auto* buffer = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, KC_NAME_BUFFER_BYTES, KC_FILE_NAME_TAG));
  if (!buffer) return false;
  if (!KcQueryFileName(lower, file, FileNameInformation, buffer, KC_NAME_BUFFER_BYTES)) {
    ExFreePoolWithTag(buffer, KC_FILE_NAME_TAG);
    return false;
  }
  ULONG reported;
  // Read before the drive prefix overwrites these bytes.
  std::memcpy(&reported, buffer, sizeof reported);
  // The bound is tested before 4 is added, so a huge reported length cannot wrap round to a small
  // one.
  ULONG length = reported > kNameBytesUsed - 4 ? kNameBytesUsed : reported + 4;
  length &= ~1u;  // a lying length stays whole characters
  auto* characters = reinterpret_cast<PWSTR>(buffer);
  // At the longest, 522 bytes, this is character 261, the last two bytes of the buffer.
  characters[length / 2] = 0;
  const bool known = dos_name && dos_name->Buffer && dos_name->Length >= 2;
  characters[0] = known ? dos_name->Buffer[0] : u'?';
  characters[1] = u':';
  *name = UNICODE_STRING{static_cast<USHORT>(length), static_cast<USHORT>(KC_NAME_BUFFER_BYTES), characters};
  return true;
}

namespace {

// Lives on the stack of the waiting thread, so KcQueryFileName may not return before the
// completion routine has signalled.
struct QueryWait {
  KEVENT Done;
  IO_STATUS_BLOCK Status;
};

NTSTATUS QueryCompleted(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  auto* wait = static_cast<QueryWait*>(context);
  // The status is copied before the IRP is freed, and the event comes last, since the waiter may
  // then return and take `wait` with it.
  wait->Status = irp->IoStatus;
  IoFreeIrp(irp);
  KeSetEvent(&wait->Done, IO_NO_INCREMENT, FALSE);
  // Stops the I/O manager from going on with the IRP that was just freed.
  return STATUS_MORE_PROCESSING_REQUIRED;
}

}  // namespace

// Sends the query straight to the given device and waits for it, so the caller must be at an IRQL
// where waiting is allowed. The buffer stays the caller's, as the IRP is not flagged to free it.
bool KcQueryFileName(PDEVICE_OBJECT device, PFILE_OBJECT file, ULONG information_class, PVOID buffer,
                     ULONG length) {
  PIRP irp = IoAllocateIrp(static_cast<CCHAR>(device->StackSize + 1), FALSE);
  if (!irp) return false;
  QueryWait wait{};
  KeInitializeEvent(&wait.Done, NotificationEvent, FALSE);
  irp->AssociatedIrp.SystemBuffer = buffer;
  irp->Flags = IRP_BUFFERED_IO;
  irp->RequestorMode = KernelMode;
  irp->Tail.Overlay.Thread = PsGetCurrentThread();
  irp->Tail.Overlay.OriginalFileObject = file;
  PIO_STACK_LOCATION location = IoGetNextIrpStackLocation(irp);
  location->MajorFunction = IRP_MJ_QUERY_INFORMATION;
  location->FileObject = file;
  location->Parameters.QueryFile.Length = length;
  location->Parameters.QueryFile.FileInformationClass = information_class;
  IoSetCompletionRoutine(irp, QueryCompleted, &wait, TRUE, TRUE, TRUE);
  IoCallDriver(device, irp);
  // The completion routine signals in either case, so the answer is always there to wait for.
  KeWaitForSingleObject(&wait.Done, Executive, KernelMode, FALSE, nullptr);
  // A name too long for the buffer comes back as a buffer-overflow warning, which NT_SUCCESS
  // rejects, so such a file counts as unnamed.
  return NT_SUCCESS(wait.Status.Status);
}
