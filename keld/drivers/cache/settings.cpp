/*
 * Loads the cache driver's settings from registry DWORDs and turns them into sizes, policies and
 * intervals that agree with each other. Each read opens and closes the key by itself, and a
 * missing or malformed value gives its default. Out-of-range values are replaced and reported as
 * events instead of stopping the load; only a failed memory query or too little memory does that.
 * The order of steps matters: the logging switch is read before the first check that can report,
 * and installed memory bounds the cache size, from which the chunk count and hash table are
 * derived.
 */
#include "keld/drivers/cache/settings.h"

#include <algorithm>
#include <cstring>

#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/event_log.h"

const WCHAR KcKeldKeyPath[] = u"\\Registry\\Machine\\Software\\Velqor Software\\KELD";

namespace {

constexpr LONG kRequiredMegabytes = 2016;  // the test; the event names 2048
constexpr LONG kNamedMegabytes = 2048;
constexpr LONG kHighMemoryMegabytes = 4096;
constexpr LONG kCacheLimitMegabytes = 8192;

// The result points into `text` and copies nothing, so the characters must outlive every use of
// the returned string.
UNICODE_STRING Text(PCWSTR text) {
  UNICODE_STRING string;
  RtlInitUnicodeString(&string, text);
  return string;
}

// Opens an existing key and creates none. On success the caller owns a kernel handle and must pass
// it to ZwClose; on failure there is nothing to close.
NTSTATUS OpenKey(PCWSTR key_path, ACCESS_MASK access, HANDLE* key) {
  UNICODE_STRING name = Text(key_path);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  return ZwOpenKey(key, access, &attributes);
}

// Value names are ASCII: the registry's form of one.
struct WideName {
  // Keeps at most 47 characters plus the terminator; a longer name would be cut silently and then
  // looked up under the shortened name.
  explicit WideName(const char* name) {
    size_t i = 0;
    for (; name[i] != '\0' && i + 1 < sizeof text / sizeof text[0]; ++i) text[i] = static_cast<WCHAR>(name[i]);
    text[i] = u'\0';
  }
  WCHAR text[48];
};

// The BOOLEAN result can be ignored because the default is already stored on failure. DWORDs come
// back signed, so a stored 0xFFFFFFFF reads as -1, the same as an absent value where -1 is the
// default.
LONG Read(PCWSTR key_path, const char* name, LONG default_value) {
  LONG value;
  KcReadRegistryDword(key_path, WideName(name).text, &value, default_value);
  return value;
}

// Replaces a value outside [low, high] by `replacement` and reports it.
void CheckRange(const char* name, LONG* value, LONG low, LONG high, LONG replacement) {
  if (*value >= low && *value <= high) return;
  // Logged before the overwrite, so that the event carries the rejected value beside its
  // replacement.
  KcLogEventRange(KELD_EVENT_COERCED_DEFAULT, name, *value, low, high, replacement);
  *value = replacement;
}

// KeldIsValidPolicy alone decides; the bounds 0 and 255 serve only as the range named in the
// event.
void CheckPolicy(const char* name, ULONG* setting, ULONG replacement) {
  if (KeldIsValidPolicy(static_cast<LONG>(*setting))) return;
  KcLogEventRange(KELD_EVENT_COERCED_DEFAULT, name, static_cast<LONG>(*setting), 0, 255,
                  static_cast<LONG>(replacement));
  *setting = replacement;
}

}  // namespace

