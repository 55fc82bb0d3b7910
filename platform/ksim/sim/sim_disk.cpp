/*
 * Simulates a disk of 512-byte sectors behind a device object. Dispatch records a request, picks
 * its gate and completion mode, and has Serve finish it on the caller's thread or on a new one;
 * Serve calls Work, which sends reads and writes to Transfer. Content lives in anonymous memory or
 * a backing file, and with the write cache on, unflushed sectors wait in volatile_ above that
 * store. One lock guards the records, gates, faults and both layers of content. Freeze kills the
 * disk and takes its image, which Create can restore into a later machine's disk.
 */
#include "platform/ksim/sim/sim_disk.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/kernel.h"

namespace ksim {

namespace {

constexpr uint64_t kSector = 512;
constexpr uint64_t kPage = 4096;

struct DiskExtension {
  SimDisk* disk;
};

// A SplitMix64 step: it advances the state and answers a mixed copy of it. Equal starting states
// give equal sequences, which makes mixed completion and the choice of surviving sectors
// repeatable.
uint64_t NextRandom(uint64_t& state) {
  state += 0x9E3779B97F4A7C15ull;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Offsets count only for reads and writes; other operations match on their kind alone. A range
// length of 0 reaches to the disk's end, and an empty transfer counts as one byte. For a range at
// 4096 of 4096 bytes, a transfer at 3584 of 512 bytes ends at 4096 and misses, while one of 1024
// bytes ends at 4608 and matches.
bool Overlaps(const DiskRange& range, DiskOp op, int64_t offset, int64_t length) {
  if (range.op != op) return false;
  if (op != DiskOp::kRead && op != DiskOp::kWrite) return true;
  const bool to_end = range.length == 0;
  return offset + std::max<int64_t>(length, 1) > range.offset && (to_end || offset < range.offset + range.length);
}

DiskOp OpOf(UCHAR major) {
  switch (major) {
    case IRP_MJ_READ: return DiskOp::kRead;
    case IRP_MJ_WRITE: return DiskOp::kWrite;
    case IRP_MJ_FLUSH_BUFFERS: return DiskOp::kFlush;
    case IRP_MJ_POWER: return DiskOp::kPower;
    default: return DiskOp::kControl;
  }
}

// Requests outside this list, such as create, close and Plug and Play, get no record, gate or
// asynchronous completion: Dispatch serves them at once.
bool Recorded(UCHAR major) {
  return major == IRP_MJ_READ || major == IRP_MJ_WRITE || major == IRP_MJ_FLUSH_BUFFERS ||
         major == IRP_MJ_DEVICE_CONTROL || major == IRP_MJ_INTERNAL_DEVICE_CONTROL || major == IRP_MJ_POWER;
}

NTSTATUS DiskDispatch(PDEVICE_OBJECT device, PIRP irp) {
  return static_cast<DiskExtension*>(device->DeviceExtension)->disk->Dispatch(irp);
}

NTSTATUS DiskDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  for (PDRIVER_DISPATCH& entry : driver->MajorFunction) entry = DiskDispatch;
  return STATUS_SUCCESS;
}

// The disks' driver, loaded once per machine; it never unloads (the machine frees it).
PDRIVER_OBJECT DiskDriver(KernelContext& kernel) {
  // The lock covers both the search and the load, so two threads creating disks together cannot
  // both load the driver.
  static std::mutex loading;
  std::lock_guard guard(loading);
  if (PDRIVER_OBJECT driver = kernel.loader.Find(u"SimDisk")) return driver;
  DriverImage image;
  image.name = u"SimDisk";
  image.entry = DiskDriverEntry;
  PDRIVER_OBJECT driver = nullptr;
  if (!NT_SUCCESS(kernel.loader.Load(image, &driver))) throw std::runtime_error("ksim: the disk driver did not load");
  return driver;
}

// An MDL comes first because the device asks for direct I/O. The answer may be null, so callers
// check it before touching data.
void* BufferOf(PIRP irp) {
  if (irp->MdlAddress) return MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority);
  if (irp->Flags & IRP_BUFFERED_IO) return irp->AssociatedIrp.SystemBuffer;
  return irp->UserBuffer;
}

}  // namespace

