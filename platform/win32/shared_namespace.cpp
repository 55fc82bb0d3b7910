#include "platform/win32/shared_namespace.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "platform/win32/fault_seams.h"
#include "platform/win32/kordb_root.h"
#include "platform/win32/named_objects.h"
#include "platform/win32/waits.h"

namespace vqwin {

namespace {

constexpr uint32_t kMagic = 0x4E535156;  // "VQSN"
constexpr uint32_t kVersion = 3;  // 3: a lock per slot, events and mappings, 8,192 slots

// How often a sleeping waiter looks for dead holders, and how often at most the
// holders of one slot are examined (each look may read /proc of every holder).
constexpr auto kWaitSlice = std::chrono::milliseconds(50);
constexpr int64_t kHolderCheckIntervalNs = 20'000'000;

// Before sleeping, a waiter watches the count this long: a futex wake from another
// process lands on an idle core (10-15 us to wake it, measured), while the holders
// of this table (a log line, a ping-pong peer) often release within a few us. A
// waiter that only watches is not counted as a sleeper, so its releaser skips the
// wake call too.
constexpr int64_t kSpinBeforeSleepNs = 20'000;

}  // namespace

struct ProcessRecord {
  int32_t pid;          // 0: record free
  uint32_t waiting;     // threads of this process asleep on the slot
  uint64_t start_time;  // the process's start (clock ticks since boot), so a reused pid is told apart
  int32_t references;   // open references of this process
  int32_t units;        // semaphore units it took and has not released; 1 while it owns a mutex
};

// Everything of a slot but `lock` is cleared when the object goes; `lock` is laid out once,
// when the slot is first used, and guards the object's state (count, owner, event words,
// process records). Its kind, name and serial change only under both locks.
struct Slot {
  uint32_t kind;  // SharedNamespace::Kind
  uint32_t name_length;
  uint64_t serial;
  int32_t count;     // written under the mutex by set_count; watched without it
  int32_t maximum;
  uint32_t wake;     // futex word, bumped by a release that finds sleepers
  uint32_t waiting;  // sum of the records' `waiting`
  int64_t last_holder_check_ns;
  // A mutex is a slot of maximum 1 whose unit its owner thread holds (count 0 while owned).
  int32_t owner_pid;  // 0: no owner
  int32_t owner_tid;
  uint64_t owner_start_time;
  uint32_t levels;     // recursion depth of the owner
  uint32_t abandoned;  // the owner ended without releasing; told to the next taker
  uint32_t hand_off;   // a semaphore whose units pass from holder to waiter: never refunded
  // An event is a slot of maximum 1 whose count is its state (1: signalled).
  uint32_t manual_reset;
  uint32_t arrived;    // threads inside a wait on the event, asleep or not
  uint32_t pulse_pending;  // auto reset: a pulse one waiter below pulse_limit may take
  uint64_t pulses;         // manual reset: a waiter passes once this moved since it came
  uint64_t next_ticket;    // auto reset: waiters' arrival order
  uint64_t pulse_limit;
  uint64_t mapping_size;   // bytes of a mapping's segment
  char16_t name[kMaxObjectName];
  ProcessRecord processes[SharedNamespace::kProcesses];
  pthread_mutex_t lock;  // robust, process-shared; last, so that clearing the rest keeps it
};

struct SharedTable {
  uint32_t magic;  // written last by the process that lays the table out
  uint32_t version;
  uint64_t size;
  pthread_mutex_t mutex;  // robust, process-shared; guards everything below but the slots' state
  uint64_t next_serial;
  uint32_t slots_used;  // slots [0, slots_used) are laid out; the pages beyond stay untouched
  char name[96];        // the table's shared-memory name, which its mappings' segments extend
  Slot slots[SharedNamespace::kSlots];
};

namespace {

struct ProcessIdentity {
  int32_t pid;
  uint64_t start_time;
};

// Reads the start time and state of `pid` from /proc. False when the process does not
// exist; `unknown` when /proc could not tell (then the process is taken as alive).
bool read_process_stat(int32_t pid, uint64_t& start_time, bool& zombie, bool& unknown) {
  unknown = false;
  zombie = false;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ESRCH) return false;
    unknown = true;
    return true;
  }
  char buffer[1024];
  ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n <= 0) {
    // A process that is being reaped reads empty.
    if (n < 0 && errno == ESRCH) return false;
    unknown = true;
    return true;
  }
  buffer[n] = '\0';
  // The command name may hold anything, ')' too: fields start after the last ')'.
  char* p = std::strrchr(buffer, ')');
  if (!p) {
    unknown = true;
    return true;
  }
  ++p;
  char state = 0;
  // After the name: state (field 3) ... starttime (field 22).
  for (int field = 3; field <= 22; ++field) {
    while (*p == ' ') ++p;
    if (!*p) {
      unknown = true;
      return true;
    }
    if (field == 3) state = *p;
    if (field == 22) start_time = std::strtoull(p, nullptr, 10);
    while (*p && *p != ' ') ++p;
  }
  zombie = state == 'Z' || state == 'X' || state == 'x';
  return true;
}

