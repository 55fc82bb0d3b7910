// The records and numbers the three I/O-acceleration drivers and a management program
// share: the filter connection tables, the control codes, the policy bits, the cache
// states, the event ids, and the settings and statistics blocks.
//
// Laid out for a 64-bit kernel: pointers are 8 bytes and a KEVENT 16, so the
// connection records widen in field order; the settings and statistics blocks hold no
// pointer and keep their 32-bit layout. Every size and offset is asserted here.
#pragma once

#include <cstddef>

#include "platform/ksim/kernel.h"

// A pool tag from its four characters in memory order, as pool listings show them.
constexpr ULONG KeldPoolTag(const char (&text)[5]) {
  // The first character lands in the lowest byte, which a little-endian machine stores first:
  // "kdHT" gives 0x5448646B. The array of five takes four characters and the terminator, so a
  // literal of another length does not compile. UCHAR keeps a character above 127 from spreading
  // its sign into the higher bytes.
  return ULONG(UCHAR(text[0])) | ULONG(UCHAR(text[1])) << 8 | ULONG(UCHAR(text[2])) << 16 |
         ULONG(UCHAR(text[3])) << 24;
}

// --- Control codes (device type 0xD917, METHOD_BUFFERED, FILE_ANY_ACCESS) ---
constexpr ULONG IOCTL_KELD_CONNECT_DISK_FILTER = 0xD9170004;
// Bits 2 to 13 hold the function number and the two lowest bits the transfer method, 0 for
// buffered, so the codes go up in fours: 0x08 is function 2 and 0x5C is function 23. A new code
// has to keep the two lowest bits clear.
constexpr ULONG IOCTL_KELD_CONNECT_FS_FILTER = 0xD9170008;
constexpr ULONG IOCTL_KELD_FLUSH = 0xD917000C;
constexpr ULONG IOCTL_KELD_GET_PAGING_FILES = 0xD9170024;
constexpr ULONG IOCTL_KELD_ADD_FILE_DEFAULT = 0xD917002C;
constexpr ULONG IOCTL_KELD_REMOVE_FILE = 0xD9170030;
constexpr ULONG IOCTL_KELD_LIST_TRACKED_FILES = 0xD9170040;
constexpr ULONG IOCTL_KELD_LIST_CACHED_FILES = 0xD9170048;
constexpr ULONG IOCTL_KELD_GET_STATUS = 0xD917004C;
constexpr ULONG IOCTL_KELD_GET_STATISTICS = 0xD9170050;
constexpr ULONG IOCTL_KELD_GET_SETTINGS = 0xD9170054;
constexpr ULONG IOCTL_KELD_ADD_FILE = 0xD9170058;
constexpr ULONG IOCTL_KELD_CLEAR_TRACKED_FILES = 0xD917005C;

// --- Caching policy (KeldTrackedFilePolicy): below 256, low three bits exactly one mode ---
using KeldTrackedFilePolicy = ULONG;
// The three modes are single bits, yet they exclude each other; the five bits from 0x08 up are
// options added to a mode. Write-back with option 0x10 is 0x11, or 17.
constexpr ULONG KELD_POLICY_WRITE_BACK = 0x01;
constexpr ULONG KELD_POLICY_WRITE_THROUGH = 0x02;
constexpr ULONG KELD_POLICY_NOT_CACHED = 0x04;
constexpr ULONG KELD_POLICY_MODE_MASK = 0x07;
constexpr ULONG KELD_POLICY_STORE_RAW = 0x08;
constexpr ULONG KELD_POLICY_STORE_WHOLE_WRITE_MISS = 0x10;
constexpr ULONG KELD_POLICY_INSERT_PASSED_READ = 0x20;
constexpr ULONG KELD_POLICY_FILL_PARTIAL_READ = 0x40;
constexpr ULONG KELD_POLICY_MERGE_PARTIAL_WRITE = 0x80;

constexpr bool KeldIsValidPolicy(LONG value) {
  // No mode bit, or more than one, fails the comparisons. 0x13 has mode bits 3 and is refused;
  // 0x104 has mode 4 but is refused for not being below 256. The options are not checked against
  // the mode, so 0x0C passes, and 3 modes times 32 option sets make 96 valid values. The argument
  // is signed, and a negative number is turned down by the range test.
  const ULONG mode = static_cast<ULONG>(value) & KELD_POLICY_MODE_MASK;
  return value >= 0 && value < 256 &&
         (mode == KELD_POLICY_WRITE_BACK || mode == KELD_POLICY_WRITE_THROUGH || mode == KELD_POLICY_NOT_CACHED);
}

