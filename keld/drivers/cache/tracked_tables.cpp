/*
 * Holds the two hash tables of the tracked-file database and the policy arithmetic on their
 * records. Tracked names sit in a bucket and on an age list that decides which go when the byte
 * cap is reached; changing either needs the Resource held exclusively. Open-file records are found
 * by key, and the caller holds the bucket's lock from the lookup until it is done with the record.
 * KcMergePolicy leaves the result of the opens in EffectivePolicy, which KcLookupRequestPolicy
 * then reads for the requests.
 */
#include "keld/drivers/cache/tracked_tables.h"

#include <cstring>

#include "keld/drivers/cache/counters.h"
#include "keld/drivers/cache/driver_entry.h"

namespace {

constexpr ULONG kNameBufferTag = KeldPoolTag("kdBF");
// Six four-byte words: number, bucket, effective policy, open count, low half of the key and name
// bytes.
constexpr ULONG kListHeader = 24;
// The four bytes beyond the header leave room for one character and its terminator.
constexpr ULONG kListMinimum = 28;

// Folds ASCII letters only. The hashes and the comparisons both go through it, so names that
// compare equal also share a bucket.
WCHAR Fold(WCHAR c) { return c >= u'a' && c <= u'z' ? WCHAR(c - 32) : c; }

bool SamePrefix(const WCHAR* first, const WCHAR* second, ULONG characters) {
  for (ULONG i = 0; i < characters; ++i) {
    if (Fold(first[i]) != Fold(second[i])) return false;
  }
  return true;
}

bool EndsWithSeparator(PCUNICODE_STRING name) {
  if (name->Length < 2) return false;
  // Length counts bytes: 8 bytes are four characters, the last at index 3.
  const WCHAR last = name->Buffer[name->Length / 2 - 1];
  return last == u'\\' || last == u'/';
}

KcTrackedName* FromBucketLink(PLIST_ENTRY link) { return CONTAINING_RECORD(link, KcTrackedName, BucketLink); }
KcTrackedName* FromAgeLink(PLIST_ENTRY link) { return CONTAINING_RECORD(link, KcTrackedName, AgeLink); }

// The hash over a counted name, as KcHashName over its NUL-terminated text.
ULONG HashCounted(PCUNICODE_STRING name) {
  ULONG64 h = 0;
  ULONG64 a = 31415;
  // Stops at an embedded terminator so that the result equals KcHashName over the same text with
  // KC_TRACKED_BUCKETS as modulus.
  for (ULONG i = 0; i < name->Length / 2 && name->Buffer[i] != 0; ++i) {
    h = (a * h + Fold(name->Buffer[i])) % KC_TRACKED_BUCKETS;
    a = (a * 27183) % (KC_TRACKED_BUCKETS - 1);
  }
  return static_cast<ULONG>(h);
}

KcOpenFileBucket& BucketOf(KcTrackedFileDatabase* database, ULONG64 key) {
  return database->OpenFiles[key % KC_TRACKED_BUCKETS];
}


void PublishRecordCount(KcTrackedFileDatabase* database, LONG delta) {
  // InterlockedExchangeAdd returns the value before the addition, so delta is added again to get
  // the new total.
  const LONG count = InterlockedExchangeAdd(&database->OpenFileCount, delta) + delta;
  InterlockedExchange(reinterpret_cast<volatile LONG*>(&KcStatistics.OpenFileRecords), count);
}

bool Cacheable(UCHAR policy) { return (policy & KELD_POLICY_NOT_CACHED) == 0; }

// Copied bytewise because list entries need not be aligned: a two-character name makes an entry of
// 24 + 6 = 30 bytes.
void PutWord(UCHAR* at, ULONG value) { std::memcpy(at, &value, sizeof value); }

}  // namespace

// The modulus must be at least 2, as modulus - 1 also divides.
ULONG KcHashName(PCWSTR text, ULONG modulus) {
  ULONG64 h = 0;
  ULONG64 a = 31415;
  for (; *text != 0; ++text) {
    h = (a * h + Fold(*text)) % modulus;
    a = (a * 27183) % (modulus - 1);
  }
  return static_cast<ULONG>(h);
}

