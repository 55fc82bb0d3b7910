/*
 * Serves the kernel's pool from malloc, with a header in front of each block that holds its tag,
 * owner and size. Allocate first asks the fault plans, then fills the block and, in a tracked
 * pool, links it into the live list; Free checks the header and unlinks it. LeakReport and the
 * destructor walk that list, so an untracked pool reports no leaks. lock_ guards the list, the
 * plans and the owner names.
 */
#include "platform/ksim/core/pool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/core/verifier.h"

namespace ksim {

namespace {

constexpr uint32_t kLiveMark = 0x4C4F4F50;  // "POOL"
constexpr uint32_t kFreedMark = 0x44454546;
// A non-zero fill, so a driver that reads a fresh block before writing it does not find convenient
// zeros.
constexpr unsigned char kFreshFill = 0xA5;

std::string TagText(ULONG tag) {
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) {
    // The lowest byte comes first: 0x31676154 reads "Tag1". A byte that is not printable becomes a
    // dot, so 0x41 reads "A...".
    const char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
    text[i] = (c >= 0x20 && c < 0x7F) ? c : '.';
  }
  return text;
}

}  // namespace

// 48 bytes, so the block after it keeps malloc's 16-byte alignment.
struct alignas(16) Pool::Header {
  // Four 4-byte fields and three of 8 bytes make 40, which alignas(16) rounds up to 48.
  uint32_t mark;
  ULONG tag;
  uint32_t owner;
  POOL_TYPE type;
  SIZE_T bytes;
  Header* previous;
  Header* next;
};


Pool::Pool(Verifier& verifier, bool tracked) : verifier_(verifier), tracked_(tracked) {
  static_assert(sizeof(Header) % 16 == 0);
}

Pool::~Pool() {
  while (live_) {
    Header* header = live_;
    live_ = header->next;
    std::free(header);
  }
}

bool Pool::PlannedToFail(ULONG tag, SIZE_T bytes) {
  std::lock_guard guard(lock_);
  bool fails = false;
  // The call stands left of the || so that each plan sees the allocation even when an earlier one
  // has already failed it; swapped, short-circuiting would hide it from the later plans.
  for (PoolFaultPlan& plan : plans_) fails = plan.Fails(tag, bytes) || fails;
  return fails;
}

void* Pool::Allocate(POOL_TYPE type, SIZE_T bytes, ULONG tag, uint32_t owner) {
  // The flag spares allocations the lock while no plan is set. The plans themselves are read under
  // lock_, so relaxed order will do.
  if (planned_.load(std::memory_order_relaxed) && PlannedToFail(tag, bytes)) return nullptr;
  // Without this the sum could wrap: with a 48-byte header, a request of SIZE_MAX would ask malloc
  // for 47 bytes.
  if (bytes > SIZE_MAX - sizeof(Header)) return nullptr;
  auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + bytes));
  if (!header) return nullptr;
  *header = Header{kLiveMark, tag, owner, type, bytes, nullptr, nullptr};
  void* block = header + 1;
  std::memset(block, kFreshFill, bytes);
  if (tracked_) {
    std::lock_guard guard(lock_);
    // New blocks go to the front, so leak reports list the newest first and a null previous marks
    // the head.
    header->next = live_;
    if (live_) live_->previous = header;
    live_ = header;
  }
  return block;
}

void Pool::Free(void* block, std::optional<ULONG> tag) {
  if (!block) {
    verifier_.Record(ViolationKind::kPool, "ExFreePool of a null block");
    return;
  }
  Header* header = static_cast<Header*>(block) - 1;
  if (header->mark != kLiveMark) {
    verifier_.Record(ViolationKind::kPool, "ExFreePool of what is not a live pool block");
    return;
  }
  // A wrong tag is only reported; the block is still freed. ExFreePool passes no tag and skips the
  // comparison.
  if (tag && *tag != header->tag && verifier_.checks()) {
    verifier_.Record(ViolationKind::kPool, "ExFreePoolWithTag with tag \"" + TagText(*tag) +
                                               "\" of a block allocated with \"" + TagText(header->tag) + "\"");
  }
  if (tracked_) {
    std::lock_guard guard(lock_);
    if (header->previous) header->previous->next = header->next;
    else live_ = header->next;
    if (header->next) header->next->previous = header->previous;
  }
  header->mark = kFreedMark;
  std::free(header);
}

// An id is the name's index in owners_, and the same name gets the same id again. Names are only
// appended, so ids kept in block headers and threads stay valid.
uint32_t Pool::OwnerId(std::string_view name) {
  std::lock_guard guard(lock_);
  for (size_t i = 0; i < owners_.size(); ++i) {
    if (owners_[i] == name) return static_cast<uint32_t>(i);
  }
  owners_.emplace_back(name);
  return static_cast<uint32_t>(owners_.size() - 1);
}

std::string Pool::LeakReport(std::string_view owner) const {
  std::lock_guard guard(lock_);
  std::string report;
  for (const Header* header = live_; header; header = header->next) {
    // Indexes without a range check, so an owner given to Allocate must already have its entry in
    // owners_.
    const std::string& name = owners_[header->owner];
    if (!owner.empty() && name != owner) continue;
    report += "leaked pool block: tag \"" + TagText(header->tag) + "\", " + std::to_string(header->bytes) +
              " bytes, owner \"" + (name.empty() ? std::string("machine") : name) + "\"\n";
  }
  return report;
}

void Pool::AddFaultPlan(const PoolFaultPlan& plan) {
  std::lock_guard guard(lock_);
  plans_.push_back(plan);
  planned_.store(true, std::memory_order_relaxed);
}

void Pool::ClearFaultPlans() {
  std::lock_guard guard(lock_);
  plans_.clear();
  planned_.store(false, std::memory_order_relaxed);
}

}  // namespace ksim

PVOID ExAllocatePoolWithTag(POOL_TYPE pool_type, SIZE_T number_of_bytes, ULONG tag) {
  ksim::KernelContext& kernel = ksim::Kernel();
  // Without checks the thread is not looked up, which also avoids adopting it; the block then goes
  // to owner 0.
  if (!kernel.verifier.checks()) return kernel.pool.Allocate(pool_type, number_of_bytes, tag, 0);
  const ksim::KsimThread* thread = ksim::CurrentThread();
  // The violation is recorded, but the allocation goes ahead.
  if (pool_type == PagedPool && thread->irql >= DISPATCH_LEVEL) {
    kernel.verifier.Record(ksim::ViolationKind::kIrql, "ExAllocatePoolWithTag of paged pool at DISPATCH_LEVEL");
  }
  return kernel.pool.Allocate(pool_type, number_of_bytes, tag, thread->pool_owner);
}

void ExFreePoolWithTag(PVOID block, ULONG tag) { ksim::Kernel().pool.Free(block, tag); }

void ExFreePool(PVOID block) { ksim::Kernel().pool.Free(block, std::nullopt); }
