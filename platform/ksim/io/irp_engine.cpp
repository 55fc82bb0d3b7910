/*
 * Creates, sends, completes and frees IRPs. Sending steps an IRP one stack location down and runs
 * that device's dispatch routine; completion walks back up through the routines set on the way,
 * until one stops it or the IRP reaches the top. There it counts against its master, is answered
 * through its head's at_top, or is recorded as having no sender. With verifier checks on, these
 * calls share a tracker whose records can outlive the block, so a freed IRP is recognised without
 * reading it.
 */
#include "platform/ksim/io/irp_engine.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <exception>
#include <string>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/io/device_object.h"
#include "platform/ksim/pool.h"

namespace ksim {

namespace {

constexpr ULONG kIrpTag = 0x20707249;  // "Irp "

size_t IrpBytes(CCHAR stack_size) {
  return sizeof(IrpHead) + sizeof(IRP) + static_cast<size_t>(stack_size) * sizeof(IO_STACK_LOCATION);
}

PIO_STACK_LOCATION Locations(PIRP irp) { return reinterpret_cast<PIO_STACK_LOCATION>(irp + 1); }

// The IRP as new: zeroed but for its size, every location clear, none current yet.
void Initialize(PIRP irp, CCHAR stack_size) {
  // The head in front of the IRP is left alone, so at_top and owner survive a reuse.
  std::memset(irp, 0, sizeof(IRP) + static_cast<size_t>(stack_size) * sizeof(IO_STACK_LOCATION));
  irp->Type = 6;
  irp->Size = static_cast<USHORT>(sizeof(IRP) + static_cast<size_t>(stack_size) * sizeof(IO_STACK_LOCATION));
  irp->StackCount = stack_size;
  // Location n sits at index n - 1. With three locations the number starts at 4 and the pointer at
  // index 3, one past the end; the first send moves both to location 3, index 2.
  irp->CurrentLocation = static_cast<CHAR>(stack_size + 1);
  irp->Tail.Overlay.CurrentStackLocation = Locations(irp) + stack_size;
}

std::string StatusText(NTSTATUS status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
  return text;
}

// Runs a driver's routine; an exception escaping it is the machine's bug check.
template <class Call>
NTSTATUS Guarded(KernelContext& kernel, const char* what, Call call) {
  try {
    return call();
  } catch (const std::exception& e) {
    kernel.verifier.Record(ViolationKind::kException, std::string("an exception escaped ") + what + ": " + e.what());
  } catch (...) {
    kernel.verifier.Record(ViolationKind::kException, std::string("an exception escaped ") + what);
  }
  return STATUS_UNSUCCESSFUL;
}

// Runs `call` with pool accounted to `device`'s driver (the caller's when null).
template <class Call>
NTSTATUS AsDriver(PDEVICE_OBJECT device, Call call) {
  if (!device) return call();
  KsimThread* thread = CurrentThread();
  const uint32_t saved = thread->pool_owner;
  thread->pool_owner = RecordOf(device->DriverObject)->pool_owner;
  // The owner is put back by plain assignment, so `call` must not throw; callers wrap the routine
  // in Guarded for that.
  const NTSTATUS status = call();
  thread->pool_owner = saved;
  return status;
}

// Warnings fail NT_SUCCESS and so count as errors. STATUS_CANCELLED matches either flag: with only
// SL_INVOKE_ON_ERROR set, the routine still runs.
bool Invoked(UCHAR control, NTSTATUS status) {
  if (NT_SUCCESS(status)) return control & SL_INVOKE_ON_SUCCESS;
  if (control & SL_INVOKE_ON_ERROR) return true;
  return status == STATUS_CANCELLED && (control & SL_INVOKE_ON_CANCEL);
}

}  // namespace

PIRP AllocateIrp(CCHAR stack_size, TopCompletion at_top, void* owner) {
  if (stack_size < 1) return nullptr;
  void* block = ExAllocatePoolWithTag(NonPagedPool, IrpBytes(stack_size), kIrpTag);
  if (!block) return nullptr;
  auto* head = new (block) IrpHead{at_top, owner, 0};
  auto* irp = reinterpret_cast<PIRP>(head + 1);
  Initialize(irp, stack_size);
  irp->Tail.Overlay.Thread = PsGetCurrentThread();
  KernelContext& kernel = Kernel();
  if (kernel.verifier.checks()) kernel.io.irps.Add(irp, stack_size);
  return irp;
}

// Starts the location afresh, since a skipped location or a second send dispatches the same number
// again. A finished track reopens, because a new send begins a new trip.
void IrpTrack::Dispatching(int location) {
  std::lock_guard guard(lock_);
  if (location < 0 || static_cast<size_t>(location) >= locations_.size()) return;
  locations_[location] = Location{};
  finished_ = false;
}

// Judges the answer at once if the completion has already passed, as when the driver completes
// inside its dispatch routine. Otherwise the pending bit may still change, so the answer waits in
// `unjudged` for Passed.
void IrpTrack::Returned(Verifier& verifier, int location, NTSTATUS status) {
  std::lock_guard guard(lock_);
  if (location < 0 || static_cast<size_t>(location) >= locations_.size()) return;
  Location& at = locations_[location];
  if (at.passed) {
    Judge(verifier, location, status, at.marked);
  } else {
    at.unjudged.push_back(status);
  }
}

// Keeps the bit for answers still to come and settles those queued. There can be several: when an
// upper driver skips its location, it and the driver below answer for the same one.
void IrpTrack::Passed(Verifier& verifier, int location, bool marked) {
  std::lock_guard guard(lock_);
  if (location < 0 || static_cast<size_t>(location) >= locations_.size()) return;
  Location& at = locations_[location];
  at.passed = true;
  at.marked = marked;
  for (NTSTATUS status : at.unjudged) Judge(verifier, location, status, marked);
  at.unjudged.clear();
}

// A walk stopped by a completion routine leaves finished_ false, so completing that IRP again is
// allowed.
bool IrpTrack::StartCompletion(Verifier& verifier) {
  std::lock_guard guard(lock_);
  if (!finished_) return true;
  verifier.Record(ViolationKind::kIrp, "IoCompleteRequest of an IRP whose completion has already ended");
  return false;
}

void IrpTrack::Finished() {
  std::lock_guard guard(lock_);
  finished_ = true;
}

void IrpTrack::Reset() {
  std::lock_guard guard(lock_);
  for (Location& at : locations_) at = Location{};
  finished_ = false;
}

void IrpTrack::Judge(Verifier& verifier, int location, NTSTATUS status, bool marked) {
  if (status == STATUS_PENDING && !marked) {
    verifier.Record(ViolationKind::kIrp, "a dispatch routine at location " + std::to_string(location) +
                                             " answered STATUS_PENDING without marking the IRP pending");
  } else if (status != STATUS_PENDING && marked) {
    verifier.Record(ViolationKind::kIrp, "a dispatch routine at location " + std::to_string(location) +
                                             " marked the IRP pending and answered " + StatusText(status));
  }
}

void IrpTracker::Add(PIRP irp, int stack_size) {
  auto track = std::make_shared<IrpTrack>(stack_size);
  std::lock_guard guard(lock_);
  live_[irp] = std::move(track);
}

bool IrpTracker::Remove(PIRP irp) {
  std::lock_guard guard(lock_);
  return live_.erase(irp) != 0;
}

// Hands out shared ownership, so a send or completion in progress can go on using the track after
// IoFreeIrp has dropped the entry.
std::shared_ptr<IrpTrack> IrpTracker::Find(PIRP irp) {
  std::lock_guard guard(lock_);
  auto it = live_.find(irp);
  return it == live_.end() ? nullptr : it->second;
}

}  // namespace ksim