// --- Cache states ---
constexpr ULONG KC_STATE_STOPPED = 0;
constexpr ULONG KC_STATE_TRANSITION = 1;
constexpr ULONG KC_STATE_RUNNING = 2;

// --- Event ids of the cache driver ---
constexpr ULONG KELD_EVENT_STARTED = 0x40070052;
// The top hex digit gives the severity: 4 is informational, 8 a warning, C an error. 007 is the
// facility and the low 16 bits are the event's number. These numbers do not repeat across
// severities, so 0x5F alone identifies this event.
constexpr ULONG KELD_EVENT_MEMORY_CHANGED = 0x4007005F;
constexpr ULONG KELD_EVENT_UNCLEAN_STOP = 0x80070053;
constexpr ULONG KELD_EVENT_NOT_SERVER_BUILD = 0x8007005B;
constexpr ULONG KELD_EVENT_COERCED_MINIMUM = 0x8007005C;
constexpr ULONG KELD_EVENT_COERCED_MAXIMUM = 0x8007005D;
constexpr ULONG KELD_EVENT_ALLOCATION_FAILED = 0xC0070055;
constexpr ULONG KELD_EVENT_INSUFFICIENT_RAM = 0xC0070056;
constexpr ULONG KELD_EVENT_SYSTEM_ERROR = 0xC0070058;
constexpr ULONG KELD_EVENT_COERCED_DEFAULT = 0xC0070059;
constexpr ULONG KELD_EVENT_CPU_FEATURES = 0xC007005E;

// The status a load fails with when the installed memory cannot be read.
constexpr NTSTATUS KELD_STATUS_INSUFFICIENT_RAM = NtStatus(0xC0070056);

// Statuses the cache answers only inside itself: a store found no free blocks, a store
// came after the codec was stopped, and a page was not stored or must also go to disk
// (not cached, or write-through).
constexpr NTSTATUS KELD_STATUS_NO_BLOCKS = NtStatus(0x80000001);
// The system uses this number for STATUS_BREAKPOINT and the one above for
// STATUS_GUARD_PAGE_VIOLATION, so either would be misread if it got out of the cache.
constexpr NTSTATUS KELD_STATUS_CODEC_NOT_READY = NtStatus(0x80000003);
// All three fail NT_SUCCESS, which asks for a value of zero or more, so code inside the cache has
// to compare with the exact number to tell a page bound for disk from a real failure.
constexpr NTSTATUS KELD_STATUS_TO_DISK = NtStatus(0xC000002D);

// --- Filter connection ---
// A filter's connection state; meaningful only in the filter's own copy of its table.
struct KeldFilterRundown {
  // The rundown functions reach this through atomic_ref, since a disconnect on one processor races
  // with calls on others. An acquire checks it before and again after taking its reference, and
  // backs out when the second look finds it FALSE.
  BOOLEAN Active;
  UCHAR Zero[3];
  // The connection itself holds 1 while active and each call inside the cache adds 1. With two
  // calls inside it stands at 3; the disconnect drops it to 2, and the release that reaches 0 sets
  // Drained.
  LONG ReferenceCount;
  // The wait in KeldEndRundown resets this event as it is satisfied, so one setting lets one
  // waiter through.
  KEVENT Drained;  // synchronization event
};
static_assert(sizeof(KeldFilterRundown) == 24);
static_assert(offsetof(KeldFilterRundown, ReferenceCount) == 4);
static_assert(offsetof(KeldFilterRundown, Drained) == 8);

// The disk filter's per-disk device extension, which is also the cache's handle of the
// disk. Fields marked "cache" are read or written by the cache.
struct KeldDiskExtension {
  ULONG DiskNumber;       // cache: the slot in the cache's disk table, 0 to 4095
  ULONG Characteristics;  // cache: the physical device's
  PDEVICE_OBJECT LowerDevice;  // cache: where the cache sends its own disk I/O
  PDEVICE_OBJECT PhysicalDevice;
  BOOLEAN Ready;
  LONGLONG PartitionOffset;
  LONGLONG PartitionLength;  // cache
  BOOLEAN HasCachedFiles;    // cache
  PDEVICE_OBJECT PassDownDevice;
  // Threads the extension into KdfDriver.Disks, which is walked with DiskLock held.
  // CONTAINING_RECORD gets from this member back to the extension, so it need not come first.
  LIST_ENTRY Link;
  // Set once the cache has been told of the disk, so that another connect does not register it
  // twice; a disconnect clears it for each listed disk.
  BOOLEAN Registered;
  PDEVICE_OBJECT OwnDevice;
  PDEVICE_OBJECT ReceivedPhysicalDevice;
  KEVENT PagingPathEvent;
  LONG PagingPathCount;
};
// DiskNumber and LowerDevice are the only fields pinned here. The cache works on this same
// extension through its pointer, so filter and cache have to be built from one declaration when a
// later field moves.
static_assert(offsetof(KeldDiskExtension, DiskNumber) == 0);
static_assert(offsetof(KeldDiskExtension, LowerDevice) == 8);

