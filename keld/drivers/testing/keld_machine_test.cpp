/*
 * Prepares a machine's registry for the cache driver, loads and unloads the driver, and lets tests
 * reach its settings, events and chunk pool. Both ways of loading meet in Load, which keeps the
 * driver object in cache_; that pointer alone tells TearDown whether an unload is still due. The
 * pool helpers go through the global KcDriver, so they work on a cache loaded by LoadCache, not on
 * one loaded from the .sys image.
 */
#include "keld/drivers/testing/keld_machine_test.h"

#include <cstring>
#include <iomanip>
#include <ostream>

#include "keld/drivers/cache/chunk_pool.h"
#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/messages.h"

namespace keld::testing {

namespace {

// The result points into text, which must outlive it and not be resized meanwhile. Lengths are in
// bytes and leave out the NUL: 3 characters give 6.
UNICODE_STRING Text(std::u16string& text) {
  return UNICODE_STRING{static_cast<USHORT>(text.size() * 2), static_cast<USHORT>(text.size() * 2), text.data()};
}

}  // namespace

void KeldMachineTest::SetUp() {
  MachineTest::SetUp();
  // The key exists, empty: the start writes "CacheIsRunning" into it.
  std::u16string path = u"\\Registry\\Machine\\" + std::u16string(kKeldKey);
  UNICODE_STRING name = Text(path);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  HANDLE key;
  ASSERT_EQ(ZwCreateKey(&key, KEY_ALL_ACCESS, &attributes, 0, nullptr, 0, nullptr), STATUS_SUCCESS);
  ZwClose(key);
}

void KeldMachineTest::TearDown() {
  if (cache_) UnloadCache();
  owner_.reset();
  MachineTest::TearDown();
}

void KeldMachineTest::SetKeld(std::u16string_view name, ULONG value) { SetDword(kKeldKey, name, value); }

void KeldMachineTest::SetKeldValue(std::u16string_view name, ULONG type, const void* data, size_t size) {
  SetValue(kKeldKey, name, type, data, size);
}

std::optional<ULONG> KeldMachineTest::ReadKeld(std::u16string_view name) { return ReadKeldDword(name); }

std::optional<ULONG> ReadKeldDword(std::u16string_view name) {
  std::u16string path = u"\\Registry\\Machine\\" + std::u16string(kKeldKeyBelowMachine);
  UNICODE_STRING key_name = Text(path);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &key_name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  HANDLE key;
  if (ZwOpenKey(&key, KEY_READ, &attributes) != STATUS_SUCCESS) return std::nullopt;
  std::u16string value(name);
  UNICODE_STRING value_name = Text(value);
  // The structure ends in a one-byte Data array at offset 12 and is padded to 16 bytes, so the 4
  // extra bytes leave room for 8 bytes of data. A longer value fails the query, and the type and
  // length checks below turn away whatever else is not a 4-byte REG_DWORD.
  union {
    KEY_VALUE_PARTIAL_INFORMATION information;
    UCHAR bytes[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + 4];
  } answer;
  ULONG length = 0;
  const NTSTATUS status = ZwQueryValueKey(key, &value_name, KeyValuePartialInformation, &answer, sizeof answer, &length);
  ZwClose(key);
  if (status != STATUS_SUCCESS || answer.information.Type != REG_DWORD || answer.information.DataLength != 4) {
    return std::nullopt;
  }
  ULONG result;
  std::memcpy(&result, answer.information.Data, 4);
  return result;
}

void KeldMachineTest::SetTestProfile() {
  for (const KeldValue& value : KeldTestProfile()) SetKeld(value.name, value.value);
}

NTSTATUS KeldMachineTest::Load(const ksim::DriverImage& image) {
  EXPECT_EQ(cache_, nullptr) << "the cache is loaded already";
  PDRIVER_OBJECT driver = nullptr;
  const NTSTATUS status = machine().LoadDriver(image, &driver);
  // Kept only on success, so a test that expects a failed load leaves nothing for TearDown to
  // unload.
  if (status == STATUS_SUCCESS) cache_ = driver;
  return status;
}

NTSTATUS KeldMachineTest::LoadCache() {
  ksim::DriverImage image;
  image.name = u"KeldCache";
  image.entry = KcDriverEntry;
  image.messages = &KcMessageTable;
  return Load(image);
}

NTSTATUS KeldMachineTest::LoadCacheSys() { return Load(SysImage(u"KeldCache", KELD_CACHE_SYS)); }

void KeldMachineTest::UnloadCache() {
  ASSERT_NE(cache_, nullptr) << "no cache is loaded";
  PDRIVER_OBJECT driver = cache_;
  // Cleared before the unload, so that TearDown does not try a second time when the unload fails.
  cache_ = nullptr;
  EXPECT_EQ(machine().UnloadDriver(driver), STATUS_SUCCESS) << "unloading the cache";
}

std::vector<ksim::LoggedEvent> TakeCacheEvents(ksim::Machine& machine, uint64_t* taken_serial) {
  std::vector<ksim::LoggedEvent> taken;
  for (ksim::LoggedEvent& event : machine.Events()) {
    // The serial advances past events of other sources too. With *taken_serial at 5 and events 4,
    // 5 and 6, where 5 is another source's, only 6 is returned and the next call starts at 7.
    if (event.serial < *taken_serial) continue;
    *taken_serial = event.serial + 1;
    if (event.source == u"KeldCache") taken.push_back(std::move(event));
  }
  return taken;
}

std::vector<ksim::LoggedEvent> KeldMachineTest::TakeEvents() { return TakeCacheEvents(machine(), &events_taken_); }

std::vector<std::u16string> RenderEvents(const std::vector<ksim::LoggedEvent>& events) {
  std::vector<std::u16string> texts;
  for (const ksim::LoggedEvent& event : events) texts.push_back(event.Render());
  return texts;
}

std::vector<std::u16string> KeldMachineTest::Rendered(const std::vector<ksim::LoggedEvent>& events) {
  return RenderEvents(events);
}

// A failed assertion returns from this helper alone, so the calling test goes on unless it checks
// for a fatal failure.
void WarmCacheChunkPool(ksim::Machine& machine, ULONG chunks) {
  ASSERT_NE(KcDriver.ChunkPool, nullptr) << "no chunk pool";
  KcChunkPool* pool = KcDriver.ChunkPool;
  machine.RunUntilIdle();  // the pass the creation asked for
  for (ULONG pass = 0; static_cast<ULONG>(pool->ChunkCount) < chunks; ++pass) {
    // A pass may add no chunk, so the loop allows more passes than chunks, yet ends if the pool
    // stops growing: for 3 chunks it gives up after 16 passes.
    ASSERT_LT(pass, 4 * chunks + 4) << "the pool stopped at " << pool->ChunkCount << " chunks";
    KcSignalWorker(pool->ResizeWorker);
    machine.RunUntilIdle();
  }
}

void KeldMachineTest::WarmChunkPool(ULONG chunks) { WarmCacheChunkPool(machine(), chunks); }

void KeldMachineTest::DrainChunkPool() {
  ASSERT_NE(KcDriver.ChunkPool, nullptr) << "no chunk pool";
  KcChunkPool* pool = KcDriver.ChunkPool;
  machine().RunUntilIdle();
  // The worker is disabled before any chunk is retired, since a later pass could add chunks back.
  // Running until idle once more lets work already under way finish before the loop below empties
  // the pool.
  KcDisableChunkPoolResize(pool);
  machine().RunUntilIdle();
  while (KcRetireChunk(pool)) {
  }
  KcFreeDrainedChunks(pool);
  ASSERT_EQ(pool->ChunkCount, 0) << "a chunk still has blocks in use";
}

bool KeldMachineTest::NameExists(std::u16string_view name) {
  std::u16string text(name);
  UNICODE_STRING object_name = Text(text);
  PFILE_OBJECT file = nullptr;
  PDEVICE_OBJECT device = nullptr;
  if (IoGetDeviceObjectPointer(&object_name, FILE_READ_DATA, &file, &device) != STATUS_SUCCESS) return false;
  // IoGetDeviceObjectPointer references the file object, not the device, so releasing the file is
  // all the cleanup needed.
  ObDereferenceObject(file);
  return true;
}

std::vector<EventRecord> Records(const std::vector<ksim::LoggedEvent>& events) {
  std::vector<EventRecord> records;
  for (const ksim::LoggedEvent& event : events) records.push_back({event.id, event.strings});
  return records;
}

// Gives test failures a readable form: id 31 with strings a and b prints as 0x1F {"a", "b"}.
// Characters outside ASCII print as question marks.
std::ostream& operator<<(std::ostream& out, const EventRecord& record) {
  out << "0x" << std::hex << std::uppercase << record.id << std::dec << " {";
  for (size_t i = 0; i < record.strings.size(); ++i) {
    out << (i ? ", \"" : "\"");
    for (char16_t c : record.strings[i]) out << (c < 0x80 ? static_cast<char>(c) : '?');
    out << '"';
  }
  return out << "}";
}

}  // namespace keld::testing