// Dispatch sets arrived when a request takes the gate; the test sets released, and the request
// then goes to Serve with status. Both are notification events and stay set, so a release that
// comes before the request lets it straight through.
struct DiskGate::State {
  KEVENT arrived;
  KEVENT released;
  std::atomic<NTSTATUS> status{STATUS_SUCCESS};
};

DiskGate::DiskGate() : state_(std::make_unique<State>()) {
  KeInitializeEvent(&state_->arrived, NotificationEvent, FALSE);
  KeInitializeEvent(&state_->released, NotificationEvent, FALSE);
}

DiskGate::~DiskGate() = default;

void DiskGate::WaitArrived() { KeWaitForSingleObject(&state_->arrived, Executive, KernelMode, FALSE, nullptr); }

bool DiskGate::Arrived() { return KeReadStateEvent(&state_->arrived) != 0; }

void DiskGate::Release() { KeSetEvent(&state_->released, IO_NO_INCREMENT, FALSE); }

void DiskGate::Fail(NTSTATUS status) {
  // Stored before the event is set: the waiting request reads the status as soon as it wakes, and
  // would otherwise see success.
  state_->status.store(status);
  KeSetEvent(&state_->released, IO_NO_INCREMENT, FALSE);
}

struct SimDisk::Fault_ {
  DiskRange range;
  FaultMode mode;
  int remaining;  // kNth: matches before the failing one
  NTSTATUS status;
};

SimDisk::SimDisk(const SimDiskOptions& options, ULONG number)
    : options_(options), number_(number), mix_state_(options.seed) {
  if (options_.bytes == 0 || options_.bytes % kSector) throw std::invalid_argument("ksim: a disk of whole sectors");
  // Rounded up, so a last chunk that the disk fills only in part has its own flag.
  touched_.assign((options_.bytes + DiskImage::kChunk - 1) / DiskImage::kChunk, false);
  if (!options_.backing_file.empty()) {
    fd_ = ::open(options_.backing_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(options_.bytes)) != 0) {
      // Saved first because close may change errno. The descriptor is closed here because the
      // destructor does not run for an object whose constructor throws.
      const int error = errno;
      if (fd_ >= 0) ::close(fd_);
      throw std::system_error(error, std::generic_category(), "ksim: the disk's backing file");
    }
  } else {
    // Untouched pages read as zeros and take no memory, so a large disk costs about what is
    // written to it.
    void* memory = ::mmap(nullptr, options_.bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                          -1, 0);
    if (memory == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "ksim: the disk's memory");
    memory_ = static_cast<uint8_t*>(memory);
  }
}

SimDisk::~SimDisk() {
  if (memory_) ::munmap(memory_, options_.bytes);
  if (fd_ >= 0) ::close(fd_);
}

// Needs a running machine, whose kernel adopts and numbers the disk. Disk 0 becomes
// \Device\SimDisk0, a name of 16 characters and so 32 bytes.
SimDisk& SimDisk::Create(const SimDiskOptions& options) {
  KernelContext& kernel = Kernel();
  PDRIVER_OBJECT driver = DiskDriver(kernel);
  SimDisk& disk = kernel.sim.Adopt([&](ULONG number) { return std::unique_ptr<SimDisk>(new SimDisk(options, number)); });
  std::u16string name = u"\\Device\\SimDisk";
  for (char c : std::to_string(disk.number_)) name += static_cast<char16_t>(c);
  UNICODE_STRING device_name{static_cast<USHORT>(name.size() * 2), static_cast<USHORT>(name.size() * 2), name.data()};
  const ULONG characteristics = options.characteristics & (FILE_REMOVABLE_MEDIA | FILE_READ_ONLY_DEVICE |
                                                           FILE_FLOPPY_DISKETTE);
  PDEVICE_OBJECT device;
  const NTSTATUS status =
      IoCreateDevice(driver, sizeof(DiskExtension), &device_name, FILE_DEVICE_DISK, characteristics, FALSE, &device);
  if (!NT_SUCCESS(status)) throw std::runtime_error("ksim: the disk's device was not made");
  // Set before the device finishes initializing, because DiskDispatch follows this pointer for
  // each request.
  static_cast<DiskExtension*>(device->DeviceExtension)->disk = &disk;
  device->Flags |= DO_DIRECT_IO;
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  disk.pdo_ = device;
  // The image is matched by disk number, so disks must be created in the same order as before the
  // cut to get their own content back.
  if (const DiskImage* image = kernel.sim.RestoredDisk(disk.number_)) disk.Restore(*image);
  return disk;
}