// This process's identity, computed once; a forked child drops the copy it inherited.
std::atomic<bool> identity_known{false};
ProcessIdentity identity;  // written once before identity_known is set
std::mutex identity_mutex;

void forget_identity_in_child() { identity_known.store(false, std::memory_order_relaxed); }
[[maybe_unused]] const int identity_at_fork = pthread_atfork(nullptr, nullptr, forget_identity_in_child);

ProcessIdentity self_identity() {
  if (identity_known.load(std::memory_order_acquire)) return identity;
  std::lock_guard lock(identity_mutex);
  if (!identity_known.load(std::memory_order_relaxed)) {
    identity.pid = static_cast<int32_t>(getpid());
    bool zombie, unknown;
    read_process_stat(identity.pid, identity.start_time, zombie, unknown);
    identity_known.store(true, std::memory_order_release);
  }
  return identity;
}

bool is_self(const ProcessRecord& record, const ProcessIdentity& self) {
  return record.pid == self.pid && record.start_time == self.start_time;
}

bool process_alive(const ProcessRecord& record, const ProcessIdentity& self) {
  if (is_self(record, self)) return true;
  if (record.pid <= 0 || seam_reports_dead(record.pid)) return false;
  if (kill(record.pid, 0) != 0 && errno == ESRCH) return false;
  uint64_t start = 0;
  bool zombie, unknown;
  if (!read_process_stat(record.pid, start, zombie, unknown)) return false;
  if (unknown) return true;
  return !zombie && start == record.start_time;
}

bool spinning_pays() {
  static const bool several_cpus = sysconf(_SC_NPROCESSORS_ONLN) > 1;
  return several_cpus;
}

int64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

void futex_wait_shared(uint32_t* word, uint32_t value, std::chrono::nanoseconds timeout) {
  timespec ts{static_cast<time_t>(timeout.count() / 1'000'000'000), static_cast<long>(timeout.count() % 1'000'000'000)};
  syscall(SYS_futex, word, FUTEX_WAIT, value, &ts, nullptr, 0);
}

void futex_wake_shared(uint32_t* word, int count) { syscall(SYS_futex, word, FUTEX_WAKE, count, nullptr, nullptr, 0); }

DWORD error_from_errno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case ELOOP:  // O_NOFOLLOW met a link: not ours
      return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
    case ENOSPC:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_GEN_FAILURE;
  }
}