bool KcSameName(PCUNICODE_STRING first, PCUNICODE_STRING second) {
  return first->Length == second->Length && SamePrefix(first->Buffer, second->Buffer, first->Length / 2);
}

// Record and characters share one allocation, the text directly behind the record, so a single
// free releases both. The caller owns the record until it is inserted.
KcTrackedName* KcNewTrackedName(PCUNICODE_STRING name, ULONG policy) {
  const SIZE_T bytes = sizeof(KcTrackedName) + name->Length + 2;
  auto* record = static_cast<KcTrackedName*>(ExAllocatePoolWithTag(NonPagedPool, bytes, KC_TRACKED_RECORD_TAG));
  if (!record) return nullptr;
  auto* characters = reinterpret_cast<PWSTR>(record + 1);
  std::memset(characters, 0, name->Length + 2);
  std::memcpy(characters, name->Buffer, name->Length);
  record->Name = UNICODE_STRING{name->Length, static_cast<USHORT>(name->Length + 2), characters};
  record->PolicyWord = static_cast<USHORT>(policy & 0xFF);
  // A trailing separator marks the name as a directory, which lets KcFindTrackedName match it as a
  // prefix of longer names.
  if (EndsWithSeparator(name)) record->PolicyWord |= KC_NAME_DIRECTORY;
  record->Bucket = KC_NAME_NOT_INSERTED;
  InitializeListHead(&record->BucketLink);
  InitializeListHead(&record->AgeLink);
  return record;
}

void KcFreeTrackedName(KcTrackedName* record) { ExFreePoolWithTag(record, KC_TRACKED_RECORD_TAG); }

// May free other records to get below the cap, so the caller must not use earlier lookups
// afterwards. With a cap of 1024 and 1000 bytes tallied, a name of 30 brings 1030 and the oldest
// names go until the tally is under 1024.
void KcInsertTrackedName(KcTrackedFileDatabase* database, KcTrackedName* record) {
  record->Bucket = static_cast<USHORT>(HashCounted(&record->Name));
  InsertHeadList(&database->NameBuckets[record->Bucket], &record->BucketLink);
  InsertHeadList(database->AgeList, &record->AgeLink);
  // This statistic is also the gauge for the cap. KcUnlinkTrackedName subtracts the same
  // MaximumLength, which must not change in between.
  KcTally(KcStatistics.TrackedNameBytes, record->Name.MaximumLength);
  // Older names go while the cap is reached; the new one stays even when it alone does.
  while (KcStatistics.TrackedNameBytes >= database->ByteCap) {
    KcTrackedName* oldest = FromAgeLink(database->AgeList->Blink);
    if (oldest == record) break;
    KcUnlinkTrackedName(database, oldest);
    KcFreeTrackedName(oldest);
  }
}

// Takes the record off both lists and out of the byte tally but does not free it; that is left to
// the caller.
void KcUnlinkTrackedName(KcTrackedFileDatabase* database, KcTrackedName* record) {
  (void)database;
  RemoveEntryList(&record->BucketLink);
  RemoveEntryList(&record->AgeLink);
  KcUntally(KcStatistics.TrackedNameBytes, record->Name.MaximumLength);
}