// A gate stops one request: the first match takes it off the list. Sharing the pointer keeps the
// gate alive until both the test and the held request are done with it.
std::shared_ptr<DiskGate> SimDisk::Hold(const DiskRange& range) {
  auto gate = std::make_shared<DiskGate>();
  std::lock_guard guard(lock_);
  gates_.emplace_back(range, gate);
  return gate;
}

void SimDisk::Fault(const DiskRange& range, FaultMode mode, int nth, NTSTATUS status) {
  std::lock_guard guard(lock_);
  // With nth 3, remaining starts at 2: two matches pass and the third fails. Values below 1 act as
  // 1.
  faults_.push_back(std::make_unique<Fault_>(Fault_{range, mode, std::max(nth, 1) - 1, status}));
}

void SimDisk::ClearFaults() {
  std::lock_guard guard(lock_);
  faults_.clear();
}

std::vector<DiskRecord> SimDisk::Records() const {
  std::lock_guard guard(lock_);
  return records_;
}

std::map<uint64_t, DiskPageCount> SimDisk::PageCounts() const {
  std::lock_guard guard(lock_);
  return {pages_.begin(), pages_.end()};
}

void SimDisk::Mark(std::string text) {
  DiskRecord record;
  record.op = DiskOp::kMark;
  record.time = Duration(Kernel().clock.Now());
  record.mark = std::move(text);
  std::lock_guard guard(lock_);
  records_.push_back(std::move(record));
}

// Forgets what was recorded, while gates and faults stay armed.
void SimDisk::Clear() {
  std::lock_guard guard(lock_);
  records_.clear();
  pages_.clear();
}

// The caller holds the lock. Faults are tried in the order they were added and the first one due
// wins; a kNth fault that is not due yet counts the request and lets the search go on.
std::optional<NTSTATUS> SimDisk::TakeFaultLocked(DiskOp op, int64_t offset, int64_t length) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    Fault_& fault = **it;
    if (!Overlaps(fault.range, op, offset, length)) continue;
    // Copied first, because erasing the entry destroys the fault it refers to.
    const NTSTATUS status = fault.status;
    switch (fault.mode) {
      case FaultMode::kAlways: return status;
      case FaultMode::kOnce: faults_.erase(it); return status;
      case FaultMode::kNth:
        if (fault.remaining-- > 0) continue;
        faults_.erase(it);
        return status;
    }
  }
  return std::nullopt;
}

std::shared_ptr<DiskGate> SimDisk::TakeGateLocked(DiskOp op, int64_t offset, int64_t length) {
  for (auto it = gates_.begin(); it != gates_.end(); ++it) {
    if (!Overlaps(it->first, op, offset, length)) continue;
    std::shared_ptr<DiskGate> gate = std::move(it->second);
    gates_.erase(it);
    return gate;
  }
  return nullptr;
}

bool SimDisk::ChooseAsynchronousLocked() {
  switch (options_.completion) {
    case DiskCompletion::kSynchronous: return false;
    case DiskCompletion::kAsynchronous: return true;
    // Drawn under the lock in order of arrival, so the same seed and the same order of requests
    // give the same choices.
    case DiskCompletion::kMixed: return NextRandom(mix_state_) & 1;
  }
  return false;
}

void SimDisk::StoreRead(uint64_t offset, uint8_t* out, size_t length) const {
  if (memory_) {
    std::memcpy(out, memory_ + offset, length);
    return;
  }
  size_t done = 0;
  while (done < length) {
    // pread may deliver less than asked, so the loop goes on from where it stopped.
    const ssize_t got = ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      std::memset(out + done, 0, length - done);  // a sparse file's end reads as zeros
      return;
    }
    done += static_cast<size_t>(got);
  }
}