int flock_retrying(int fd, int operation) {
  int rc;
  do {
    rc = flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// The slot operations below all run with the table mutex held.

// The count is also read without the mutex, by waiters that watch it before sleeping.
void set_count(Slot& slot, int32_t count) { std::atomic_ref<int32_t>(slot.count).store(count, std::memory_order_relaxed); }

void clear_record(Slot& slot, ProcessRecord& record) {
  slot.waiting -= std::min(slot.waiting, record.waiting);
  std::memset(&record, 0, sizeof record);
}

void clear_owner(Slot& slot) {
  slot.owner_pid = 0;
  slot.owner_tid = 0;
  slot.owner_start_time = 0;
  slot.levels = 0;
}

bool owned_by(const Slot& slot, const ProcessIdentity& self, int32_t tid) {
  return slot.owner_pid == self.pid && slot.owner_start_time == self.start_time && slot.owner_tid == tid;
}

int32_t current_tid() { return static_cast<int32_t>(gettid()); }

void drop_record_if_idle(Slot& slot, ProcessRecord& record) {
  if (record.references <= 0 && record.units <= 0 && record.waiting == 0) clear_record(slot, record);
}

ProcessRecord* find_record(Slot& slot, const ProcessIdentity& self) {
  for (ProcessRecord& record : slot.processes) {
    if (is_self(record, self)) return &record;
  }
  return nullptr;
}

// Gives back what dead processes held and drops their references. With
// `holders_only`, looks only at processes that hold units. True when units came back.
bool reclaim_dead(Slot& slot, const ProcessIdentity& self, bool holders_only) {
  bool gave_back = false;
  for (ProcessRecord& record : slot.processes) {
    if (record.pid == 0 || is_self(record, self)) continue;
    if (holders_only && record.units <= 0) continue;
    if (process_alive(record, self)) continue;
    if (record.units > 0) {
      if (slot.kind == static_cast<uint32_t>(SharedNamespace::Kind::mutex) && slot.owner_pid == record.pid &&
          slot.owner_start_time == record.start_time) {
        clear_owner(slot);
        slot.abandoned = 1;
      }
      if (!slot.hand_off) {
        int64_t count = int64_t{slot.count} + record.units;
        set_count(slot, static_cast<int32_t>(std::min<int64_t>(count, slot.maximum)));
        gave_back = true;
      }
    }
    clear_record(slot, record);
  }
  return gave_back;
}

ProcessRecord* find_or_add_record(Slot& slot, const ProcessIdentity& self) {
  if (ProcessRecord* record = find_record(slot, self)) return record;
  for (int pass = 0; pass < 2; ++pass) {
    for (ProcessRecord& record : slot.processes) {
      if (record.pid != 0) continue;
      std::memset(&record, 0, sizeof record);
      record.start_time = self.start_time;
      record.pid = self.pid;
      return &record;
    }
    if (pass == 0) reclaim_dead(slot, self, false);
  }
  return nullptr;
}

int64_t total_references(const Slot& slot) {
  int64_t total = 0;
  for (const ProcessRecord& record : slot.processes) {
    if (record.pid != 0 && record.references > 0) total += record.references;
  }
  return total;
}

// The shared-memory name of the segment behind the mapping in slot `index`.
std::string segment_name(const SharedTable& table, int index, uint64_t serial) {
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".m%d.%llu", index, static_cast<unsigned long long>(serial));
  return std::string(table.name) + suffix;
}

int index_of(const SharedTable& table, const Slot* slot) { return static_cast<int>(slot - table.slots); }

// The object goes; a mapping's segment goes with it (views still mapped keep their pages).
// Caller holds both locks.
void free_slot(SharedTable& table, Slot& slot) {
  if (slot.kind == static_cast<uint32_t>(SharedNamespace::Kind::mapping)) {
    shm_unlink(segment_name(table, index_of(table, &slot), slot.serial).c_str());
  }
  std::memset(&slot, 0, offsetof(Slot, lock));
}

bool name_is(const Slot& slot, std::u16string_view name) {
  return slot.kind != 0 && slot.name_length == name.size() &&
         std::memcmp(slot.name, name.data(), name.size() * sizeof(char16_t)) == 0;
}

// Brings a slot's state back to a consistent one after a process died holding its lock:
// dead processes' records go, counts are clamped, sleeper sums recomputed.
void repair_slot(Slot& slot, const ProcessIdentity& self) {
  if (slot.kind == 0) return;
  for (ProcessRecord& record : slot.processes) {
    if (record.pid == 0) std::memset(&record, 0, sizeof record);
  }
  reclaim_dead(slot, self, false);
  set_count(slot, std::clamp(slot.count, 0, std::max(slot.maximum, 0)));
  if (slot.kind == static_cast<uint32_t>(SharedNamespace::Kind::mutex)) {
    // A kill between the writes of a take or release: the unit decides.
    if (slot.count > 0) clear_owner(slot);
    if (slot.count == 0 && slot.owner_pid == 0) set_count(slot, 1);
  }
  uint32_t waiting = 0;
  for (const ProcessRecord& record : slot.processes) waiting += record.waiting;
  slot.waiting = waiting;
}

std::atomic<uint64_t> table_locks_taken{0};

// Holds a robust process-shared mutex; `repair` runs when the previous holder died.
template <class Repair>
class RobustLock {
 public:
  RobustLock(pthread_mutex_t& mutex, Repair repair) : mutex_(mutex), repair_(repair) { lock(); }
  ~RobustLock() { unlock(); }
  RobustLock(const RobustLock&) = delete;
  RobustLock& operator=(const RobustLock&) = delete;

  // False with ERROR_GEN_FAILURE when the mutex cannot be recovered.
  bool lock() {
    int rc = pthread_mutex_lock(&mutex_);
    if (rc == EOWNERDEAD) {
      pthread_mutex_consistent(&mutex_);
      repair_();
      rc = 0;
    }
    held_ = rc == 0;
    if (!held_) SetLastError(ERROR_GEN_FAILURE);
    return held_;
  }
  void unlock() {
    if (held_) pthread_mutex_unlock(&mutex_);
    held_ = false;
  }
  bool held() const { return held_; }

 private:
  pthread_mutex_t& mutex_;
  Repair repair_;
  bool held_ = false;
};

// The lock of one slot: what the waits, releases, sets and pulses take.
class SlotLock : public RobustLock<std::function<void()>> {
 public:
  SlotLock(Slot& slot, const ProcessIdentity& self)
      : RobustLock(slot.lock, [&slot, &self] { repair_slot(slot, self); }) {}
};

// The table's lock: creates, opens, closes and sweeps. A holder that died may have left a
// slot half made or half freed: such slots are cleared.
void repair_table(SharedTable& table, const ProcessIdentity& self);

class TableLock : public RobustLock<std::function<void()>> {
 public:
  TableLock(SharedTable& table, const ProcessIdentity& self)
      : RobustLock(table.mutex, [&table, &self] { repair_table(table, self); }) {
    table_locks_taken.fetch_add(1, std::memory_order_relaxed);
  }
};

void repair_table(SharedTable& table, const ProcessIdentity& self) {
  table.slots_used = std::min<uint32_t>(table.slots_used, SharedNamespace::kSlots);
  for (uint32_t i = 0; i < table.slots_used; ++i) {
    Slot& slot = table.slots[i];
    SlotLock lock(slot, self);
    if (slot.kind == 0) continue;
    if (slot.maximum <= 0 || slot.name_length > kMaxObjectName) {
      free_slot(table, slot);
      continue;
    }
    repair_slot(slot, self);
    if (total_references(slot) == 0) free_slot(table, slot);
  }
}

Slot* slot_of(SharedTable& table, const SharedNamespace::ObjectRef& ref) {
  if (ref.slot < 0 || ref.slot >= SharedNamespace::kSlots) return nullptr;
  Slot& slot = table.slots[ref.slot];
  if (slot.kind == 0 || slot.serial != ref.serial) return nullptr;
  return &slot;
}

// The live object named `name`, after dropping dead processes' references to it; an
// object left without references is gone. Caller holds the table lock.
Slot* find_live(SharedTable& table, std::u16string_view name, const ProcessIdentity& self) {
  for (uint32_t i = 0; i < table.slots_used; ++i) {
    Slot& slot = table.slots[i];
    if (!name_is(slot, name)) continue;
    SlotLock lock(slot, self);
    reclaim_dead(slot, self, false);
    if (total_references(slot) > 0) return &slot;
    free_slot(table, slot);
    return nullptr;
  }
  return nullptr;
}

void sweep_all(SharedTable& table, const ProcessIdentity& self) {
  for (uint32_t i = 0; i < table.slots_used; ++i) {
    Slot& slot = table.slots[i];
    if (slot.kind == 0) continue;
    SlotLock lock(slot, self);
    reclaim_dead(slot, self, false);
    if (total_references(slot) == 0) free_slot(table, slot);
  }
}

bool lay_out_slot(Slot& slot) {
  std::memset(&slot, 0, sizeof slot);
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  int rc = pthread_mutex_init(&slot.lock, &attr);
  pthread_mutexattr_destroy(&attr);
  return rc == 0;
}

// A free slot: a cleared one among those in use, else the next one laid out (so only the
// pages of slots ever used are touched). Caller holds the table lock.
Slot* free_slot_of(SharedTable& table, const ProcessIdentity& self, int& index) {
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t i = 0; i < table.slots_used; ++i) {
      if (table.slots[i].kind == 0) {
        index = static_cast<int>(i);
        return &table.slots[i];
      }
    }
    if (table.slots_used < SharedNamespace::kSlots) {
      Slot& slot = table.slots[table.slots_used];
      if (!lay_out_slot(slot)) return nullptr;
      index = static_cast<int>(table.slots_used++);
      return &slot;
    }
    if (pass == 0) sweep_all(table, self);
  }
  return nullptr;
}