using KeldDiskEntry = NTSTATUS (*)(KeldDiskExtension* disk, PIRP irp);
using KeldPurgeEntry = NTSTATUS (*)(PDEVICE_OBJECT device);
using KeldDiskRegistrationEntry = NTSTATUS (*)(KeldDiskExtension* disk);
using KeldFileOpenedEntry = ULONG (*)(PIO_STACK_LOCATION location, PDEVICE_OBJECT lower, PUNICODE_STRING dos_name);
using KeldCloseEntry = ULONG (*)(PIO_STACK_LOCATION location);
using KeldFlushFileEntry = NTSTATUS (*)(PDEVICE_OBJECT device, PIRP irp);
using KeldRenameDoneEntry = ULONG (*)(PIRP irp, PUNICODE_STRING dos_name);
// A filter's own entry: cut off (disconnect), or hold and release its traffic.
using KeldFilterEntry = void (*)(BOOLEAN disconnect, BOOLEAN release);
// KdfConnect accepts only an output buffer of exactly this size, as the answer to a connect is
// this one pointer.
static_assert(sizeof(KeldFilterEntry) == 8);

struct KeldCacheSettings;
struct KeldCacheStatistics;

constexpr ULONG KELD_DISK_FILTER_TABLE_KIND = 2;
// KdfConnect compares the table's Version with this. On a mismatch the request still completes
// with success, but Active is set to FALSE, so KeldAcquireRundown refuses each call that asks for
// a reference.
constexpr ULONG KELD_DISK_FILTER_TABLE_VERSION = 3;
constexpr ULONG KELD_FS_FILTER_TABLE_KIND = 1;
constexpr ULONG KELD_FS_FILTER_TABLE_VERSION = 2;

// The disk filter copies this whole out of the connect request, so the copy's Rundown is the live
// one. 8 bytes of header, 24 of rundown and seven pointers of 8 make 88. The filter tests that
// length before it looks at Version, so a table with one more pointer, 96 bytes, is turned away
// with STATUS_INVALID_BUFFER_SIZE.
struct KeldDiskFilterTable {
  ULONG Kind;
  ULONG Version;
  KeldFilterRundown Rundown;
  // Read and Write share one type, so the compiler cannot notice them exchanged when the table is
  // filled; the offset checks catch only a reordered declaration.
  KeldDiskEntry Read;
  KeldDiskEntry Write;
  KeldPurgeEntry PurgeDevice;
  // The disk filter calls this with its disk-list spin lock held, at DISPATCH_LEVEL, so an
  // implementation can neither wait nor touch pageable memory.
  KeldDiskRegistrationEntry RegisterDisk;
  KeldDiskRegistrationEntry UnregisterDisk;
  // Copying the table copies these two addresses, not the blocks behind them.
  KeldCacheSettings* Settings;
  KeldCacheStatistics* Statistics;
};
static_assert(sizeof(KeldDiskFilterTable) == 88);
static_assert(offsetof(KeldDiskFilterTable, Version) == 4);
static_assert(offsetof(KeldDiskFilterTable, Rundown) == 8);
static_assert(offsetof(KeldDiskFilterTable, Rundown) + offsetof(KeldFilterRundown, ReferenceCount) == 12);
static_assert(offsetof(KeldDiskFilterTable, Rundown) + offsetof(KeldFilterRundown, Drained) == 16);
static_assert(offsetof(KeldDiskFilterTable, Read) == 32);
static_assert(offsetof(KeldDiskFilterTable, Write) == 40);
static_assert(offsetof(KeldDiskFilterTable, PurgeDevice) == 48);
static_assert(offsetof(KeldDiskFilterTable, RegisterDisk) == 56);
static_assert(offsetof(KeldDiskFilterTable, UnregisterDisk) == 64);
static_assert(offsetof(KeldDiskFilterTable, Settings) == 72);
static_assert(offsetof(KeldDiskFilterTable, Statistics) == 80);