void SimDisk::StoreWrite(uint64_t offset, const uint8_t* data, size_t length, bool durable_sync) {
  // Marks the chunks written to, since Freeze copies marked chunks and leaves out the rest.
  for (uint64_t chunk = offset / DiskImage::kChunk; chunk * DiskImage::kChunk < offset + length; ++chunk) {
    touched_[chunk] = true;
  }
  if (memory_) {
    std::memcpy(memory_ + offset, data, length);
    return;
  }
  size_t done = 0;
  while (done < length) {
    iovec vector{const_cast<uint8_t*>(data + done), length - done};
    // RWF_DSYNC makes this one write durable before the call returns, without a separate sync of
    // the file.
    const ssize_t put = ::pwritev2(fd_, &vector, 1, static_cast<off_t>(offset + done), durable_sync ? RWF_DSYNC : 0);
    // Tested before the error check below, or an interrupted call would throw instead of being
    // tried again.
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw std::system_error(errno, std::generic_category(), "ksim: writing the disk's backing file");
    done += static_cast<size_t>(put);
  }
}

// The caller holds the lock. The sectors go out unsynced and a single fdatasync follows, which
// costs less than a sync for each sector.
void SimDisk::FlushVolatile() {
  for (const auto& [sector, bytes] : volatile_) StoreWrite(sector * kSector, bytes.data(), kSector, false);
  volatile_.clear();
  if (fd_ >= 0) ::fdatasync(fd_);
}

std::vector<uint8_t> SimDisk::Peek(int64_t offset, size_t length) const {
  std::vector<uint8_t> bytes(length);
  std::lock_guard guard(lock_);
  StoreRead(static_cast<uint64_t>(offset), bytes.data(), length);
  for (uint64_t sector = offset / kSector; sector * kSector < offset + length; ++sector) {
    auto it = volatile_.find(sector);
    if (it == volatile_.end()) continue;
    // The range need not begin or end on a sector. For offset 500 and length 100, sector 0 gives
    // 12 bytes from its byte 500, and sector 1 gives 88 bytes from its start.
    const int64_t from = std::max<int64_t>(offset, static_cast<int64_t>(sector * kSector));
    const int64_t to = std::min<int64_t>(offset + static_cast<int64_t>(length), static_cast<int64_t>((sector + 1) * kSector));
    std::memcpy(bytes.data() + (from - offset), it->second.data() + (from - sector * kSector), to - from);
  }
  return bytes;
}

// Changes the store beneath the write cache, with no record, gate or fault involved.
void SimDisk::Poke(int64_t offset, const std::vector<uint8_t>& bytes) {
  std::lock_guard guard(lock_);
  StoreWrite(static_cast<uint64_t>(offset), bytes.data(), bytes.size(), false);
}

DiskImage SimDisk::Freeze(uint64_t seed) {
  std::lock_guard guard(lock_);
  // Set under the lock that transfers and flushes also hold while they move data, so nothing
  // changes the content once the image is being taken.
  dead_ = true;
  DiskImage image;
  image.bytes = options_.bytes;
  for (uint64_t chunk = 0; chunk < touched_.size(); ++chunk) {
    if (!touched_[chunk]) continue;
    std::vector<uint8_t>& bytes = image.chunks[chunk];
    bytes.assign(DiskImage::kChunk, 0);
    const uint64_t offset = chunk * DiskImage::kChunk;
    // The last chunk may reach past the disk's end; that part keeps its zeros.
    StoreRead(offset, bytes.data(), std::min<uint64_t>(DiskImage::kChunk, options_.bytes - offset));
  }
  // Which unflushed sectors reached the platter: the seed's choice, sector by sector.
  uint64_t state = seed ^ (uint64_t{number_} << 32);
  // The sectors come in ascending order with one draw each, so the outcome does not depend on the
  // order in which they were written.
  for (const auto& [sector, bytes] : volatile_) {
    if (!(NextRandom(state) & 1)) continue;
    const uint64_t chunk = sector * kSector / DiskImage::kChunk;
    std::vector<uint8_t>& target = image.chunks[chunk];
    // A cached write does not mark its chunk, so the chunk may be missing from the image and
    // starts here as zeros.
    if (target.empty()) target.assign(DiskImage::kChunk, 0);
    std::memcpy(target.data() + (sector * kSector - chunk * DiskImage::kChunk), bytes.data(), kSector);
  }
  return image;
}

