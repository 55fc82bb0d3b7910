/*
 * Keeps counts and byte totals in a fixed table and reports them as binary replies and as text
 * blocks that a background thread appends to a file. A name is turned into an index once, under a
 * lock; from then on changes touch only that slot's atomics, and the reports read them without the
 * lock. A report can therefore mix values from before and after a concurrent change. The tracker
 * holds references to the table and the clock, so both must outlive its thread.
 */
#include "clcache/support/messages/memory_tags.h"

#include <pthread.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kPeriodMs = 30000;

// Copied as bytes because the target need not be aligned; the value keeps the host's byte order.
void putU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

uint32_t saturate(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v); }

}  // namespace

uint32_t VcdeMemoryTags::registerTag(const char* name) {
  std::lock_guard<std::mutex> lock(registerMutex_);
  for (uint32_t i = 0; i < kTags; ++i) {
    // Only the first 31 characters count, so longer names that differ after them share one tag.
    if (tags_[i].inUse.load() && std::strncmp(tags_[i].name, name, kNameSize - 1) == 0) return i;
  }
  uint32_t index = kTags - 1;  // all taken: the last tag is taken over
  for (uint32_t i = 0; i < kTags; ++i) {
    if (!tags_[i].inUse.load()) {
      index = i;
      break;
    }
  }
  Tag& tag = tags_[index];
  tag.count.store(0);
  tag.total.store(0);
  std::memset(tag.name, 0, kNameSize);
  std::strncpy(tag.name, name, kNameSize - 1);
  // Set last, so that a reader who sees a fresh slot in use also sees its name and zeroed
  // counters.
  tag.inUse.store(1);
  return index;
}

void VcdeMemoryTags::add(uint32_t index, uint64_t size, uint32_t count) {
  if (index >= kTags) return;
  tags_[index].count.fetch_add(count, std::memory_order_relaxed);
  tags_[index].total.fetch_add(size, std::memory_order_relaxed);
}

void VcdeMemoryTags::subtract(uint32_t index, uint64_t size, uint32_t count) {
  if (index >= kTags) return;
  // The counters are unsigned and wrap below zero, so callers must not subtract more than they
  // added.
  tags_[index].count.fetch_sub(count, std::memory_order_relaxed);
  tags_[index].total.fetch_sub(size, std::memory_order_relaxed);
}

uint64_t VcdeMemoryTags::total(uint32_t index) const {
  return index < kTags ? tags_[index].total.load(std::memory_order_relaxed) : 0;
}

uint32_t VcdeMemoryTags::count(uint32_t index) const {
  return index < kTags ? tags_[index].count.load(std::memory_order_relaxed) : 0;
}

void VcdeMemoryTags::clear(uint32_t index) {
  if (index >= kTags) return;
  // The name and the in-use mark stay, so the index remains valid; reply leaves the tag out until
  // it has a count again.
  tags_[index].count.store(0);
  tags_[index].total.store(0);
}

uint64_t VcdeMemoryTags::totalOfAll() const {
  uint64_t sum = 0;
  for (const Tag& tag : tags_) sum += tag.total.load(std::memory_order_relaxed);
  return sum;
}

VQRESULT VcdeMemoryTags::reply(uint32_t type, uint8_t* buffer, uint32_t capacity, uint32_t* length) const {
  if (type != 2 && type != 4) return E_FAIL;
  const uint32_t entryBytes = type == 2 ? 40 : 48;
  // Room for one entry is required even if no tag qualifies; the reply is then just the 8-byte
  // head with 0 entries. A refused call leaves buffer and length untouched.
  if (capacity < 8 + entryBytes) return E_FAIL;
  uint32_t entries = 0;
  for (const Tag& tag : tags_) {
    // Loaded once, so the value tested against 0 is also the value sent.
    uint32_t count = tag.count.load(std::memory_order_relaxed);
    if (!tag.inUse.load() || count == 0) continue;
    // With type 2 and 100 bytes, two entries end at 88 and a third would need 128, so the list
    // stops at two.
    if (8 + (entries + 1) * entryBytes > capacity) break;
    uint8_t* entry = buffer + 8 + entries * entryBytes;
    // Also supplies the zero fields of type 4, at offsets 36 and 44.
    std::memset(entry, 0, entryBytes);
    std::memcpy(entry, tag.name, kNameSize);
    putU32(entry + 32, count);
    // The field has 32 bits for a 64-bit total, so larger totals are sent as 0xFFFFFFFF instead of
    // wrapping.
    putU32(entry + (type == 2 ? 36 : 40), saturate(tag.total.load(std::memory_order_relaxed)));
    ++entries;
  }
  putU32(buffer, type);
  putU32(buffer + 4, entries);
  *length = 8 + entries * entryBytes;
  return 0;
}

std::string VcdeMemoryTags::statistics(uint32_t sequence, uint32_t seconds) const {
  std::string text(56, '=');
  text += '\n';
  char line[160];
  std::snprintf(line, sizeof line, "<%d> Mem Usage Stats: %lu secs: Total %zu bytes\n", int(sequence),
                (unsigned long)seconds, size_t(totalOfAll()));
  text += line;
  for (uint32_t i = 0; i < kTags; ++i) {
    const Tag& tag = tags_[i];
    // Unlike in reply, a tag whose count is 0 is still listed.
    if (!tag.inUse.load()) continue;
    std::snprintf(line, sizeof line, "   %3d: %16.16s: Count %8lu Total %10zu\n", int(i), tag.name,
                  (unsigned long)tag.count.load(std::memory_order_relaxed),
                  size_t(tag.total.load(std::memory_order_relaxed)));
    text += line;
  }
  return text;
}

VcdeMemoryTracker::VcdeMemoryTracker(const VcdeMemoryTags& tags, EngineClock& clock, std::string path)
    : tags_(tags), clock_(clock), path_(std::move(path)) {}

bool VcdeMemoryTracker::start() {
  std::lock_guard<std::mutex> lock(lock_);
  if (thread_.joinable()) return true;
  // stop leaves the gate open; unless it is closed again, a restarted thread would end at its
  // first wait.
  gate_.close();
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    // thread_ is still empty here, so start can be tried again.
    return false;
  }
  // Linux keeps 15 characters of a thread's name.
  pthread_setname_np(thread_.native_handle(), "VCDE Memory Usa");
  return true;
}

void VcdeMemoryTracker::stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(lock_);
    gate_.open();
    // Moving the thread out leaves thread_ empty, so a second stop, such as the destructor's, has
    // nothing to join.
    thread.swap(thread_);
  }
  if (thread.joinable()) thread.join();
}

void VcdeMemoryTracker::run() {
  // A wait that ends with the period answers false and leads to a block; an open gate answers true
  // and ends the loop without a last one.
  for (uint32_t sequence = 1; !clock_.waitGate(gate_, kPeriodMs); ++sequence) {
    std::string block = tags_.statistics(sequence, clock_.secondsSinceStart());
    // If the file cannot be opened, this block is dropped but the sequence number still advances.
    if (FILE* file = std::fopen(path_.c_str(), "ae")) {
      std::fwrite(block.data(), 1, block.size(), file);
      std::fclose(file);
    }
  }
}