// The head is the same as in the disk filter's table, so Kind, Version and Rundown lie at the same
// offsets in both; from offset 32 on the entries differ. Eight pointers instead of seven make 96
// bytes.
struct KeldFsFilterTable {
  ULONG Kind;
  ULONG Version;
  KeldFilterRundown Rundown;
  KeldFileOpenedEntry FileOpened;
  KeldCloseEntry CloseRequest;
  KeldCloseEntry CloseDone;
  KeldFlushFileEntry FlushFile;
  KeldRenameDoneEntry RenameDone;
  KeldPurgeEntry PurgeVolume;
  KeldCacheSettings* Settings;
  KeldCacheStatistics* Statistics;
};
static_assert(sizeof(KeldFsFilterTable) == 96);
static_assert(offsetof(KeldFsFilterTable, Rundown) == 8);
static_assert(offsetof(KeldFsFilterTable, FileOpened) == 32);
static_assert(offsetof(KeldFsFilterTable, CloseRequest) == 40);
static_assert(offsetof(KeldFsFilterTable, CloseDone) == 48);
static_assert(offsetof(KeldFsFilterTable, FlushFile) == 56);
static_assert(offsetof(KeldFsFilterTable, RenameDone) == 64);
static_assert(offsetof(KeldFsFilterTable, PurgeVolume) == 72);
static_assert(offsetof(KeldFsFilterTable, Settings) == 80);
static_assert(offsetof(KeldFsFilterTable, Statistics) == 88);

// A paging file the file-system filter saw opened.
struct KeldPagingFileEntry {
  BOOLEAN Recorded;
  // Fills bytes 1 to 7, so that the pointer falls on offset 8 without unnamed padding.
  UCHAR Zero[7];
  PFILE_OBJECT FileObject;
};
static_assert(sizeof(KeldPagingFileEntry) == 16);
static_assert(offsetof(KeldPagingFileEntry, FileObject) == 8);

// The answer of IOCTL_KELD_GET_PAGING_FILES.
struct KeldPagingFilesAnswer {
  ULONG Count;
  ULONG Zero;
  // Only the table's address is passed, so the answer stays 16 bytes whatever Count is, and a
  // reader has to follow the pointer to get at the entries.
  KeldPagingFileEntry* Table;
};
static_assert(sizeof(KeldPagingFilesAnswer) == 16);
static_assert(offsetof(KeldPagingFilesAnswer, Table) == 8);

// --- Settings block (200 bytes) ---
constexpr ULONG KELD_SETTINGS_LAYOUT = 15;
constexpr ULONG KELD_MAPPING_MODE_WINDOWS = 2;

// 42 ULONGs fill 168 bytes and four 64-bit fields the last 32. The number of ULONGs has to stay
// even: one more would bring in 4 bytes of padding before LowRangeBase and shift the ranges by 8.
// Reserved fields are named for their byte offset and hold the place of the fields after them.
struct KeldCacheSettings {
  ULONG Layout;
  ULONG Reserved4;
  ULONG FastCodec;
  ULONG MappingMode;
  ULONG PolicyPagefile;
  ULONG PolicyDynamic;
  ULONG PolicyUntracked;
  ULONG PolicyNoIntermediateBufferingFlag;
  ULONG PolicyWritethroughFlag;
  ULONG PolicyGlobal;
  ULONG PolicyTvrn;
  ULONG Reserved44;
  ULONG Reserved48;
  ULONG DMThreadInterval;
  ULONG FlushThreadInterval;
  ULONG FlushMonitorInterval;
  ULONG FlushLookAhead;
  ULONG EstimatedCompressionRatio;
  ULONG EnableEventLogging;
  ULONG MaxHashSize;
  ULONG PageTrimGoal;
  ULONG IgnoreFlush;
  ULONG TrackedFileDatabaseSizeKB;
  ULONG InstalledMemoryMB;
  ULONG OsMajorVersion;
  ULONG OsMinorVersion;
  ULONG OsBuildNumber;
  ULONG ServerEdition;
  ULONG DebugBuild;
  ULONG HashTableEntries;
  ULONG HashEntriesPerPass;
  ULONG LockCount;
  ULONG HashEntriesPerLock;
  // In whole numbers, 65536 entries give 1365 + 1536 = 2901.
  ULONG HashReport;  // hash-table entries / 48 + 1536
  ULONG MaxCachePages;
  ULONG ChunkCount;
  ULONG MinFreeChunks;
  ULONG MaxFreeChunks;
  ULONG BlocksPerChunk;
  ULONG MaxPAEMemMB;
  ULONG EnforceExactMatch;
  ULONG Reserved164;
  ULONG64 LowRangeBase;
  ULONG64 LowRangeLength;
  ULONG64 HighRangeBase;
  ULONG64 HighRangeLength;
};
static_assert(sizeof(KeldCacheSettings) == 200);