// One more reference of this process to the live object in `slot`, which must be of
// `kind`. False with ERROR_INVALID_HANDLE (another kind) or ERROR_NOT_ENOUGH_MEMORY (its
// list of processes is full). Caller holds the table lock.
bool join(SharedTable& table, Slot& slot, SharedNamespace::Kind kind, const ProcessIdentity& self,
          SharedNamespace::ObjectRef& out) {
  if (slot.kind != static_cast<uint32_t>(kind)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  SlotLock lock(slot, self);
  ProcessRecord* record = find_or_add_record(slot, self);
  if (!record) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  ++record->references;
  out = {index_of(table, &slot), slot.serial};
  return true;
}

// Removes the mapping segments that an earlier table of this name left behind (its last
// process died holding them).
void remove_stale_segments(const SharedTable& table) {
  DIR* dir = opendir("/dev/shm");
  if (!dir) return;
  std::string prefix = table.name + 1;
  prefix += ".m";
  while (dirent* entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    std::string name = "/";
    name += entry->d_name;
    shm_unlink(name.c_str());
  }
  closedir(dir);
}

uint64_t fnv1a(std::string_view text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

bool same_file(int fd, const std::string& name) {
  int other = shm_open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (other < 0) return false;
  struct stat a, b;
  bool same = fstat(fd, &a) == 0 && fstat(other, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  ::close(other);
  return same;
}

bool laid_out(const SharedTable* table) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(table->magic)).load(std::memory_order_acquire) == kMagic &&
         table->version == kVersion && table->size == sizeof(SharedTable);
}

// The slots need no clearing: a new segment reads as zeros, and slots beyond
// `slots_used` are laid out when first used.
bool lay_out(SharedTable* table, const std::string& name) {
  std::memset(table, 0, offsetof(SharedTable, slots));
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  int rc = pthread_mutex_init(&table->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0 || name.size() >= sizeof table->name) return false;
  std::memcpy(table->name, name.c_str(), name.size() + 1);
  remove_stale_segments(*table);
  table->version = kVersion;
  table->size = sizeof(SharedTable);
  table->next_serial = 1;
  std::atomic_ref<uint32_t>(table->magic).store(kMagic, std::memory_order_release);
  return true;
}

}  // namespace

std::string SharedNamespace::table_name_for_current_root() {
  std::string root = kordb_root();
  if (char* real = realpath(root.c_str(), nullptr)) {
    root = real;
    std::free(real);
  }
  char name[96];
  std::snprintf(name, sizeof name, "/vqwin.sync%u.%u.%016llx", kVersion, static_cast<unsigned>(geteuid()),
                static_cast<unsigned long long>(fnv1a(root)));
  return name;
}

std::shared_ptr<SharedNamespace> SharedNamespace::for_current_root() {
  static std::mutex* mutex = new std::mutex;
  static auto* open_tables = new std::map<std::string, std::weak_ptr<SharedNamespace>>;  // guarded by *mutex
  std::string name = table_name_for_current_root();
  std::lock_guard lock(*mutex);
  auto& entry = (*open_tables)[name];
  if (auto table = entry.lock()) return table;
  auto table = open_table(name);
  if (table) entry = table;
  return table;
}