void SimDisk::Restore(const DiskImage& image) {
  std::lock_guard guard(lock_);
  for (const auto& [chunk, bytes] : image.chunks) {
    const uint64_t offset = chunk * DiskImage::kChunk;
    // A disk smaller than the image drops the chunks past its end, and the next line cuts the one
    // that straddles it. StoreWrite marks what it restores, so a second cut carries this content
    // on.
    if (offset >= options_.bytes) continue;
    StoreWrite(offset, bytes.data(), std::min<uint64_t>(bytes.size(), options_.bytes - offset), false);
  }
}

NTSTATUS SimDisk::Dispatch(PIRP irp) {
  KernelContext& kernel = Kernel();
  kernel.sim.CheckClock();
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  const UCHAR major = location->MajorFunction;
  const DiskOp op = OpOf(major);
  const bool transfer = major == IRP_MJ_READ || major == IRP_MJ_WRITE;
  // Writes are read through Parameters.Read as well, which works because both kinds keep length
  // and offset at the same places.
  const int64_t offset = transfer ? location->Parameters.Read.ByteOffset.QuadPart : 0;
  const ULONG length = transfer ? location->Parameters.Read.Length : 0;
  if (!Recorded(major)) return Serve(irp, STATUS_SUCCESS);
  // What the recorder keeps, read before the lock: a write's first bytes and the sender.
  std::array<uint8_t, 16> first{};
  // A write shorter than 16 bytes, or one whose buffer cannot be reached, leaves the remaining
  // bytes zero.
  if (major == IRP_MJ_WRITE && length) {
    if (const void* data = BufferOf(irp)) std::memcpy(first.data(), data, std::min<size_t>(length, first.size()));
  }
  const auto sender = reinterpret_cast<uintptr_t>(CurrentThread());
  const Duration now(kernel.clock.Now());
  std::shared_ptr<DiskGate> gate;
  bool asynchronous;
  {
    std::lock_guard guard(lock_);
    DiskRecord& record = records_.emplace_back();
    record.op = op;
    record.offset = offset;
    record.length = length;
    record.first = first;
    record.flags = location->Flags;
    record.thread = sender;
    record.time = now;
    if (transfer && length && offset >= 0) {
      // A request counts once on each page it touches: 1024 bytes at 3584 count on pages 0 and 1.
      for (uint64_t page = offset / kPage; page * kPage < static_cast<uint64_t>(offset) + length; ++page) {
        DiskPageCount& count = pages_[page];
        (major == IRP_MJ_READ ? count.reads : count.writes)++;
      }
    }
    if (!gates_.empty()) gate = TakeGateLocked(op, offset, length);
    asynchronous = ChooseAsynchronousLocked();
  }
  // Signalled after the record is in place, so a test woken by WaitArrived finds the held request
  // among the records.
  if (gate) KeSetEvent(&gate->state_->arrived, IO_NO_INCREMENT, FALSE);
  if (!asynchronous) {
    if (gate) KeWaitForSingleObject(&gate->state_->released, Executive, KernelMode, FALSE, nullptr);
    return Serve(irp, gate ? gate->state_->status.load() : STATUS_SUCCESS);
  }
  // The request must be marked before the thread starts, because the thread may complete it at any
  // moment. From then on this path leaves the IRP alone.
  IoMarkIrpPending(irp);
  KsimThread* thread = kernel.threads.Create("SimDisk completion", &kernel.system_process, true);
  thread->creator = 0;
  thread->pool_owner = 0;
  const Duration latency = options_.latency;
  // The gate is captured by value, which keeps it alive until the thread has read its status, even
  // if the test has let go of it.
  kernel.threads.StartSystemThread(thread, [this, irp, gate, latency] {
    if (gate) KeWaitForSingleObject(&gate->state_->released, Executive, KernelMode, FALSE, nullptr);
    if (latency.count() > 0) {
      LARGE_INTEGER delay;
      // A negative time is relative to now.
      delay.QuadPart = -latency.count();
      KeDelayExecutionThread(KernelMode, FALSE, &delay);
    }
    // Raised so that completion routines run at DISPATCH_LEVEL. The waits come earlier because a
    // thread must not block at that level.
    KIRQL old = KeRaiseIrqlToDpcLevel();
    Serve(irp, gate ? gate->state_->status.load() : STATUS_SUCCESS);
    KeLowerIrql(old);
  });
  return STATUS_PENDING;
}