// Byte offsets, for reaching a setting by its position in the block. Each constant is tied to its
// field by an assertion below, so a moved field or a mistyped number stops the build. For a ULONG
// field the offset is 4 times its index: 92 for InstalledMemoryMB, at index 23.
constexpr size_t KELD_SETTINGS_FAST_CODEC = 8;
constexpr size_t KELD_SETTINGS_MAPPING_MODE = 12;
constexpr size_t KELD_SETTINGS_POLICY_PAGEFILE = 16;
constexpr size_t KELD_SETTINGS_POLICY_DYNAMIC = 20;
constexpr size_t KELD_SETTINGS_POLICY_UNTRACKED = 24;
constexpr size_t KELD_SETTINGS_POLICY_NO_BUFFERING = 28;
constexpr size_t KELD_SETTINGS_POLICY_WRITE_THROUGH = 32;
constexpr size_t KELD_SETTINGS_POLICY_GLOBAL = 36;
constexpr size_t KELD_SETTINGS_POLICY_TVRN = 40;
constexpr size_t KELD_SETTINGS_DM_THREAD_INTERVAL = 52;
constexpr size_t KELD_SETTINGS_FLUSH_THREAD_INTERVAL = 56;
constexpr size_t KELD_SETTINGS_FLUSH_MONITOR_INTERVAL = 60;
constexpr size_t KELD_SETTINGS_FLUSH_LOOK_AHEAD = 64;
constexpr size_t KELD_SETTINGS_COMPRESSION_RATIO = 68;
constexpr size_t KELD_SETTINGS_EVENT_LOGGING = 72;
constexpr size_t KELD_SETTINGS_MAX_HASH_SIZE = 76;
constexpr size_t KELD_SETTINGS_PAGE_TRIM_GOAL = 80;
constexpr size_t KELD_SETTINGS_IGNORE_FLUSH = 84;
constexpr size_t KELD_SETTINGS_TRACKED_FILE_DATABASE_KB = 88;
constexpr size_t KELD_SETTINGS_INSTALLED_MB = 92;
constexpr size_t KELD_SETTINGS_OS_MAJOR = 96;
constexpr size_t KELD_SETTINGS_OS_MINOR = 100;
constexpr size_t KELD_SETTINGS_OS_BUILD = 104;
constexpr size_t KELD_SETTINGS_SERVER = 108;
constexpr size_t KELD_SETTINGS_DEBUG_BUILD = 112;
constexpr size_t KELD_SETTINGS_HASH_ENTRIES = 116;
constexpr size_t KELD_SETTINGS_HASH_PER_PASS = 120;
constexpr size_t KELD_SETTINGS_LOCK_COUNT = 124;
constexpr size_t KELD_SETTINGS_HASH_PER_LOCK = 128;
constexpr size_t KELD_SETTINGS_HASH_REPORT = 132;
constexpr size_t KELD_SETTINGS_MAX_CACHE_PAGES = 136;
constexpr size_t KELD_SETTINGS_CHUNK_COUNT = 140;
constexpr size_t KELD_SETTINGS_MIN_FREE_CHUNKS = 144;
constexpr size_t KELD_SETTINGS_MAX_FREE_CHUNKS = 148;
constexpr size_t KELD_SETTINGS_BLOCKS_PER_CHUNK = 152;
constexpr size_t KELD_SETTINGS_MAX_PAE_MEM_MB = 156;
constexpr size_t KELD_SETTINGS_ENFORCE_EXACT_MATCH = 160;
// From here the fields are 8 bytes wide and the offsets go up by 8. The word at 164 is reserved
// and has no constant.
constexpr size_t KELD_SETTINGS_LOW_BASE = 168;
constexpr size_t KELD_SETTINGS_LOW_LENGTH = 176;
constexpr size_t KELD_SETTINGS_HIGH_BASE = 184;
constexpr size_t KELD_SETTINGS_HIGH_LENGTH = 192;