// Tries the exact name first, then the longest tracked directory above it: "C:\Data\Logs\a.txt"
// prefers "C:\Data\Logs\" to "C:\Data\". The resource is released before returning, so the result
// stays valid only while the caller has its own hold on it.
KcTrackedName* KcFindTrackedName(KcTrackedFileDatabase* database, PCUNICODE_STRING name, bool exact_only) {
  if (name->Length == 0) return nullptr;
  KcTrackedName* found = nullptr;
  KeEnterCriticalRegion();
  ExAcquireSharedStarveExclusive(&database->Resource, TRUE);
  PLIST_ENTRY head = &database->NameBuckets[HashCounted(name)];
  for (PLIST_ENTRY link = head->Flink; link != head && !found; link = link->Flink) {
    if (KcSameName(&FromBucketLink(link)->Name, name)) found = FromBucketLink(link);
  }
  if (!found && !exact_only && KcSettings.EnforceExactMatch == 0) {
    // A directory hashes differently from the files below it, so every bucket has to be searched.
    for (ULONG bucket = 0; bucket < database->Buckets; ++bucket) {
      head = &database->NameBuckets[bucket];
      for (PLIST_ENTRY link = head->Flink; link != head; link = link->Flink) {
        KcTrackedName* candidate = FromBucketLink(link);
        if (!(candidate->PolicyWord & KC_NAME_DIRECTORY) || candidate->Name.Length > name->Length) continue;
        if (found && candidate->Name.Length <= found->Name.Length) continue;
        if (SamePrefix(candidate->Name.Buffer, name->Buffer, candidate->Name.Length / 2)) found = candidate;
      }
    }
  }
  ExReleaseResourceLite(&database->Resource);
  KeLeaveCriticalRegion();
  return found;
}

// Moves a matched name to the young end, so names in use outlast idle ones at the cap.
void KcTouchTrackedName(KcTrackedFileDatabase* database, KcTrackedName* record) {
  RemoveEntryList(&record->AgeLink);
  InsertHeadList(database->AgeList, &record->AgeLink);
}

void KcLockOpenFileBucket(KcTrackedFileDatabase* database, ULONG64 key) {
  KcOpenFileBucket& bucket = BucketOf(database, key);
  const KIRQL irql = KfAcquireSpinLock(&bucket.Lock);
  // Written only once the lock is held, since the field is shared by all who lock this bucket. The
  // unlock reads it before it lets go.
  bucket.SavedIrql = irql;
}

void KcUnlockOpenFileBucket(KcTrackedFileDatabase* database, ULONG64 key) {
  KcOpenFileBucket& bucket = BucketOf(database, key);
  KfReleaseSpinLock(&bucket.Lock, bucket.SavedIrql);
}

KcOpenFile* KcFindOpenFile(KcTrackedFileDatabase* database, ULONG64 key) {
  PLIST_ENTRY head = &BucketOf(database, key).Head;
  for (PLIST_ENTRY link = head->Flink; link != head; link = link->Flink) {
    KcOpenFile* record = CONTAINING_RECORD(link, KcOpenFile, BucketLink);
    if (record->Key == key) return record;
  }
  return nullptr;
}

// Does not look for an existing record, so the caller must have searched for the key under the
// same bucket lock. A failed allocation returns null with no count changed.
KcOpenFile* KcCreateOpenFile(KcTrackedFileDatabase* database, const KcTrackedName* name, ULONG64 key) {
  auto* record =
      static_cast<KcOpenFile*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KcOpenFile), KC_TRACKED_RECORD_TAG));
  if (!record) return nullptr;
  *record = KcOpenFile{};
  record->Key = key;
  record->OpenCount = 1;
  record->NamePolicy = static_cast<UCHAR>(name->PolicyWord & 0xFF);
  // The mildest mode, so the first merge is decided by the name, the settings and the open's
  // flags.
  record->EffectivePolicy = KELD_POLICY_WRITE_BACK;
  PublishRecordCount(database, 1);
  // Raised and lowered by the name policy, so the count cannot drift.
  if (Cacheable(record->NamePolicy)) KcCount(KcStatistics.OpenFilesWithPolicy);
  InsertHeadList(&BucketOf(database, key).Head, &record->BucketLink);
  return record;
}

// Undoes the link and both counts of KcCreateOpenFile. The bucket lock must be held, and no
// pointer to the record may outlive the call.
void KcFreeOpenFile(KcTrackedFileDatabase* database, KcOpenFile* record) {
  RemoveEntryList(&record->BucketLink);
  PublishRecordCount(database, -1);
  if (Cacheable(record->NamePolicy)) KcCount(KcStatistics.OpenFilesWithPolicy, -1);
  if (record->Name.Buffer) ExFreePoolWithTag(record->Name.Buffer, kNameBufferTag);
  ExFreePoolWithTag(record, KC_TRACKED_RECORD_TAG);
}