using ksim::HeadOf;

// With no at_top, the sender has to stop the walk in a completion routine of its own; otherwise
// reaching the top is recorded.
PIRP IoAllocateIrp(CCHAR stack_size, BOOLEAN) { return ksim::AllocateIrp(stack_size, nullptr, nullptr); }

void IoFreeIrp(PIRP irp) {
  ksim::KernelContext& kernel = ksim::Kernel();
  if (!irp) {
    kernel.verifier.Record(ksim::ViolationKind::kIrp, "IoFreeIrp of a null IRP");
    return;
  }
  // The entry goes before the block does. Freed first, the address could be handed to a new IRP,
  // whose entry this call would then erase.
  if (kernel.verifier.checks() && !kernel.io.irps.Remove(irp)) {
    kernel.verifier.Record(ksim::ViolationKind::kIrp, "IoFreeIrp of what is not a live IRP");
    return;
  }
  ExFreePoolWithTag(HeadOf(irp), ksim::kIrpTag);
}

void IoReuseIrp(PIRP irp, NTSTATUS status) {
  ksim::KernelContext& kernel = ksim::Kernel();
  if (kernel.verifier.checks()) {
    std::shared_ptr<ksim::IrpTrack> track = kernel.io.irps.Find(irp);
    if (!track) {
      kernel.verifier.Record(ksim::ViolationKind::kIrp, "IoReuseIrp of what is not a live IRP");
      return;
    }
    track->Reset();
  }
  const PETHREAD thread = irp->Tail.Overlay.Thread;
  ksim::Initialize(irp, irp->StackCount);
  irp->Tail.Overlay.Thread = thread;
  irp->IoStatus.Status = status;
}