static_assert(offsetof(KeldCacheSettings, FastCodec) == KELD_SETTINGS_FAST_CODEC);
static_assert(offsetof(KeldCacheSettings, MappingMode) == KELD_SETTINGS_MAPPING_MODE);
static_assert(offsetof(KeldCacheSettings, PolicyPagefile) == KELD_SETTINGS_POLICY_PAGEFILE);
static_assert(offsetof(KeldCacheSettings, PolicyDynamic) == KELD_SETTINGS_POLICY_DYNAMIC);
static_assert(offsetof(KeldCacheSettings, PolicyUntracked) == KELD_SETTINGS_POLICY_UNTRACKED);
static_assert(offsetof(KeldCacheSettings, PolicyNoIntermediateBufferingFlag) == KELD_SETTINGS_POLICY_NO_BUFFERING);
static_assert(offsetof(KeldCacheSettings, PolicyWritethroughFlag) == KELD_SETTINGS_POLICY_WRITE_THROUGH);
static_assert(offsetof(KeldCacheSettings, PolicyGlobal) == KELD_SETTINGS_POLICY_GLOBAL);
static_assert(offsetof(KeldCacheSettings, PolicyTvrn) == KELD_SETTINGS_POLICY_TVRN);
static_assert(offsetof(KeldCacheSettings, DMThreadInterval) == KELD_SETTINGS_DM_THREAD_INTERVAL);
static_assert(offsetof(KeldCacheSettings, FlushThreadInterval) == KELD_SETTINGS_FLUSH_THREAD_INTERVAL);
static_assert(offsetof(KeldCacheSettings, FlushMonitorInterval) == KELD_SETTINGS_FLUSH_MONITOR_INTERVAL);
static_assert(offsetof(KeldCacheSettings, FlushLookAhead) == KELD_SETTINGS_FLUSH_LOOK_AHEAD);
static_assert(offsetof(KeldCacheSettings, EstimatedCompressionRatio) == KELD_SETTINGS_COMPRESSION_RATIO);
static_assert(offsetof(KeldCacheSettings, EnableEventLogging) == KELD_SETTINGS_EVENT_LOGGING);
static_assert(offsetof(KeldCacheSettings, MaxHashSize) == KELD_SETTINGS_MAX_HASH_SIZE);
static_assert(offsetof(KeldCacheSettings, PageTrimGoal) == KELD_SETTINGS_PAGE_TRIM_GOAL);
static_assert(offsetof(KeldCacheSettings, IgnoreFlush) == KELD_SETTINGS_IGNORE_FLUSH);
static_assert(offsetof(KeldCacheSettings, TrackedFileDatabaseSizeKB) == KELD_SETTINGS_TRACKED_FILE_DATABASE_KB);
static_assert(offsetof(KeldCacheSettings, InstalledMemoryMB) == KELD_SETTINGS_INSTALLED_MB);
static_assert(offsetof(KeldCacheSettings, OsMajorVersion) == KELD_SETTINGS_OS_MAJOR);
static_assert(offsetof(KeldCacheSettings, OsMinorVersion) == KELD_SETTINGS_OS_MINOR);
static_assert(offsetof(KeldCacheSettings, OsBuildNumber) == KELD_SETTINGS_OS_BUILD);
static_assert(offsetof(KeldCacheSettings, ServerEdition) == KELD_SETTINGS_SERVER);
static_assert(offsetof(KeldCacheSettings, DebugBuild) == KELD_SETTINGS_DEBUG_BUILD);
static_assert(offsetof(KeldCacheSettings, HashTableEntries) == KELD_SETTINGS_HASH_ENTRIES);
static_assert(offsetof(KeldCacheSettings, HashEntriesPerPass) == KELD_SETTINGS_HASH_PER_PASS);
static_assert(offsetof(KeldCacheSettings, LockCount) == KELD_SETTINGS_LOCK_COUNT);
static_assert(offsetof(KeldCacheSettings, HashEntriesPerLock) == KELD_SETTINGS_HASH_PER_LOCK);
static_assert(offsetof(KeldCacheSettings, HashReport) == KELD_SETTINGS_HASH_REPORT);
static_assert(offsetof(KeldCacheSettings, MaxCachePages) == KELD_SETTINGS_MAX_CACHE_PAGES);
static_assert(offsetof(KeldCacheSettings, ChunkCount) == KELD_SETTINGS_CHUNK_COUNT);
static_assert(offsetof(KeldCacheSettings, MinFreeChunks) == KELD_SETTINGS_MIN_FREE_CHUNKS);
static_assert(offsetof(KeldCacheSettings, MaxFreeChunks) == KELD_SETTINGS_MAX_FREE_CHUNKS);
static_assert(offsetof(KeldCacheSettings, BlocksPerChunk) == KELD_SETTINGS_BLOCKS_PER_CHUNK);
static_assert(offsetof(KeldCacheSettings, MaxPAEMemMB) == KELD_SETTINGS_MAX_PAE_MEM_MB);
static_assert(offsetof(KeldCacheSettings, EnforceExactMatch) == KELD_SETTINGS_ENFORCE_EXACT_MATCH);
static_assert(offsetof(KeldCacheSettings, LowRangeBase) == KELD_SETTINGS_LOW_BASE);
static_assert(offsetof(KeldCacheSettings, LowRangeLength) == KELD_SETTINGS_LOW_LENGTH);
static_assert(offsetof(KeldCacheSettings, HighRangeBase) == KELD_SETTINGS_HIGH_BASE);
static_assert(offsetof(KeldCacheSettings, HighRangeLength) == KELD_SETTINGS_HIGH_LENGTH);