// Opening protocol: every process that uses the table holds a shared flock on it; the
// last one to leave gets the exclusive lock without waiting and removes the name. So an
// opener re-checks, once it holds its shared lock, that the name still leads to the file
// it opened (else the file was removed meanwhile and it starts again).
std::shared_ptr<SharedNamespace> SharedNamespace::open_table(const std::string& name) {
  const uid_t uid = geteuid();
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      fchmod(fd, 0600);  // whatever the umask left
    } else if (errno == EEXIST) {
      fd = shm_open(name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
      if (fd < 0 && errno == ENOENT) continue;
    }
    if (fd < 0) {
      SetLastError(error_from_errno(errno));
      return nullptr;
    }
    auto fail = [&](DWORD error, void* map) -> std::shared_ptr<SharedNamespace> {
      if (map) munmap(map, sizeof(SharedTable));
      ::close(fd);
      SetLastError(error);
      return nullptr;
    };
    struct stat st;
    if (fstat(fd, &st) != 0) return fail(error_from_errno(errno), nullptr);
    if (st.st_uid != uid || (st.st_mode & 077) != 0) return fail(ERROR_ACCESS_DENIED, nullptr);

    if (flock_retrying(fd, LOCK_SH) != 0) return fail(error_from_errno(errno), nullptr);
    bool retry = false;
    void* map = nullptr;
    for (int step = 0; step < 2 && !retry; ++step) {
      if (!same_file(fd, name)) {
        retry = true;
        break;
      }
      if (fstat(fd, &st) != 0) return fail(error_from_errno(errno), map);
      if (st.st_size != 0 && st.st_size != static_cast<off_t>(sizeof(SharedTable))) {
        return fail(ERROR_INVALID_DATA, map);
      }
      if (st.st_size != 0 && !map) {
        map = mmap(nullptr, sizeof(SharedTable), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) return fail(error_from_errno(errno), nullptr);
      }
      if (map && laid_out(static_cast<SharedTable*>(map))) {
        return std::shared_ptr<SharedNamespace>(new SharedNamespace(name, fd, static_cast<SharedTable*>(map)));
      }
      if (step == 1) break;
      // Not laid out yet (or its maker died half-way): lay it out under the exclusive lock.
      if (flock_retrying(fd, LOCK_EX) != 0) return fail(error_from_errno(errno), map);
      if (!same_file(fd, name)) {
        retry = true;
        break;
      }
      if (fstat(fd, &st) != 0) return fail(error_from_errno(errno), map);
      if (st.st_size == 0 && ftruncate(fd, sizeof(SharedTable)) != 0) return fail(error_from_errno(errno), map);
      if (!map) {
        map = mmap(nullptr, sizeof(SharedTable), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) return fail(error_from_errno(errno), nullptr);
      }
      auto* table = static_cast<SharedTable*>(map);
      if (!laid_out(table) && !lay_out(table, name)) return fail(ERROR_GEN_FAILURE, map);
      // Back to shared; the switch is not atomic, so the next step checks the name again.
      if (flock_retrying(fd, LOCK_SH) != 0) return fail(error_from_errno(errno), map);
    }
    if (map) munmap(map, sizeof(SharedTable));
    ::close(fd);
    if (!retry) {
      SetLastError(ERROR_GEN_FAILURE);
      return nullptr;
    }
  }
  SetLastError(ERROR_GEN_FAILURE);
  return nullptr;
}

SharedNamespace::SharedNamespace(std::string name, int fd, SharedTable* table)
    : name_(std::move(name)), fd_(fd), table_(table) {}

SharedNamespace::~SharedNamespace() {
  // Only the last process that has the table open gets the exclusive lock at once.
  // Whatever the table still holds then belongs to dead processes.
  if (flock(fd_, LOCK_EX | LOCK_NB) == 0) shm_unlink(name_.c_str());
  munmap(table_, sizeof(SharedTable));
  ::close(fd_);
}