// The master's IrpCount is not raised here; the caller sets it before sending any piece. `master`
// must not be null.
PIRP IoMakeAssociatedIrp(PIRP master, CCHAR stack_size) {
  PIRP irp = ksim::AllocateIrp(stack_size, nullptr, nullptr);
  if (!irp) return nullptr;
  irp->Flags |= IRP_ASSOCIATED_IRP;
  irp->AssociatedIrp.MasterIrp = master;
  irp->Tail.Overlay.Thread = master->Tail.Overlay.Thread;
  irp->RequestorMode = master->RequestorMode;
  return irp;
}

NTSTATUS IofCallDriver(PDEVICE_OBJECT device, PIRP irp) {
  ksim::KernelContext& kernel = ksim::Kernel();
  std::shared_ptr<ksim::IrpTrack> track;
  if (kernel.verifier.checks()) {
    track = kernel.io.irps.Find(irp);
    if (!track) {
      kernel.verifier.Record(ksim::ViolationKind::kIrp, "IoCallDriver with what is not a live IRP");
      return STATUS_INVALID_PARAMETER;
    }
  }
  // Location 1 is the lowest. A refused IRP is neither moved nor completed, so the caller still
  // has to complete it.
  if (irp->CurrentLocation <= 1) {
    kernel.verifier.Record(ksim::ViolationKind::kIrp, "IoCallDriver past the IRP's last stack location");
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  irp->CurrentLocation--;
  irp->Tail.Overlay.CurrentStackLocation--;
  const int location = irp->CurrentLocation;
  PIO_STACK_LOCATION current = irp->Tail.Overlay.CurrentStackLocation;
  current->DeviceObject = device;
  if (track) track->Dispatching(location);
  const UCHAR major = current->MajorFunction > IRP_MJ_MAXIMUM_FUNCTION ? IRP_MJ_MAXIMUM_FUNCTION : current->MajorFunction;
  PDRIVER_DISPATCH dispatch = device->DriverObject->MajorFunction[major];
  // From here on the IRP may have been completed and freed: only the track is touched.
  const NTSTATUS status = ksim::AsDriver(device, [&] {
    return ksim::Guarded(kernel, "a dispatch routine", [&] { return dispatch(device, irp); });
  });
  if (track) track->Returned(kernel.verifier, location, status);
  return status;
}

void IofCompleteRequest(PIRP irp, CCHAR) {
  ksim::KernelContext& kernel = ksim::Kernel();
  std::shared_ptr<ksim::IrpTrack> track;
  if (kernel.verifier.checks()) {
    track = kernel.io.irps.Find(irp);
    if (!track) {
      kernel.verifier.Record(ksim::ViolationKind::kIrp, "IoCompleteRequest of what is not a live IRP (completed or freed)");
      return;
    }
    if (!track->StartCompletion(kernel.verifier)) return;
  }
  // Each location holds the routine set by whoever sent the IRP into it. With two locations, a
  // completion at 1 runs the filter's routine with location 2's device, then the sender's routine
  // from 2 with a null device, leaving CurrentLocation at 3.
  while (irp->CurrentLocation <= irp->StackCount) {
    PIO_STACK_LOCATION location = irp->Tail.Overlay.CurrentStackLocation;
    const bool marked = location->Control & SL_PENDING_RETURNED;
    irp->PendingReturned = marked;
    if (track) track->Passed(kernel.verifier, irp->CurrentLocation, marked);
    const PIO_COMPLETION_ROUTINE routine = location->CompletionRoutine;
    const PVOID context = location->Context;
    const UCHAR control = location->Control;
    location->CompletionRoutine = nullptr;
    location->Context = nullptr;
    location->Control = 0;
    // Moving up before the call makes the routine's own driver's location current, and lets a
    // stopped walk resume just above the routine that stopped it.
    irp->CurrentLocation++;
    irp->Tail.Overlay.CurrentStackLocation++;
    const bool at_top = irp->CurrentLocation > irp->StackCount;
    if (routine && ksim::Invoked(control, irp->IoStatus.Status)) {
      PDEVICE_OBJECT above = at_top ? nullptr : irp->Tail.Overlay.CurrentStackLocation->DeviceObject;
      const NTSTATUS answer = ksim::AsDriver(above, [&] {
        return ksim::Guarded(kernel, "a completion routine", [&] { return routine(above, irp, context); });
      });
      // The routine owns the IRP now (it may have freed it).
      if (answer == STATUS_MORE_PROCESSING_REQUIRED) return;
    } else if (irp->PendingReturned && !at_top) {
      // No routine ran, so the engine carries the pending bit up itself; an invoked routine has to
      // call IoMarkIrpPending. At the top there is no location left to mark.
      irp->Tail.Overlay.CurrentStackLocation->Control |= SL_PENDING_RETURNED;
    }
  }
  if (irp->Flags & IRP_ASSOCIATED_IRP) {
    PIRP master = irp->AssociatedIrp.MasterIrp;
    // The piece's status is not passed on: the master completes with the status already in it.
    // From a count of 3, only the call that brings it to zero completes the master.
    IoFreeIrp(irp);
    if (__atomic_sub_fetch(&master->AssociatedIrp.IrpCount, 1, __ATOMIC_ACQ_REL) == 0) {
      IofCompleteRequest(master, IO_NO_INCREMENT);
    }
    return;
  }
  // Set before at_top runs, since a send or reuse from there reopens the track and a later
  // Finished would close it again.
  if (track) track->Finished();
  if (const ksim::TopCompletion at_top = HeadOf(irp)->at_top) {
    at_top(irp);
  } else {
    kernel.verifier.Record(ksim::ViolationKind::kIrp, "an IRP without a sender to answer completed to the top");
  }
}

// Has to run while the driver still holds the IRP: once it is completed or sent on, another
// location may be current.
void IoMarkIrpPending(PIRP irp) { irp->Tail.Overlay.CurrentStackLocation->Control |= SL_PENDING_RETURNED; }

NTSTATUS PoCallDriver(PDEVICE_OBJECT device, PIRP irp) { return IofCallDriver(device, irp); }

void PoStartNextPowerIrp(PIRP) {}

PETHREAD PsGetCurrentThread() { return reinterpret_cast<PETHREAD>(ksim::CurrentThread()->object()); }