// --- Statistics block (472 bytes); u64 counters are a low word, then a high word ---
constexpr ULONG KELD_STATISTICS_LAYOUT = 22;

// ULONG and 64-bit counters are mixed, so each run of ULONGs between 64-bit fields has to fill a
// multiple of 8 bytes, or padding would shift what follows. Reserved20, for one, is the sixth word
// of its run and brings HighMemoryBytes to 24.
struct KeldCacheStatistics {
  ULONG Layout;
  ULONG PagesWithContent;
  ULONG DirtyPages;
  // The one signed field of the block; a reader taking it as ULONG would see a small negative
  // count as a number near four billion.
  LONG BlocksInUse;
  ULONG ChunkPagesHeld;
  ULONG Reserved20;
  ULONG64 HighMemoryBytes;
  ULONG64 LowChunkBytes;
  ULONG64 ReadRequests;
  ULONG64 WriteRequests;
  ULONG64 CachedReads;
  ULONG64 CachedWrites;
  ULONG OutstandingRequests;
  ULONG InFlightCacheWrites;
  ULONG RequestRecordWaits;
  ULONG BufferMappingRetries;
  ULONG64 ReadHitBytes;
  ULONG64 ReadMissBytes;
  ULONG64 InsertedReadBytes;
  ULONG64 InsertedFillBytes;
  ULONG64 WriteMissBytes;
  ULONG64 MergedWriteBytes;
  ULONG64 WriteHitBytes;
  ULONG64 WriteThroughBytes;
  ULONG64 FreeBlocks;
  ULONG64 BlocksTaken;
  ULONG64 ChunksAdded;
  ULONG64 ChunksRetired;
  ULONG64 ChunksFreed;
  ULONG64 ChunksReactivated;
  ULONG TrackedNameBytes;
  ULONG OpenFilesWithPolicy;
  ULONG PagesByBlocks[8];
  ULONG64 UncachedWriteBytes;
  ULONG64 UncachedReadBytes;
  ULONG PooledTakes;
  ULONG EmptyTakes;
  ULONG ExtraRequests;
  ULONG PeakPooledInUse;
  ULONG PooledInUse;
  ULONG Reserved276;
  ULONG64 PagesCompressed;
  ULONG64 PagesDecompressed;
  ULONG64 PagesStoredRaw;
  ULONG64 RawPagesLoaded;
  ULONG Reserved312[4];
  ULONG64 StoresWithoutBlocks;
  ULONG EntriesByState[5];
  ULONG ClaimsWithoutEntry;
  ULONG ClaimsOfFreeEntry;
  ULONG ClaimsEvictingUsed;
  ULONG Reserved368;
  ULONG Reserved372;
  ULONG ClaimsEvictingOther;
  ULONG Reserved380;
  ULONG64 AvailableBytes;
  ULONG64 CommittedBytes;
  ULONG FileOpensRecorded;
  ULONG FileOpensNotRecorded;
  ULONG OpenFileRecords;
  // Nine words, from 412 to 448; a tenth would move the close and lookup counters and break the
  // assertions on them.
  ULONG FileOpenFlagCounters[9];
  ULONG ClosesOfRecorded;
  ULONG ClosesOfUnrecorded;
  ULONG PolicyLookupsFound;
  ULONG PolicyLookupsMissed;
  ULONG Reserved464[2];
};
static_assert(sizeof(KeldCacheStatistics) == 472);

// Offsets for only some of the counters; the fields asserted with bare numbers below, such as
// OutstandingRequests at 72, have no constant here. A counter added to this list needs its own
// assertion, as the number is not derived from the struct.
constexpr size_t KELD_STATISTICS_BLOCKS_IN_USE = 12;
constexpr size_t KELD_STATISTICS_CHUNK_PAGES = 16;
constexpr size_t KELD_STATISTICS_HIGH_BYTES = 24;
constexpr size_t KELD_STATISTICS_LOW_BYTES = 32;
constexpr size_t KELD_STATISTICS_FREE_BLOCKS = 152;
constexpr size_t KELD_STATISTICS_PAGES_BY_BLOCKS = 208;
constexpr size_t KELD_STATISTICS_POOLED_TAKES = 256;
constexpr size_t KELD_STATISTICS_EMPTY_TAKES = 260;
constexpr size_t KELD_STATISTICS_EXTRA_REQUESTS = 264;
constexpr size_t KELD_STATISTICS_PEAK_POOLED_IN_USE = 268;
constexpr size_t KELD_STATISTICS_POOLED_IN_USE = 272;
constexpr size_t KELD_STATISTICS_STORES_WITHOUT_BLOCKS = 328;
constexpr size_t KELD_STATISTICS_ENTRIES_BY_STATE = 336;
constexpr size_t KELD_STATISTICS_CLAIMS_EVICTING_OTHER = 376;
constexpr size_t KELD_STATISTICS_AVAILABLE_BYTES = 384;
constexpr size_t KELD_STATISTICS_COMMITTED_BYTES = 392;
constexpr size_t KELD_STATISTICS_OPEN_FILE_RECORDS = 408;
constexpr size_t KELD_STATISTICS_CLOSES_OF_RECORDED = 448;
constexpr size_t KELD_STATISTICS_POLICY_LOOKUPS_MISSED = 460;

