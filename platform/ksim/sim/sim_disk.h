// ksim::SimDisk: a simulated disk, the physical device object "\Device\SimDisk<n>".
//
// A FILE_DEVICE_DISK device with a VPB and DO_DIRECT_IO, owned by the machine (it
// lives as long as the machine). Reads and writes must be 512-aligned in offset and
// length (else STATUS_INVALID_PARAMETER) and inside the disk (else STATUS_END_OF_FILE).
// IOCTL_DISK_GET_PARTITION_INFO answers 32 bytes {i64 starting offset, i64 partition
// length, u32 hidden sectors, u32 partition number, 4 flag bytes} (a smaller output:
// STATUS_BUFFER_TOO_SMALL). Plug and Play and power requests succeed (the recorder keeps
// the power requests, in order with the transfers); after a surprise
// removal, or once the machine's power is cut, every request answers
// STATUS_NO_SUCH_DEVICE.
//
// With the write cache off a completed write is durable. With it on, completed writes
// stay volatile until IRP_MJ_FLUSH_BUFFERS completes, except those carrying
// SL_WRITE_THROUGH, durable at their completion; reads see the newest data either way.
// On a backing file, durable writes go down with RWF_DSYNC and a flush is an fdatasync.
//
// Requests complete in the caller's thread, or are marked pending and completed at
// DISPATCH_LEVEL after the modelled latency by a completion thread (a system thread
// standing in for a DPC), or a seeded mix. Tests hold requests at gates, plant faults
// and read what the recorder saw. Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ksim/irp.h"
#include "platform/ksim/status_values.h"
#include "platform/ksim/system/boot.h"
#include "platform/ksim/system/machine_profile.h"

namespace ksim {

enum class DiskOp : uint8_t { kRead, kWrite, kFlush, kControl, kMark, kPower };

enum class DiskCompletion : uint8_t {
  kSynchronous,   // in the caller's thread
  kAsynchronous,  // pending, completed by a completion thread after the latency
  kMixed,         // seeded: either, per request
};

struct SimDiskOptions {
  uint64_t bytes = 64ull << 20;  // whole sectors
  ULONG characteristics = 0;      // FILE_REMOVABLE_MEDIA, FILE_READ_ONLY_DEVICE, FILE_FLOPPY_DISKETTE
  std::string backing_file;       // a sparse file made to the disk's size; empty: memory
  bool write_cache = false;
  DiskCompletion completion = DiskCompletion::kSynchronous;
  Duration latency = std::chrono::microseconds(100);
  uint64_t seed = 1;  // of the mixed completion
  // The partition IOCTL_DISK_GET_PARTITION_INFO answers; its length defaults to the disk's.
  int64_t partition_offset = 0;
  std::optional<int64_t> partition_length;
};

// The requests a gate or fault applies to: `op`, overlapping [offset, offset + length)
// (length 0: to the end of the disk).
struct DiskRange {
  DiskOp op = DiskOp::kRead;
  int64_t offset = 0;
  int64_t length = 0;
};

struct DiskRecord {
  DiskOp op = DiskOp::kRead;
  int64_t offset = 0;
  ULONG length = 0;
  std::array<uint8_t, 16> first{};  // a write's first bytes
  UCHAR flags = 0;                  // the location's flags (SL_WRITE_THROUGH)
  uintptr_t thread = 0;             // the sender's kernel thread
  Duration time{};                  // virtual time of arrival
  std::string mark;                 // a marker's text (op kMark)
};

struct DiskPageCount {
  uint64_t reads = 0;
  uint64_t writes = 0;
};

// A request held at a gate stays pending until Release() (it then goes on) or
// Fail(status) (it completes with that status, its work undone). Each gate holds one
// request, the first that matches after it was set.
class KSIM_EXPORT DiskGate {
 public:
  DiskGate();
  ~DiskGate();
  DiskGate(const DiskGate&) = delete;
  DiskGate& operator=(const DiskGate&) = delete;

  // Waits (a kernel wait, so the virtual clock moves) until a request has arrived.
  void WaitArrived();
  bool Arrived();
  void Release();
  void Fail(NTSTATUS status);

