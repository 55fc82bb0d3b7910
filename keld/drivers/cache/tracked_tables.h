// The record layer of the tracked-file database: the open-file table (keyed by the
// FsContext all opens of a file share) and the tracked-name table (keyed by a hash of
// the name), the lookup by exact name or longest directory prefix, the policy merge and
// the per-request policy lookup of the disk entries.
//
// Names compare with the hash's own ASCII-only case fold, so a name the hash puts in one
// bucket is never equal to one it puts in another.
#pragma once

#include "keld/drivers/common/keld_tables.h"
#include "platform/ksim/kernel.h"

constexpr ULONG KC_TRACKED_BUCKETS = 2047;
constexpr USHORT KC_NAME_DIRECTORY = 0x1000;
constexpr USHORT KC_NAME_NOT_INSERTED = 0xFFFF;
constexpr ULONG KC_TRACKED_RECORD_TAG = KeldPoolTag("kdTF");

struct KcTrackedName {
  LIST_ENTRY BucketLink;
  LIST_ENTRY AgeLink;
  USHORT PolicyWord;  // the policy in the low byte, KC_NAME_DIRECTORY for a prefix
  USHORT Bucket;      // KC_NAME_NOT_INSERTED before the insertion
  UNICODE_STRING Name;  // over the characters that follow the record
};

struct KcOpenFile {
  LIST_ENTRY BucketLink;
  ULONG64 Key;
  volatile LONG OpenCount;
  UCHAR NamePolicy;
  UCHAR EffectivePolicy;
  UNICODE_STRING Name;  // buffer tag "kdBF", freed with the record
};

struct KcOpenFileBucket {
  LIST_ENTRY Head;
  KIRQL SavedIrql;
  KSPIN_LOCK Lock;
  UCHAR Reserved[40];  // the table keeps its published size
};
static_assert(sizeof(KcOpenFileBucket) == 72);

struct KcTrackedFileDatabase {
  ERESOURCE Resource;
  LIST_ENTRY* NameBuckets;  // KC_TRACKED_BUCKETS heads, then the age list's head
  PLIST_ENTRY AgeList;      // newest at the head
  ULONG ByteCap;
  ULONG Buckets;
  KcOpenFileBucket* OpenFiles;
  volatile LONG OpenFileCount;
  KSPIN_LOCK MergeLock;
  PWSTR RegistryPath;
  KcTrackedName* PagingFile;
  KcTrackedName* DynamicFiles;
  KcTrackedName* UntrackedFiles;
  volatile LONG Ready;
};

ULONG KcHashName(PCWSTR text, ULONG modulus);
// The name compare of both tables: equal lengths and equal under the A-Z fold.
bool KcSameName(PCUNICODE_STRING first, PCUNICODE_STRING second);

KcTrackedName* KcNewTrackedName(PCUNICODE_STRING name, ULONG policy);
void KcFreeTrackedName(KcTrackedName* record);
// The caller holds the resource exclusive.
void KcInsertTrackedName(KcTrackedFileDatabase* database, KcTrackedName* record);
void KcUnlinkTrackedName(KcTrackedFileDatabase* database, KcTrackedName* record);
// Takes the resource shared itself.
KcTrackedName* KcFindTrackedName(KcTrackedFileDatabase* database, PCUNICODE_STRING name, bool exact_only);
// The caller holds the resource exclusive.
void KcTouchTrackedName(KcTrackedFileDatabase* database, KcTrackedName* record);

void KcLockOpenFileBucket(KcTrackedFileDatabase* database, ULONG64 key);
void KcUnlockOpenFileBucket(KcTrackedFileDatabase* database, ULONG64 key);
// Under the key's bucket lock.
KcOpenFile* KcFindOpenFile(KcTrackedFileDatabase* database, ULONG64 key);
KcOpenFile* KcCreateOpenFile(KcTrackedFileDatabase* database, const KcTrackedName* name, ULONG64 key);
// Unlinks the record from its bucket and frees it.
void KcFreeOpenFile(KcTrackedFileDatabase* database, KcOpenFile* record);

void KcMergePolicy(KcTrackedFileDatabase* database, KcOpenFile* record, ULONG file_flags, ULONG create_options,
                   UCHAR name_policy);
void KcCountCreate(ULONG create_options, ULONG file_flags);

UCHAR KcLookupRequestPolicy(PIRP irp, KeldDiskExtension* disk);

NTSTATUS KcListOpenFiles(BOOLEAN only_cached, PVOID buffer, PULONG length);
ULONG KcCloseDone(PIO_STACK_LOCATION location);
