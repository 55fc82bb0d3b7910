// A start over KELD values of any type and length on machines from 2016 MB: every
// settings word within its range, only the cache's event ids, a clean unload.
//
// Input: u16 memory above 2016 MB (modulo 8192), then records of u8 value (an index
// into the names, modulo their count), u8 type, u8 length and that many data bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/messages.h"
#include "platform/ksim/core/machine.h"
#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/fuzz_input.h"

namespace {

using ksim::testing::Check;
using ksim::testing::Take;

// A record picks its name by position here, so inserting or reordering names changes what a saved
// input means. CacheIsRunning is not a setting, but a non-zero DWORD there makes the start log the
// unclean-stop event.
const char16_t* const kNames[] = {
    u"BlocksPerChunk", u"EnableEventLogging", u"EnforceExactMatch", u"InstalledMemoryMB", u"MaxCacheSizeMB",
    u"MaxFreeChunks", u"MaxHashSize", u"MinFreeChunks", u"PageTrimGoal", u"PolicyTvrn",
    u"TrackedFileDatabaseSizeKB", u"DMThreadInterval", u"FlushThreadInterval", u"FlushMonitorInterval",
    u"FlushLookAhead", u"MaxPAEMemMB", u"FastCodec", u"IgnoreFlush", u"PolicyDynamic", u"PolicyPagefile",
    u"PolicyUntracked", u"PolicyGlobal", u"PolicyNoIntermediateBufferingFlag", u"PolicyWritethroughFlag",
    u"EstimatedCompressionRatio", u"CacheIsRunning"};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];

const ULONG kEventIds[] = {KELD_EVENT_STARTED,         KELD_EVENT_MEMORY_CHANGED,   KELD_EVENT_UNCLEAN_STOP,
                           KELD_EVENT_NOT_SERVER_BUILD, KELD_EVENT_COERCED_MINIMUM,  KELD_EVENT_COERCED_MAXIMUM,
                           KELD_EVENT_ALLOCATION_FAILED, KELD_EVENT_INSUFFICIENT_RAM, KELD_EVENT_SYSTEM_ERROR,
                           KELD_EVENT_COERCED_DEFAULT,  KELD_EVENT_CPU_FEATURES};

// Inclusive at both ends and unsigned, so a negative DWORD stored unchanged counts as a huge
// number and fails each range.
bool In(ULONG value, ULONG low, ULONG high) { return value >= low && value <= high; }