// The strictest mode among the sources wins: not cached, then write-through, then write-back. As
// the record's own mode is a source, a later open can tighten it but not relax it. MergeLock is
// taken inside the bucket lock, so that order must hold elsewhere too.
void KcMergePolicy(KcTrackedFileDatabase* database, KcOpenFile* record, ULONG file_flags, ULONG create_options,
                   UCHAR name_policy) {
  const KIRQL irql = KfAcquireSpinLock(&database->MergeLock);
  ULONG sources[5] = {record->EffectivePolicy, name_policy, KcSettings.PolicyGlobal, 0, 0};
  ULONG count = 3;
  if (create_options & FILE_NO_INTERMEDIATE_BUFFERING) sources[count++] = KcSettings.PolicyNoIntermediateBufferingFlag;
  if (file_flags & FO_WRITE_THROUGH) sources[count++] = KcSettings.PolicyWritethroughFlag;
  ULONG any = 0;
  for (ULONG i = 0; i < count; ++i) any |= sources[i];
  ULONG high = 0xF0;
  ULONG raw = 0;
  for (ULONG i = 1; i < count; ++i) {  // the flags come from all but the record's own
    // A high bit survives only if every source has it: a name policy with 0x30 and a global one
    // with 0x10 leave 0x10. The raw-store bit needs just one source.
    high &= sources[i];
    raw |= sources[i];
  }
  const ULONG mode = (any & KELD_POLICY_NOT_CACHED)       ? KELD_POLICY_NOT_CACHED
                     : (any & KELD_POLICY_WRITE_THROUGH) ? KELD_POLICY_WRITE_THROUGH
                                                         : KELD_POLICY_WRITE_BACK;
  record->EffectivePolicy = static_cast<UCHAR>(mode | (high & 0xF0) | (raw & KELD_POLICY_STORE_RAW));
  KfReleaseSpinLock(&database->MergeLock, irql);
}

void KcCountCreate(ULONG create_options, ULONG file_flags) {
  // The position of a condition is the index of its counter, so reordering them would change what
  // the statistics report. One open can raise several counters.
  const bool conditions[9] = {
      (create_options & FILE_WRITE_THROUGH) || (file_flags & FO_WRITE_THROUGH),
      (create_options & FILE_NO_INTERMEDIATE_BUFFERING) || (file_flags & FO_NO_INTERMEDIATE_BUFFERING),
      (create_options & FILE_DELETE_ON_CLOSE) || (file_flags & FO_DELETE_ON_CLOSE),
      (file_flags & FO_TEMPORARY_FILE) != 0,
      (create_options & FILE_OPEN_BY_FILE_ID) != 0,
      (create_options & FILE_SEQUENTIAL_ONLY) || (file_flags & FO_SEQUENTIAL_ONLY),
      (create_options & FILE_RANDOM_ACCESS) || (file_flags & FO_RANDOM_ACCESS),
      (create_options & FILE_DIRECTORY_FILE) != 0,
      (file_flags & FO_STREAM_FILE) != 0,
  };
  for (ULONG i = 0; i < 9; ++i) {
    if (conditions[i]) KcCount(KcStatistics.FileOpenFlagCounters[i]);
  }
}