 private:
  friend class SimDisk;
  struct State;
  std::unique_ptr<State> state_;
};

enum class FaultMode : uint8_t { kOnce, kAlways, kNth };

// The durable content of a disk: its chunks that were ever written.
struct DiskImage {
  static constexpr uint64_t kChunk = 64 * 1024;
  uint64_t bytes = 0;
  std::map<uint64_t, std::vector<uint8_t>> chunks;  // chunk index -> kChunk bytes
};

class KSIM_EXPORT SimDisk {
 public:
  // A new disk of the running machine, started by nobody yet (Machine::AddDisk or a boot
  // does that). Its number is the count of disks made before it on this machine. A
  // machine booted from a frozen one gets that disk's durable content back.
  static SimDisk& Create(const SimDiskOptions& options = {});
  ~SimDisk();
  SimDisk(const SimDisk&) = delete;
  SimDisk& operator=(const SimDisk&) = delete;

  PDEVICE_OBJECT pdo() const { return pdo_; }
  ULONG number() const { return number_; }
  const SimDiskOptions& options() const { return options_; }

  std::shared_ptr<DiskGate> Hold(const DiskRange& range);
  // `nth`: the n-th matching request fails (kNth); kOnce fails the next, kAlways each.
  void Fault(const DiskRange& range, FaultMode mode, int nth = 1, NTSTATUS status = STATUS_IO_DEVICE_ERROR);
  void ClearFaults();

  std::vector<DiskRecord> Records() const;
  std::map<uint64_t, DiskPageCount> PageCounts() const;  // by 4096-byte page
  void Mark(std::string text);
  void Clear();  // the records and counts

  // The bytes a read would see now, read past the device (tests).
  std::vector<uint8_t> Peek(int64_t offset, size_t length) const;
  // Writes sectors straight into the durable store (tests planting content).
  void Poke(int64_t offset, const std::vector<uint8_t>& bytes);

  // The power cut: the durable content, with each volatile sector kept or not as
  // `seed` decides; from now on every request answers STATUS_NO_SUCH_DEVICE.
  DiskImage Freeze(uint64_t seed);

  // The device's dispatch, for every major function.
  NTSTATUS Dispatch(PIRP irp);

 private:
  struct Request;
  struct Fault_;
  SimDisk(const SimDiskOptions& options, ULONG number);
  // Does the request's work unless `status` (a gate's) is a failure, and completes it.
  NTSTATUS Serve(PIRP irp, NTSTATUS status);
  NTSTATUS Work(PIRP irp);
  NTSTATUS Transfer(PIRP irp, PIO_STACK_LOCATION location);
  std::optional<NTSTATUS> TakeFaultLocked(DiskOp op, int64_t offset, int64_t length);
  std::shared_ptr<DiskGate> TakeGateLocked(DiskOp op, int64_t offset, int64_t length);
  bool ChooseAsynchronousLocked();
  void StoreRead(uint64_t offset, uint8_t* out, size_t length) const;
  void StoreWrite(uint64_t offset, const uint8_t* data, size_t length, bool durable_sync);
  void FlushVolatile();
  void Restore(const DiskImage& image);

  const SimDiskOptions options_;
  const ULONG number_;
  PDEVICE_OBJECT pdo_ = nullptr;
  int fd_ = -1;
  uint8_t* memory_ = nullptr;  // the memory store (anonymous, lazily zero)
  mutable std::mutex lock_;
  bool removed_ = false;                              // guarded by lock_
  bool dead_ = false;                                 // guarded by lock_: the power is cut
  std::map<uint64_t, std::array<uint8_t, 512>> volatile_;  // guarded by lock_: by sector
  std::vector<bool> touched_;                          // guarded by lock_: by chunk
  std::vector<std::pair<DiskRange, std::shared_ptr<DiskGate>>> gates_;  // guarded by lock_
  std::vector<std::unique_ptr<Fault_>> faults_;                         // guarded by lock_
  std::vector<DiskRecord> records_;                                     // guarded by lock_
  std::unordered_map<uint64_t, DiskPageCount> pages_;                   // guarded by lock_
  uint64_t mix_state_;                                                  // guarded by lock_
};

// A boot's disk: a SimDisk made with `options` at the boot, lettered `letter`.
KSIM_EXPORT BootDisk SimBootDisk(SimDiskOptions options, char16_t letter);

}  // namespace ksim