// Judges the block from its own words and the machine's memory alone, without knowing which
// records were written. A bound that depends on another setting is worked out from the stored
// value of that setting.
void CheckSettings(ULONG megabytes) {
  const KeldCacheSettings& s = KcSettings;
  Check(s.Layout == KELD_SETTINGS_LAYOUT, "layout word");
  Check(s.InstalledMemoryMB == megabytes, "installed memory");
  // Above 4096 MB the stored chunk size is eight times the checked one: 512 blocks become 4096,
  // and 16384 become 131072. At exactly 4096 MB the factor is still 1.
  const ULONG multiplier = megabytes > 4096 ? 8 : 1;
  Check(s.BlocksPerChunk % multiplier == 0 && In(s.BlocksPerChunk / multiplier, 512, 16384), "BlocksPerChunk");
  Check(In(s.MinFreeChunks, 3, 100), "MinFreeChunks");
  // The range moves with the stored minimum: 16 allows 17 to 116, and 100 allows 101 to 200.
  Check(In(s.MaxFreeChunks, s.MinFreeChunks + 1, s.MinFreeChunks + 100), "MaxFreeChunks");
  Check(In(s.PageTrimGoal, 128, 256), "PageTrimGoal");
  Check(In(s.DMThreadInterval, 1000, 120000), "DMThreadInterval");
  Check(In(s.FlushThreadInterval, 200, 5000), "FlushThreadInterval");
  Check(In(s.FlushMonitorInterval, 200, 5000), "FlushMonitorInterval");
  Check(In(s.FlushLookAhead, 10000, 600000), "FlushLookAhead");
  Check(In(s.EstimatedCompressionRatio, 2, 8), "EstimatedCompressionRatio");
  for (ULONG policy : {s.PolicyPagefile, s.PolicyDynamic, s.PolicyUntracked, s.PolicyNoIntermediateBufferingFlag,
                       s.PolicyWritethroughFlag, s.PolicyGlobal, s.PolicyTvrn}) {
    Check(KeldIsValidPolicy(static_cast<LONG>(policy)), "a policy");
  }
  Check(s.TrackedFileDatabaseSizeKB != 0, "TrackedFileDatabaseSizeKB");
  // Whole megabytes per chunk of 512-byte blocks, rounded down: 8192 blocks give 4, 131072 give
  // 64, and 512 give 0, which makes a cache of zero pages legal.
  const ULONG chunk_megabytes = s.BlocksPerChunk * 512 / 1048576;
  // Four fifths of the memory, at most 8192 MB. A 3000 MB machine gives 2400, and the largest one
  // built here, 10207 MB, gives 8165.
  const ULONG limit = megabytes * 4 / 5 < 8192 ? megabytes * 4 / 5 : 8192;
  // A megabyte is 256 pages, so a size set in whole megabytes must be a multiple of 256.
  Check(In(s.MaxCachePages, chunk_megabytes * 256, limit * 256) && s.MaxCachePages % 256 == 0, "cache size");
  // A page holds 8 blocks, so pages times 8 over the chunk size is the most chunks that fit: 2560
  // pages with 8192 blocks give 2. Where the division gives 0, one chunk is still required.
  Check(s.ChunkCount >= 1 && s.ChunkCount <= (s.MaxCachePages * 8ull / s.BlocksPerChunk > 0
                                                  ? s.MaxCachePages * 8ull / s.BlocksPerChunk
                                                  : 1),
        "chunk count");
  Check(s.HashTableEntries <= s.MaxHashSize &&
            s.HashTableEntries <= s.MaxCachePages / 8 * s.EstimatedCompressionRatio,
        "hash-table entries");
  Check(s.Reserved4 == 0 && s.Reserved44 == 0 && s.Reserved48 == 0 && s.Reserved164 == 0, "reserved words");
  Check(s.MappingMode == KELD_MAPPING_MODE_WINDOWS, "mapping mode");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Gives 2016 to 10207 MB, so inputs fall on both sides of the 4096 MB step in the chunk size.
  const ULONG megabytes = 2016 + Take<uint16_t>(data, size) % 8192;
  ksim::MachineProfile profile = ksim::MachineProfile::Standard();
  // Widened before the shift, because 4096 MB or more in bytes does not fit in 32 bits.
  profile.ram = {{1ull << 20, uint64_t{megabytes} << 20}};
  profile.stall_limit = std::chrono::milliseconds(600'000);
  ksim::Machine machine(profile);

  UNICODE_STRING key_name;
  RtlInitUnicodeString(&key_name, u"\\Registry\\Machine\\Software\\Velqor Software\\KELD");
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &key_name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  HANDLE key = nullptr;
  Check(ZwCreateKey(&key, KEY_ALL_ACCESS, &attributes, 0, nullptr, 0, nullptr) == STATUS_SUCCESS, "the key");
  // A record needs its three header bytes; one or two bytes left at the end are ignored.
  while (size >= 3) {
    const char16_t* name = kNames[Take<uint8_t>(data, size) % kNameCount];
    // Types 0 to 11, which is REG_NONE to REG_QWORD.
    const ULONG type = Take<uint8_t>(data, size) % 12;
    size_t length = Take<uint8_t>(data, size);
    // The last record may claim more data than is left; it then takes what there is.
    if (length > size) length = size;
    std::vector<uint8_t> bytes(data, data + length);
    data += length;
    size -= length;
    UNICODE_STRING value_name;
    RtlInitUnicodeString(&value_name, name);
    // A later record for the same name replaces the earlier one, so the last one decides what the
    // driver reads.
    ZwSetValueKey(key, &value_name, 0, type, bytes.empty() ? nullptr : bytes.data(), static_cast<ULONG>(length));
  }
  ZwClose(key);

  ksim::DriverImage image;
  image.name = u"KeldCache";
  image.entry = KcDriverEntry;
  image.messages = &KcMessageTable;
  PDRIVER_OBJECT driver = nullptr;
  const NTSTATUS status = machine.LoadDriver(image, &driver);
  // No registry content may make the start fail, since bad values are replaced, so success is
  // required for each input.
  Check(status == STATUS_SUCCESS, "the load");
  CheckSettings(megabytes);
  for (const ksim::LoggedEvent& event : machine.Events()) {
    bool known = false;
    for (ULONG id : kEventIds) known = known || event.id == id;
    Check(known, "an event id of the cache");
  }
  Check(machine.UnloadDriver(driver) == STATUS_SUCCESS, "the unload");
  // Asked only after the unload, because a loaded cache rightly still owns its pool.
  Check(machine.PoolLeakReport("KeldCache").empty(), "pool left after the unload");
  Check(machine.Violations().empty(), "a verifier report");
  return 0;
}
