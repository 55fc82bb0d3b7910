/*
 * Keeps registry lookups in process memory for as long as no write happens to the store. Two
 * counters in a small file mapped beside the store count writes begun and ended, and every process
 * that maps it sees them. begin_read drops all entries when the counters have moved, and
 * still_quiet tells whether they have moved since.
 */
#include "platform/win32/registry_read_cache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vqwin {

namespace {

constexpr size_t kMostEntries = 4096;

}  // namespace

std::unique_ptr<RegistryReadCache> RegistryReadCache::open(const std::string& store_file) {
  std::string path = store_file + "-gen";
  // O_NOFOLLOW refuses a symbolic link in the file's place.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  struct stat st {};
  // Zero-filled when new; a file another user could write is not trusted.
  bool fits = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
              (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
              (st.st_size >= static_cast<off_t>(sizeof(Counters)) || ftruncate(fd, sizeof(Counters)) == 0);
  // The mapping outlives the descriptor, which is closed either way.
  void* shared = fits ? mmap(nullptr, sizeof(Counters), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  ::close(fd);
  if (shared == MAP_FAILED) return nullptr;
  return std::unique_ptr<RegistryReadCache>(new RegistryReadCache(static_cast<Counters*>(shared)));
}

RegistryReadCache::~RegistryReadCache() { munmap(counters_, sizeof(Counters)); }

void RegistryReadCache::write_begun() { counters_->begun.fetch_add(1); }

void RegistryReadCache::write_ended() { counters_->ended.fetch_add(1); }

std::optional<uint64_t> RegistryReadCache::quiet() const {
  // ended must be read before begun. In the other order, begun = 5 could be read during write 5,
  // then that write ends and write 6 begins, and ended = 5 would look quiet in the middle of write
  // 6.
  uint64_t ended = counters_->ended.load();
  uint64_t begun = counters_->begun.load();
  if (begun != ended) return std::nullopt;
  return begun;
}

bool RegistryReadCache::begin_read() {
  std::optional<uint64_t> now = quiet();
  // During a write now is empty, so the entries are dropped and the answer is false.
  if (now != cached_at_) {
    clear();
    cached_at_ = now;
  }
  return now.has_value();
}

bool RegistryReadCache::still_quiet() const { return cached_at_ && quiet() == cached_at_; }

// An empty outer optional means not cached; an empty inner one is a remembered absence.
std::optional<std::optional<KeyId>> RegistryReadCache::key(const std::string& hive_and_path) const {
  auto hit = keys_.find(hive_and_path);
  if (hit == keys_.end()) return std::nullopt;
  return hit->second;
}

void RegistryReadCache::keep_key(const std::string& hive_and_path, std::optional<KeyId> id) {
  make_room();
  keys_.emplace(hive_and_path, id);
}

std::optional<bool> RegistryReadCache::live(KeyId id) const {
  auto hit = live_.find(id);
  if (hit == live_.end()) return std::nullopt;
  return hit->second;
}

void RegistryReadCache::keep_live(KeyId id, bool exists) {
  make_room();
  live_.emplace(id, exists);
}

// The pointer lasts only until the entries are next cleared, which any keep_ call may do.
const std::optional<RegistryReadCache::Value>* RegistryReadCache::value(const std::string& id_and_name) const {
  auto hit = values_.find(id_and_name);
  return hit == values_.end() ? nullptr : &hit->second;
}

void RegistryReadCache::keep_value(const std::string& id_and_name, std::optional<Value> value) {
  make_room();
  values_.emplace(id_and_name, std::move(value));
}

void RegistryReadCache::clear() {
  keys_.clear();
  live_.clear();
  values_.clear();
}

void RegistryReadCache::make_room() {
  // The limit covers the three maps together, and reaching it drops everything.
  if (keys_.size() + live_.size() + values_.size() >= kMostEntries) clear();
}

}  // namespace vqwin