namespace {

// The live object `name` of `kind` joined (existed), or a new one made with `initial` of
// `maximum` units. Null with the last error set. Caller holds the table lock; the new
// slot's own lock is free, as nobody else can reach it before the table lock goes.
Slot* create_or_join(SharedTable& table, std::u16string_view name, SharedNamespace::Kind kind, LONG initial,
                     LONG maximum, const ProcessIdentity& self, SharedNamespace::ObjectRef& out, bool& existed) {
  existed = false;
  if (Slot* slot = find_live(table, name, self)) {
    if (!join(table, *slot, kind, self, out)) return nullptr;
    existed = true;
    return slot;
  }
  int index = -1;
  Slot* slot = free_slot_of(table, self, index);
  if (!slot) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  SlotLock lock(*slot, self);
  free_slot(table, *slot);
  slot->name_length = static_cast<uint32_t>(name.size());
  std::memcpy(slot->name, name.data(), name.size() * sizeof(char16_t));
  set_count(*slot, initial);
  slot->maximum = maximum;
  slot->serial = table.next_serial++;
  ProcessRecord& record = slot->processes[0];
  record.start_time = self.start_time;
  record.pid = self.pid;
  record.references = 1;
  slot->kind = static_cast<uint32_t>(kind);
  out = {index, slot->serial};
  return slot;
}

// Makes the calling thread the mutex's owner; the unit is free. False with
// ERROR_NOT_ENOUGH_MEMORY when the slot has no room for this process's record.
bool take_mutex(Slot& slot, const ProcessIdentity& self, int32_t tid, bool& abandoned) {
  ProcessRecord* record = find_or_add_record(slot, self);
  if (!record) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  // Holder first, as with semaphore units: a kill in between leaves the unit free.
  record->units = 1;
  slot.owner_tid = tid;
  slot.owner_start_time = self.start_time;
  slot.owner_pid = self.pid;
  slot.levels = 1;
  abandoned = slot.abandoned != 0;
  slot.abandoned = 0;
  set_count(slot, 0);
  return true;
}

// Tells watchers and sleepers that the slot's state changed; answers the futex word to
// wake when someone sleeps on it. Caller holds the slot lock.
uint32_t* announce(Slot& slot) {
  std::atomic_ref<uint32_t>(slot.wake).fetch_add(1, std::memory_order_relaxed);
  return slot.waiting == 0 ? nullptr : &slot.wake;
}

// Frees the mutex's unit (its owner has given up every level or ended); answers the
// futex word to wake when someone sleeps on it.
uint32_t* free_mutex(Slot& slot, const ProcessIdentity& self, bool abandoned) {
  clear_owner(slot);
  if (abandoned) slot.abandoned = 1;
  set_count(slot, 1);
  if (ProcessRecord* record = find_record(slot, self)) {
    record->units = 0;
    drop_record_if_idle(slot, *record);
  }
  return announce(slot);
}

// Waits until `take` (called with the slot lock held and a live slot) answers a result:
// a waiter that finds nothing to take looks for dead holders, watches the slot for a
// moment, then sleeps on the slot's futex word in slices. Only the slot's own lock is
// taken, never the table's.
template <class Take>
DWORD wait_to_take(SharedTable& table, const ProcessIdentity& self, const SharedNamespace::ObjectRef& ref,
                   DWORD milliseconds, Take take) {
  const WaitDeadline deadline(milliseconds);
  if (ref.slot < 0 || ref.slot >= SharedNamespace::kSlots) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  SlotLock lock(table.slots[ref.slot], self);
  if (!lock.held()) return WAIT_FAILED;
  bool spun = false;
  for (;;) {
    Slot* slot = slot_of(table, ref);
    if (!slot) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    if (std::optional<DWORD> result = take(*slot)) return *result;
    int64_t now = monotonic_ns();
    if (now - slot->last_holder_check_ns >= kHolderCheckIntervalNs) {
      slot->last_holder_check_ns = now;
      if (reclaim_dead(*slot, self, true)) continue;
    }
    if (milliseconds == 0 || deadline.expired()) return WAIT_TIMEOUT;

    if (!spun && spinning_pays()) {
      spun = true;
      uint32_t* word = &slot->wake;
      const uint32_t seen = std::atomic_ref<uint32_t>(*word).load(std::memory_order_relaxed);
      lock.unlock();
      const int64_t until = monotonic_ns() + kSpinBeforeSleepNs;
      while (std::atomic_ref<uint32_t>(*word).load(std::memory_order_relaxed) == seen && monotonic_ns() < until) {
        __builtin_ia32_pause();
      }
      if (!lock.lock()) return WAIT_FAILED;
      continue;
    }

    ProcessRecord* record = find_or_add_record(*slot, self);
    if (record) ++record->waiting;
    ++slot->waiting;
    const uint32_t seen = std::atomic_ref<uint32_t>(slot->wake).load(std::memory_order_relaxed);
    uint32_t* word = &slot->wake;
    lock.unlock();
    futex_wait_shared(word, seen, deadline.remaining(kWaitSlice));
    if (!lock.lock()) return WAIT_FAILED;
    // Our reference keeps the slot; a repair meanwhile recounted `waiting` from records.
    if (slot_of(table, ref) == slot) {
      if (slot->waiting > 0) --slot->waiting;
      if (ProcessRecord* mine = find_record(*slot, self)) {
        if (mine->waiting > 0) --mine->waiting;
        drop_record_if_idle(*slot, *mine);
      }
    }
  }
}

// Runs `change` on the live slot of `ref` under its own lock, then wakes every sleeper
// when it asks to (answers true). False with the last error set.
template <class Change>
bool change_slot(SharedTable& table, const ProcessIdentity& self, const SharedNamespace::ObjectRef& ref,
                 Change change) {
  if (ref.slot < 0 || ref.slot >= SharedNamespace::kSlots) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  uint32_t* word = nullptr;
  int wake_count = INT_MAX;
  {
    SlotLock lock(table.slots[ref.slot], self);
    if (!lock.held()) return false;
    Slot* slot = slot_of(table, ref);
    if (!slot) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    if (!change(*slot, word, wake_count)) return false;
  }
  if (word) futex_wake_shared(word, wake_count);
  return true;
}

}  // namespace

uint64_t SharedNamespace::table_locks_taken() { return vqwin::table_locks_taken.load(std::memory_order_relaxed); }