// Reads only open-file records and the fixed UntrackedFiles record, so it never needs the Resource
// and does not wait for it.
UCHAR KcLookupRequestPolicy(PIRP irp, KeldDiskExtension* disk) {
  KcTrackedFileDatabase* database = KcDriver.TrackedFiles;
  if (!database || !database->Ready) return KELD_POLICY_NOT_CACHED;
  PFILE_OBJECT file = irp->Tail.Overlay.OriginalFileObject;
  // An associated IRP may carry no file object of its own; its master's is used then.
  if (!file && (irp->Flags & IRP_ASSOCIATED_IRP) && irp->AssociatedIrp.MasterIrp) {
    file = irp->AssociatedIrp.MasterIrp->Tail.Overlay.OriginalFileObject;
  }
  // KcFileOpened never records key 0, so a request without a file takes the path of a miss.
  const ULONG64 key = file ? reinterpret_cast<ULONG64>(file->FsContext) : 0;
  UCHAR policy;
  KcLockOpenFileBucket(database, key);
  if (const KcOpenFile* record = KcFindOpenFile(database, key)) {
    KcTally(KcStatistics.PolicyLookupsFound);
    policy = record->EffectivePolicy;
    if (Cacheable(policy) && !disk->HasCachedFiles) disk->HasCachedFiles = TRUE;
  } else {
    KcTally(KcStatistics.PolicyLookupsMissed);
    // A miss goes uncached until some request on this disk has found a cacheable file, and takes
    // the UntrackedFiles policy after that.
    policy = disk->HasCachedFiles && database->UntrackedFiles
                 ? static_cast<UCHAR>(database->UntrackedFiles->PolicyWord & 0xFF)
                 : static_cast<UCHAR>(KELD_POLICY_NOT_CACHED);
  }
  KcUnlockOpenFileBucket(database, key);
  return policy;
}

// Fills the buffer with as many entries as fit and sets *length to the bytes used. A full buffer
// ends the list without an error, and one under 28 bytes gives no entries. Buckets are locked one
// at a time, so the list is no snapshot of the whole table.
NTSTATUS KcListOpenFiles(BOOLEAN only_cached, PVOID buffer, PULONG length) {
  if (!buffer || !length) return STATUS_INVALID_BUFFER_SIZE;
  auto* out = static_cast<UCHAR*>(buffer);
  const ULONG size = *length;
  std::memset(out, 0, size);
  ULONG written = 0;
  ULONG number = 0;
  KcTrackedFileDatabase* database = KcDriver.TrackedFiles;
  if (database && database->Ready) {
    for (ULONG bucket = 0; bucket < KC_TRACKED_BUCKETS && size - written >= kListMinimum; ++bucket) {
      KcLockOpenFileBucket(database, bucket);
      PLIST_ENTRY head = &database->OpenFiles[bucket].Head;
      for (PLIST_ENTRY link = head->Flink; link != head && size - written >= kListMinimum; link = link->Flink) {
        const KcOpenFile* record = CONTAINING_RECORD(link, KcOpenFile, BucketLink);
        if (only_cached && !Cacheable(record->EffectivePolicy)) continue;
        UCHAR* at = out + written;
        ULONG name_bytes = record->Name.Buffer ? record->Name.Length + 2u : 0u;
        // The last name is cut to fit. With 40 bytes left, a 20-byte name needs 22 but gets 16: 14
        // of text and the terminator. This also keeps `written` from passing `size`, where the
        // unsigned difference would wrap.
        if (name_bytes > size - written - kListHeader) name_bytes = size - written - kListHeader;
        // Skipped records use up no number, so the listed entries count on from 0 without gaps.
        PutWord(at, number++);
        PutWord(at + 4, bucket);
        PutWord(at + 8, record->EffectivePolicy);
        PutWord(at + 12, static_cast<ULONG>(record->OpenCount));
        PutWord(at + 16, static_cast<ULONG>(record->Key));
        PutWord(at + 20, name_bytes);
        if (name_bytes >= 2) {
          std::memcpy(at + kListHeader, record->Name.Buffer, name_bytes - 2);
          at[kListHeader + name_bytes - 2] = 0;
          at[kListHeader + name_bytes - 1] = 0;
        }
        written += kListHeader + name_bytes;
      }
      KcUnlockOpenFileBucket(database, bucket);
    }
  }
  *length = written;
  return STATUS_SUCCESS;
}

// Nothing is left to do here, as KcCloseRequest has already released the record.
ULONG KcCloseDone(PIO_STACK_LOCATION) { return 1; }