NTSTATUS SimDisk::Serve(PIRP irp, NTSTATUS status) {
  // Read now because the IRP may be gone once IoCompleteRequest returns; the lines after it use
  // just this copy and the status.
  const UCHAR major = IoGetCurrentIrpStackLocation(irp)->MajorFunction;
  irp->IoStatus.Information = 0;
  // A gate that failed the request skips the work, so the content stays as it was and Information
  // is 0.
  if (NT_SUCCESS(status)) status = Work(irp);
  irp->IoStatus.Status = status;
  // Must come before the power request is completed.
  if (major == IRP_MJ_POWER) PoStartNextPowerIrp(irp);
  IoCompleteRequest(irp, IO_DISK_INCREMENT);
  // Reported after completion, so a write that triggers a power cut has already answered success.
  // Failed writes do not count.
  if (major == IRP_MJ_WRITE && NT_SUCCESS(status)) Kernel().sim.WriteCompleted();
  return status;
}

NTSTATUS SimDisk::Transfer(PIRP irp, PIO_STACK_LOCATION location) {
  const bool read = location->MajorFunction == IRP_MJ_READ;
  const ULONG length = location->Parameters.Read.Length;
  const int64_t offset = location->Parameters.Read.ByteOffset.QuadPart;
  // Malformed and out-of-range requests are turned away before the fault check, so they do not use
  // up a fault.
  if (offset < 0 || offset % kSector || length % kSector) return STATUS_INVALID_PARAMETER;
  // A transfer may end exactly at the disk's last byte. The sum cannot wrap, since the offset is
  // not negative and the length has 32 bits.
  if (static_cast<uint64_t>(offset) + length > options_.bytes) return STATUS_END_OF_FILE;
  auto* buffer = static_cast<uint8_t*>(length ? BufferOf(irp) : nullptr);
  // Held until the data has moved, so a read sees another write whole or not at all, and a power
  // cut falls before or after a transfer.
  std::lock_guard guard(lock_);
  if (dead_ || removed_) return STATUS_NO_SUCH_DEVICE;
  if (!faults_.empty()) {
    if (std::optional<NTSTATUS> fault = TakeFaultLocked(read ? DiskOp::kRead : DiskOp::kWrite, offset, length)) {
      return *fault;
    }
  }
  if (length && !buffer) return STATUS_INSUFFICIENT_RESOURCES;
  const uint64_t first = static_cast<uint64_t>(offset) / kSector;
  const uint64_t count = length / kSector;
  if (read) {
    StoreRead(static_cast<uint64_t>(offset), buffer, length);
    // Cached sectors are newer than the store and are laid over it. For 1024 bytes at 4096, first
    // is 8 and count 2, so a cached sector 9 lands at buffer + 512.
    for (auto it = volatile_.lower_bound(first); it != volatile_.end() && it->first < first + count; ++it) {
      std::memcpy(buffer + (it->first - first) * kSector, it->second.data(), kSector);
    }
  } else if (!options_.write_cache || (location->Flags & SL_WRITE_THROUGH)) {
    // Older cached copies must go, or later reads would show them and the next flush would write
    // them over the new data.
    volatile_.erase(volatile_.lower_bound(first), volatile_.lower_bound(first + count));
    StoreWrite(static_cast<uint64_t>(offset), buffer, length, fd_ >= 0);
  } else {
    for (uint64_t sector = 0; sector < count; ++sector) {
      // The index creates the sector's entry or replaces its content, so the cache keeps just the
      // latest version.
      std::memcpy(volatile_[first + sector].data(), buffer + sector * kSector, kSector);
    }
  }
  irp->IoStatus.Information = length;
  return STATUS_SUCCESS;
}