bool SharedNamespace::create_semaphore(std::u16string_view name, LONG initial, LONG maximum, ObjectRef& out,
                                       bool& existed) {
  const ProcessIdentity self = self_identity();
  TableLock lock(*table_, self);
  if (!lock.held()) return false;
  return create_or_join(*table_, name, Kind::semaphore, initial, maximum, self, out, existed) != nullptr;
}

bool SharedNamespace::create_mutex(std::u16string_view name, bool initial_owner, ObjectRef& out, bool& existed) {
  const ProcessIdentity self = self_identity();
  TableLock lock(*table_, self);
  if (!lock.held()) return false;
  Slot* slot = create_or_join(*table_, name, Kind::mutex, 1, 1, self, out, existed);
  if (!slot) return false;
  bool abandoned = false;
  bool taken = existed || !initial_owner;
  if (!taken) {
    SlotLock slot_lock(*slot, self);
    taken = take_mutex(*slot, self, current_tid(), abandoned);
  }
  if (!taken) {
    DWORD error = GetLastError();
    lock.unlock();
    close(out);
    SetLastError(error);
    return false;
  }
  return true;
}

bool SharedNamespace::create_event(std::u16string_view name, bool manual_reset, bool initial_state, ObjectRef& out,
                                   bool& existed) {
  const ProcessIdentity self = self_identity();
  TableLock lock(*table_, self);
  if (!lock.held()) return false;
  Slot* slot = create_or_join(*table_, name, Kind::event, initial_state ? 1 : 0, 1, self, out, existed);
  if (!slot) return false;
  if (!existed) slot->manual_reset = manual_reset ? 1 : 0;  // nobody else reaches it yet
  return true;
}

int SharedNamespace::create_mapping(std::u16string_view name, uint64_t size, ObjectRef& out, bool& existed,
                                    uint64_t& actual_size) {
  const ProcessIdentity self = self_identity();
  TableLock lock(*table_, self);
  if (!lock.held()) return -1;
  Slot* slot = create_or_join(*table_, name, Kind::mapping, 0, 1, self, out, existed);
  if (!slot) return -1;
  if (existed) {
    actual_size = slot->mapping_size;
    int fd = shm_open(segment_name(*table_, out.slot, out.serial).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd >= 0) return fd;
    DWORD error = error_from_errno(errno);
    lock.unlock();
    close(out);
    SetLastError(error);
    return -1;
  }
  const std::string segment = segment_name(*table_, out.slot, out.serial);
  int fd = shm_open(segment.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    // Left by a process that died between making it and recording it: not ours to keep.
    shm_unlink(segment.c_str());
    fd = shm_open(segment.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (fd >= 0 && (fchmod(fd, 0600) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0)) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    DWORD error = error_from_errno(errno);
    SlotLock slot_lock(*slot, self);
    free_slot(*table_, *slot);  // no segment was recorded: unlinking an absent name is harmless
    SetLastError(error);
    return -1;
  }
  slot->mapping_size = size;
  actual_size = size;
  return fd;
}

int SharedNamespace::open_mapping(std::u16string_view name, ObjectRef& out, uint64_t& size) {
  const ProcessIdentity self = self_identity();
  TableLock lock(*table_, self);
  if (!lock.held()) return -1;
  Slot* slot = find_live(*table_, name, self);
  if (!slot) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return -1;
  }
  if (!join(*table_, *slot, Kind::mapping, self, out)) return -1;
  size = slot->mapping_size;
  int fd = shm_open(segment_name(*table_, out.slot, out.serial).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd >= 0) return fd;
  DWORD error = error_from_errno(errno);
  lock.unlock();
  close(out);
  SetLastError(error);
  return -1;
}

bool SharedNamespace::open(std::u16string_view name, Kind kind, ObjectRef& out) {
  const ProcessIdentity self = self_identity();
  TableLock lock(*table_, self);
  if (!lock.held()) return false;
  Slot* slot = find_live(*table_, name, self);
  if (!slot) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  return join(*table_, *slot, kind, self, out);
}

void SharedNamespace::close(const ObjectRef& ref) {
  const ProcessIdentity self = self_identity();
  TableLock lock(*table_, self);
  if (!lock.held()) return;
  Slot* slot = slot_of(*table_, ref);
  if (!slot) return;
  SlotLock slot_lock(*slot, self);
  if (ProcessRecord* record = find_record(*slot, self)) {
    if (record->references > 0) --record->references;
    drop_record_if_idle(*slot, *record);
  }
  reclaim_dead(*slot, self, false);
  if (total_references(*slot) == 0) free_slot(*table_, *slot);
}

bool SharedNamespace::mark_hand_off(const ObjectRef& ref) {
  return change_slot(*table_, self_identity(), ref, [](Slot& slot, uint32_t*&, int&) {
    slot.hand_off = 1;
    return true;
  });
}

DWORD SharedNamespace::wait_semaphore(const ObjectRef& ref, DWORD milliseconds) {
  const ProcessIdentity self = self_identity();
  return wait_to_take(*table_, self, ref, milliseconds, [&](Slot& slot) -> std::optional<DWORD> {
    if (slot.count <= 0) return std::nullopt;
    // Holder first: a kill between the two writes leaves a unit too many, not too few.
    // A process that only takes (a consumer) holds at most the maximum.
    if (ProcessRecord* record = find_or_add_record(slot, self)) {
      if (record->units < slot.maximum) ++record->units;
    }
    set_count(slot, slot.count - 1);
    return WAIT_OBJECT_0;
  });
}