// The default is stored first, so every FALSE return leaves a usable value in `destination`.
BOOLEAN KcReadRegistryDword(PCWSTR key_path, PCWSTR value_name, LONG* destination, LONG default_value) {
  *destination = default_value;
  HANDLE key;
  if (!NT_SUCCESS(OpenKey(key_path, KEY_READ, &key))) return FALSE;
  UNICODE_STRING name = Text(value_name);
  // The union gives the byte buffer the structure's alignment. Data that does not fit makes the
  // query return a non-success status, while an 8-byte value still fits and is turned away by the
  // type and length test.
  union {
    KEY_VALUE_PARTIAL_INFORMATION information;
    UCHAR bytes[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + sizeof(ULONG)];
  } answer;
  ULONG length = 0;
  const NTSTATUS status =
      ZwQueryValueKey(key, &name, KeyValuePartialInformation, &answer, sizeof answer, &length);
  ZwClose(key);
  // Anything but a 4-byte DWORD reads as absent.
  if (!NT_SUCCESS(status) || answer.information.Type != REG_DWORD ||
      answer.information.DataLength != sizeof(ULONG)) {
    return FALSE;
  }
  std::memcpy(destination, answer.information.Data, sizeof(LONG));
  return TRUE;
}

// Returns FALSE if the key does not exist, since opening does not create it; the value itself is
// created or overwritten.
BOOLEAN KcWriteRegistryDword(PCWSTR key_path, PCWSTR value_name, ULONG value) {
  HANDLE key;
  if (!NT_SUCCESS(OpenKey(key_path, KEY_SET_VALUE, &key))) return FALSE;
  UNICODE_STRING name = Text(value_name);
  const NTSTATUS status = ZwSetValueKey(key, &name, 0, REG_DWORD, &value, sizeof value);
  ZwClose(key);
  return NT_SUCCESS(status) ? TRUE : FALSE;
}

void KcCheckPolicySetting(const char* value_name, ULONG* setting) {
  CheckPolicy(value_name, setting, KELD_POLICY_NOT_CACHED);
}