NTSTATUS SimDisk::Work(PIRP irp) {
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  const UCHAR major = location->MajorFunction;
  // A transfer checks the power where it moves the data.
  if (major == IRP_MJ_READ || major == IRP_MJ_WRITE) return Transfer(irp, location);
  {
    // The lock is let go before the switch because cases below take it again. A dead or removed
    // disk gives this answer to close and power requests too.
    std::lock_guard guard(lock_);
    if (dead_ || removed_) return STATUS_NO_SUCH_DEVICE;
  }
  switch (major) {
    case IRP_MJ_FLUSH_BUFFERS: {
      std::lock_guard guard(lock_);
      if (std::optional<NTSTATUS> fault = TakeFaultLocked(DiskOp::kFlush, 0, 0)) return *fault;
      // Checked again where the flush happens: one that ran after the cut would report
      // durable what the frozen disk does not hold.
      if (dead_ || removed_) return STATUS_NO_SUCH_DEVICE;
      FlushVolatile();
      return STATUS_SUCCESS;
    }
    case IRP_MJ_DEVICE_CONTROL:
    case IRP_MJ_INTERNAL_DEVICE_CONTROL: {
      {
        std::lock_guard guard(lock_);
        if (std::optional<NTSTATUS> fault = TakeFaultLocked(DiskOp::kControl, 0, 0)) return *fault;
      }
      if (location->Parameters.DeviceIoControl.IoControlCode != IOCTL_DISK_GET_PARTITION_INFO) {
        return STATUS_INVALID_DEVICE_REQUEST;
      }
      // The size of PARTITION_INFORMATION: start at 0, length at 8, hidden sectors at 16,
      // partition number at 20, then four single bytes and padding, which the memset clears.
      constexpr ULONG kAnswer = 32;
      if (location->Parameters.DeviceIoControl.OutputBufferLength < kAnswer) return STATUS_BUFFER_TOO_SMALL;
      auto* out = static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer);
      if (!out) return STATUS_INVALID_PARAMETER;
      const int64_t start = options_.partition_offset;
      const int64_t bytes = options_.partition_length.value_or(static_cast<int64_t>(options_.bytes));
      // Hidden sectors are those before the partition: a start of 1048576 gives 2048.
      const uint32_t hidden = static_cast<uint32_t>(start / kSector);
      const uint32_t number = 1;
      std::memset(out, 0, kAnswer);
      std::memcpy(out, &start, 8);
      std::memcpy(out + 8, &bytes, 8);
      std::memcpy(out + 16, &hidden, 4);
      std::memcpy(out + 20, &number, 4);
      out[24] = 0x07;  // partition type: installable file system
      out[25] = 0;     // not the boot partition
      out[26] = 1;     // recognised
      out[27] = 0;     // not rewritten
      irp->IoStatus.Information = kAnswer;
      return STATUS_SUCCESS;
    }
    case IRP_MJ_PNP:
      if (location->MinorFunction == IRP_MN_SURPRISE_REMOVAL) {
        std::lock_guard guard(lock_);
        // Nothing here clears the flag again, so the disk stays gone for the rest of the machine's
        // life.
        removed_ = true;
      }
      return STATUS_SUCCESS;
    case IRP_MJ_CREATE:
    case IRP_MJ_CLEANUP:
    case IRP_MJ_CLOSE:
    case IRP_MJ_POWER:
    case IRP_MJ_SHUTDOWN: return STATUS_SUCCESS;
    default: return STATUS_INVALID_DEVICE_REQUEST;
  }
}

BootDisk SimBootDisk(SimDiskOptions options, char16_t letter) {
  BootDisk disk;
  // Only a recipe is kept: Create needs a running machine, so the disk is made when make is
  // called, and each call makes a new one from the same options.
  disk.make = [options = std::move(options)] { return SimDisk::Create(options).pdo(); };
  disk.letter = letter;
  return disk;
}

}  // namespace ksim