DWORD SharedNamespace::wait_mutex(const ObjectRef& ref, DWORD milliseconds) {
  const ProcessIdentity self = self_identity();
  const int32_t tid = current_tid();
  return wait_to_take(*table_, self, ref, milliseconds, [&](Slot& slot) -> std::optional<DWORD> {
    if (owned_by(slot, self, tid)) {
      ++slot.levels;
      return WAIT_OBJECT_0;
    }
    if (slot.count <= 0) return std::nullopt;
    bool abandoned = false;
    if (!take_mutex(slot, self, tid, abandoned)) return WAIT_FAILED;
    return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
  });
}

bool SharedNamespace::release_mutex(const ObjectRef& ref) {
  const ProcessIdentity self = self_identity();
  return change_slot(*table_, self, ref, [&](Slot& slot, uint32_t*& word, int& wake_count) {
    if (!owned_by(slot, self, current_tid()) || slot.levels == 0) {
      SetLastError(ERROR_NOT_OWNER);
      return false;
    }
    if (--slot.levels == 0) word = free_mutex(slot, self, false);
    wake_count = 1;
    return true;
  });
}

void SharedNamespace::abandon_mutex(const ObjectRef& ref) {
  const ProcessIdentity self = self_identity();
  change_slot(*table_, self, ref, [&](Slot& slot, uint32_t*& word, int& wake_count) {
    if (!owned_by(slot, self, current_tid())) return false;
    word = free_mutex(slot, self, true);
    wake_count = 1;
    return true;
  });
}

bool SharedNamespace::release_semaphore(const ObjectRef& ref, LONG count, LONG* previous) {
  const ProcessIdentity self = self_identity();
  return change_slot(*table_, self, ref, [&](Slot& slot, uint32_t*& word, int& wake_count) {
    if (slot.count > slot.maximum - count) {
      SetLastError(ERROR_TOO_MANY_POSTS);
      return false;
    }
    if (previous) *previous = slot.count;
    set_count(slot, slot.count + count);
    if (ProcessRecord* record = find_record(slot, self)) {
      record->units -= std::min(record->units, count);
      drop_record_if_idle(slot, *record);
    }
    word = announce(slot);
    wake_count = count;
    return true;
  });
}

DWORD SharedNamespace::wait_event(const ObjectRef& ref, DWORD milliseconds) {
  const ProcessIdentity self = self_identity();
  // The arrival is drawn on the first look, and the wait counts as one of the event's
  // waiters (which a pulse releases) until it ends.
  bool arrived = false;
  uint64_t ticket = 0;
  uint64_t pulses_seen = 0;
  Slot* counted = nullptr;
  DWORD result = wait_to_take(*table_, self, ref, milliseconds, [&](Slot& slot) -> std::optional<DWORD> {
    if (!arrived) {
      arrived = true;
      ticket = slot.next_ticket++;
      pulses_seen = slot.pulses;
      ++slot.arrived;
      counted = &slot;
    }
    std::optional<DWORD> passed;
    if (slot.count > 0) {
      if (!slot.manual_reset) set_count(slot, 0);
      passed = WAIT_OBJECT_0;
    } else if (slot.manual_reset ? slot.pulses != pulses_seen : slot.pulse_pending && ticket < slot.pulse_limit) {
      slot.pulse_pending = 0;
      passed = WAIT_OBJECT_0;
    }
    if (passed) {
      if (slot.arrived > 0) --slot.arrived;
      counted = nullptr;
    }
    return passed;
  });
  if (counted) {
    // Timed out (or failed): no longer among the waiters.
    SlotLock lock(*counted, self);
    if (slot_of(*table_, ref) == counted && counted->arrived > 0) --counted->arrived;
  }
  return result;
}

bool SharedNamespace::set_event(const ObjectRef& ref) {
  return change_slot(*table_, self_identity(), ref, [](Slot& slot, uint32_t*& word, int&) {
    set_count(slot, 1);
    word = announce(slot);
    return true;
  });
}

bool SharedNamespace::reset_event(const ObjectRef& ref) {
  return change_slot(*table_, self_identity(), ref, [](Slot& slot, uint32_t*&, int&) {
    set_count(slot, 0);
    return true;
  });
}

bool SharedNamespace::pulse_event(const ObjectRef& ref) {
  return change_slot(*table_, self_identity(), ref, [](Slot& slot, uint32_t*& word, int&) {
    set_count(slot, 0);
    if (slot.arrived == 0) return true;  // lost, as on Windows
    if (slot.manual_reset) {
      ++slot.pulses;
    } else {
      slot.pulse_pending = 1;
      slot.pulse_limit = slot.next_ticket;
    }
    word = announce(slot);
    return true;
  });
}

int SharedNamespace::event_waiters(const ObjectRef& ref) {
  int waiters = 0;
  change_slot(*table_, self_identity(), ref, [&](Slot& slot, uint32_t*&, int&) {
    waiters = static_cast<int>(slot.arrived);
    return true;
  });
  return waiters;
}

}  // namespace vqwin