static_assert(offsetof(KeldCacheStatistics, BlocksInUse) == KELD_STATISTICS_BLOCKS_IN_USE);
static_assert(offsetof(KeldCacheStatistics, ChunkPagesHeld) == KELD_STATISTICS_CHUNK_PAGES);
static_assert(offsetof(KeldCacheStatistics, HighMemoryBytes) == KELD_STATISTICS_HIGH_BYTES);
static_assert(offsetof(KeldCacheStatistics, LowChunkBytes) == KELD_STATISTICS_LOW_BYTES);
static_assert(offsetof(KeldCacheStatistics, OutstandingRequests) == 72);
static_assert(offsetof(KeldCacheStatistics, ReadHitBytes) == 88);
static_assert(offsetof(KeldCacheStatistics, FreeBlocks) == KELD_STATISTICS_FREE_BLOCKS);
static_assert(offsetof(KeldCacheStatistics, TrackedNameBytes) == 200);
static_assert(offsetof(KeldCacheStatistics, PagesByBlocks) == KELD_STATISTICS_PAGES_BY_BLOCKS);
static_assert(offsetof(KeldCacheStatistics, UncachedWriteBytes) == 240);
static_assert(offsetof(KeldCacheStatistics, PooledTakes) == KELD_STATISTICS_POOLED_TAKES);
static_assert(offsetof(KeldCacheStatistics, EmptyTakes) == KELD_STATISTICS_EMPTY_TAKES);
static_assert(offsetof(KeldCacheStatistics, ExtraRequests) == KELD_STATISTICS_EXTRA_REQUESTS);
static_assert(offsetof(KeldCacheStatistics, PeakPooledInUse) == KELD_STATISTICS_PEAK_POOLED_IN_USE);
static_assert(offsetof(KeldCacheStatistics, PooledInUse) == KELD_STATISTICS_POOLED_IN_USE);
static_assert(offsetof(KeldCacheStatistics, PagesCompressed) == 280);
static_assert(offsetof(KeldCacheStatistics, StoresWithoutBlocks) == KELD_STATISTICS_STORES_WITHOUT_BLOCKS);
static_assert(offsetof(KeldCacheStatistics, EntriesByState) == KELD_STATISTICS_ENTRIES_BY_STATE);
static_assert(offsetof(KeldCacheStatistics, ClaimsWithoutEntry) == 356);
static_assert(offsetof(KeldCacheStatistics, ClaimsEvictingOther) == KELD_STATISTICS_CLAIMS_EVICTING_OTHER);
static_assert(offsetof(KeldCacheStatistics, AvailableBytes) == KELD_STATISTICS_AVAILABLE_BYTES);
static_assert(offsetof(KeldCacheStatistics, CommittedBytes) == KELD_STATISTICS_COMMITTED_BYTES);
static_assert(offsetof(KeldCacheStatistics, OpenFileRecords) == KELD_STATISTICS_OPEN_FILE_RECORDS);
static_assert(offsetof(KeldCacheStatistics, ClosesOfRecorded) == KELD_STATISTICS_CLOSES_OF_RECORDED);
static_assert(offsetof(KeldCacheStatistics, PolicyLookupsMissed) == KELD_STATISTICS_POLICY_LOOKUPS_MISSED);

// --- Status answer of IOCTL_KELD_GET_STATUS ---
constexpr ULONG KELD_STATUS_VERSION = 102;

struct KeldCacheStatus {
  ULONG Version;
  ULONG State;
  BOOLEAN FsFilterConnected;
  BOOLEAN DiskFilterConnected;
  // Declared rather than left as padding, so that a writer can clear these two bytes by name; they
  // bring 4 + 4 + 1 + 1 up to the 12 asserted below.
  UCHAR Reserved[2];
};
static_assert(sizeof(KeldCacheStatus) == 12);