// On either failure `settings` is left partly filled: the cache size, chunk count, thread values
// and hash table size are not yet set, so the structure is usable only after STATUS_SUCCESS.
NTSTATUS KcReadSettings(PCWSTR key_path, KeldCacheSettings* settings) {
  // 1. Every value with its default, in the order of the table.
  LONG blocks_per_chunk = Read(key_path, "BlocksPerChunk", 8192);
  settings->EnableEventLogging = static_cast<ULONG>(Read(key_path, "EnableEventLogging", 1));
  // Set as soon as the logging switch is known, ahead of the PolicyTvrn check, which is the first
  // step that can log an event.
  KcDriver.LoggingSettled = TRUE;
  settings->EnforceExactMatch = static_cast<ULONG>(Read(key_path, "EnforceExactMatch", 1));
  const LONG installed_setting = Read(key_path, "InstalledMemoryMB", -1);
  LONG cache_megabytes = Read(key_path, "MaxCacheSizeMB", -1);
  LONG max_free_chunks = Read(key_path, "MaxFreeChunks", 128);
  settings->MaxHashSize = static_cast<ULONG>(Read(key_path, "MaxHashSize", 0x80000));
  LONG min_free_chunks = Read(key_path, "MinFreeChunks", 16);
  LONG page_trim_goal = Read(key_path, "PageTrimGoal", 128);
  settings->PolicyTvrn = static_cast<ULONG>(Read(key_path, "PolicyTvrn", 242));
  // An invalid value falls back to this setting's own default, unlike the six policies below,
  // which fall back to KELD_POLICY_NOT_CACHED.
  CheckPolicy("PolicyTvrn", &settings->PolicyTvrn, 242);
  const LONG database_kilobytes = Read(key_path, "TrackedFileDatabaseSizeKB", 512);
  // A stored zero counts as absent and gives 512.
  settings->TrackedFileDatabaseSizeKB = database_kilobytes == 0 ? 512 : static_cast<ULONG>(database_kilobytes);
  LONG dm_interval = Read(key_path, "DMThreadInterval", 2000);
  LONG flush_interval = Read(key_path, "FlushThreadInterval", 200);
  LONG monitor_interval = Read(key_path, "FlushMonitorInterval", 250);
  LONG look_ahead = Read(key_path, "FlushLookAhead", 10000);
  settings->MaxPAEMemMB = static_cast<ULONG>(Read(key_path, "MaxPAEMemMB", 8192));
  settings->FastCodec = static_cast<ULONG>(Read(key_path, "FastCodec", 0));
  const LONG ignore_flush = Read(key_path, "IgnoreFlush", 0);
  settings->PolicyDynamic = static_cast<ULONG>(Read(key_path, "PolicyDynamic", 4));
  settings->PolicyPagefile = static_cast<ULONG>(Read(key_path, "PolicyPagefile", 4));
  settings->PolicyUntracked = static_cast<ULONG>(Read(key_path, "PolicyUntracked", 4));
  settings->PolicyGlobal = static_cast<ULONG>(Read(key_path, "PolicyGlobal", 241));
  settings->PolicyNoIntermediateBufferingFlag =
      static_cast<ULONG>(Read(key_path, "PolicyNoIntermediateBufferingFlag", 241));
  settings->PolicyWritethroughFlag = static_cast<ULONG>(Read(key_path, "PolicyWritethroughFlag", 242));
  LONG ratio = Read(key_path, "EstimatedCompressionRatio", 2);

  // 2. The six policies.
  KcCheckPolicySetting("PolicyPagefile", &settings->PolicyPagefile);
  KcCheckPolicySetting("PolicyDynamic", &settings->PolicyDynamic);
  KcCheckPolicySetting("PolicyUntracked", &settings->PolicyUntracked);
  KcCheckPolicySetting("PolicyNoIntermediateBufferingFlag", &settings->PolicyNoIntermediateBufferingFlag);
  KcCheckPolicySetting("PolicyWritethroughFlag", &settings->PolicyWritethroughFlag);
  KcCheckPolicySetting("PolicyGlobal", &settings->PolicyGlobal);

  // 3. The chunk pool's values; the free-chunk range follows the corrected minimum.
  CheckRange("BlocksPerChunk", &blocks_per_chunk, 512, 16384, 8192);
  CheckRange("MinFreeChunks", &min_free_chunks, 3, 100, 16);
  // Needs the corrected minimum, so it must follow the check above. A minimum of 20 allows 21 to
  // 120 and replaces anything else by 25.
  CheckRange("MaxFreeChunks", &max_free_chunks, min_free_chunks + 1, min_free_chunks + 100, min_free_chunks + 5);
  settings->MinFreeChunks = static_cast<ULONG>(min_free_chunks);
  settings->MaxFreeChunks = static_cast<ULONG>(max_free_chunks);

  // 4. Flushes are honoured unless the operator asks to ignore them.
  settings->IgnoreFlush = static_cast<ULONG>(ignore_flush);

  // 5. The installed memory.
  SYSTEM_BASIC_INFORMATION basic{};
  if (!NT_SUCCESS(ZwQuerySystemInformation(SystemBasicInformation, &basic, sizeof basic, nullptr))) {
    KcLogEvent(KELD_EVENT_INSUFFICIENT_RAM, 0, "%d\n%d", 0, kNamedMegabytes);
    return KELD_STATUS_INSUFFICIENT_RAM;
  }
  // 256 pages of 4 KB make a megabyte, so 2097152 pages are 8192 MB. The clamp keeps the cast to
  // LONG from turning negative.
  const LONG megabytes = static_cast<LONG>(std::min<ULONG_PTR>(basic.NumberOfPhysicalPages / 256, 0x7FFFFFFF));
  settings->InstalledMemoryMB = static_cast<ULONG>(megabytes);

  // 6-8. The chunk size and the cache size's bounds.
  if (megabytes > kHighMemoryMegabytes) blocks_per_chunk *= 8;
  // The factor of 8 is applied after the range check, so with more than 4096 MB installed this may
  // exceed 16384, up to 131072.
  settings->BlocksPerChunk = static_cast<ULONG>(blocks_per_chunk);
  // Blocks are 512 bytes: 8192 of them make 4 MB, and 65536 make 32 MB. The division rounds down,
  // so a chunk below 1 MB gives a lower bound of 0.
  const LONG chunk_megabytes = static_cast<LONG>(int64_t{blocks_per_chunk} * 512 / 1048576);
  // Four fifths of memory, capped: 4096 MB allows 3276, and 10240 MB or more allows 8192. The
  // product is taken in 64 bits because a large memory size times 4 would overflow a LONG.
  const LONG limit = static_cast<LONG>(std::min<int64_t>(int64_t{megabytes} * 4 / 5, kCacheLimitMegabytes));
  const bool configured = cache_megabytes != -1;
  if (!configured) cache_megabytes = limit;

  // 9. Too little memory ends the load.
  if (megabytes < kRequiredMegabytes) {
    KcLogEvent(KELD_EVENT_INSUFFICIENT_RAM, 0, "%d\n%d", megabytes, kNamedMegabytes);
    return STATUS_INSUFFICIENT_RESOURCES;
  }

  // 10. The cache size within [chunk size, limit].
  if (cache_megabytes < chunk_megabytes) {
    // At least 2016 MB is installed here, so the limit is 1612 or more while a chunk is at most 64
    // MB, and the range cannot be empty. Negative settings other than -1 also land here and are
    // raised to the chunk size.
    KcLogEventRange(KELD_EVENT_COERCED_MINIMUM, "MaxCacheSizeMB", cache_megabytes, chunk_megabytes, limit,
                    chunk_megabytes);
    cache_megabytes = chunk_megabytes;
  } else if (cache_megabytes > limit) {
    KcLogEventRange(KELD_EVENT_COERCED_MAXIMUM, "MaxCacheSizeMB", cache_megabytes, chunk_megabytes, limit, limit);
    cache_megabytes = limit;
  } else if (configured && installed_setting != megabytes) {
    // Reported only for an explicit cache size already within bounds, which is kept as it is. An
    // absent InstalledMemoryMB reads as -1 and so also counts as a difference.
    KcLogEvent(KELD_EVENT_MEMORY_CHANGED, 0, "%d\n%d\n%d", installed_setting, megabytes, cache_megabytes);
  }
  // A 4 KB page holds 8 blocks, hence the factor in the chunk count: 8192 MB is 2097152 pages,
  // which in chunks of 65536 blocks gives 256 chunks.
  const ULONG cache_pages = static_cast<ULONG>(cache_megabytes) * 256;
  settings->MaxCachePages = cache_pages;

  // 11. At least one chunk, so that a small cache still stores pages.
  settings->ChunkCount =
      std::max<ULONG>(1, static_cast<ULONG>(uint64_t{cache_pages} * 8 / static_cast<ULONG>(blocks_per_chunk)));

  // 12. The threads' values.
  CheckRange("PageTrimGoal", &page_trim_goal, 128, 256, 128);
  CheckRange("DMThreadInterval", &dm_interval, 1000, 120000, 2000);
  CheckRange("FlushThreadInterval", &flush_interval, 200, 5000, 200);
  CheckRange("FlushMonitorInterval", &monitor_interval, 200, 5000, 250);
  CheckRange("FlushLookAhead", &look_ahead, 10000, 600000, 10000);
  CheckRange("EstimatedCompressionRatio", &ratio, 2, 8, 2);
  // The thread values are converted to unsigned only after their checks, so a negative registry
  // value is replaced and not stored as a huge interval.
  settings->PageTrimGoal = static_cast<ULONG>(page_trim_goal);
  settings->DMThreadInterval = static_cast<ULONG>(dm_interval);
  settings->FlushThreadInterval = static_cast<ULONG>(flush_interval);
  settings->FlushMonitorInterval = static_cast<ULONG>(monitor_interval);
  settings->FlushLookAhead = static_cast<ULONG>(look_ahead);
  // The corrected ratio also scales the hash table below: 2097152 pages at ratio 2 give 524288
  // entries, exactly the default MaxHashSize, while ratio 4 would give twice that and is cut back
  // to it.
  settings->EstimatedCompressionRatio = static_cast<ULONG>(ratio);

  // 13. The hash table, bounded by MaxHashSize (a size: taken unsigned).
  settings->HashTableEntries = std::min<ULONG>(cache_pages / 8 * static_cast<ULONG>(ratio), settings->MaxHashSize);
  return STATUS_SUCCESS;
}
