// The IRP engine: passing down by skipping or copying, completion routines and their
// invoke flags, pending propagation, STATUS_MORE_PROCESSING_REQUIRED, associated IRPs,
// reuse, and the misuse the verifier records.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/scripted_driver.h"

namespace {

using ksim::ViolationKind;
using ksim::testing::Dispatch;
using ksim::testing::ScriptedDriverTest;

class IrpEngineTest : public ScriptedDriverTest {
 protected:
  // Sends a device control built request to `device` and waits: its status block.
  IO_STATUS_BLOCK Send(PDEVICE_OBJECT device) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    PIRP irp = IoBuildDeviceIoControlRequest(0x222003, device, nullptr, 0, nullptr, 0, TRUE, &event, &status);
    EXPECT_NE(irp, nullptr);
    // The event and status block live in this frame, so a pending request must be waited for
    // before returning. An IRP completed inside the call needs no wait. The limit turns a lost
    // completion into a failure instead of a hang.
    if (IoCallDriver(device, irp) == STATUS_PENDING) {
      LARGE_INTEGER limit = ksim::testing::Relative(std::chrono::seconds(10));
      EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &limit), STATUS_SUCCESS);
    }
    return status;
  }
  std::vector<std::string> trace_;
};

struct Record {
  std::vector<std::string>* trace;
  std::string name;
};

NTSTATUS Recording(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  auto* record = static_cast<Record*>(context);
  record->trace->push_back(record->name + (irp->PendingReturned ? " pending" : ""));
  // An invoked routine replaces the engine's own propagation, so it has to mark the location
  // above. That suits a filter's routine only: a sender's routine at the top has no location above
  // it to mark.
  if (irp->PendingReturned) IoMarkIrpPending(irp);
  return STATUS_CONTINUE_COMPLETION;
}

// A filter that passes the IRP down either skipping its location or copying it with a
// recording completion routine.
Dispatch Filter(bool copy, Record* record) {
  return [copy, record](PDEVICE_OBJECT device, PIRP irp) {
    if (!copy) return ScriptedDriverTest::Skip(device, irp);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, Recording, record, TRUE, TRUE, TRUE);
    return IoCallDriver(ScriptedDriverTest::Lower(device), irp);
  };
}

struct PassCase {
  bool top_copies;
  bool middle_copies;
  int bottom_location;           // where the bottom driver finds itself
  std::vector<std::string> trace;  // routines, in the order they ran
};

class PassDownTest : public IrpEngineTest, public ::testing::WithParamInterface<PassCase> {};

// Three devices give the IRP three locations, and the top driver is entered at 3. A skip makes the
// next driver reuse the number and a copy uses one up, so with both filters copying the bottom is
// entered at 1.
TEST_P(PassDownTest, SkipReusesTheLocationAndCopyingRunsTheRoutine) {
  const PassCase& c = GetParam();
  int seen_location = 0;
  PDEVICE_OBJECT bottom = CreateDevice([&](PDEVICE_OBJECT, PIRP irp) {
    seen_location = irp->CurrentLocation;
    return Complete(irp, STATUS_SUCCESS);
  });
  Record middle_record{&trace_, "middle"};
  Record top_record{&trace_, "top"};
  AttachDevice(Filter(c.middle_copies, &middle_record), bottom);
  // Attaching over `bottom` a second time lands above the middle filter, as the stack size of 3
  // confirms.
  PDEVICE_OBJECT top = AttachDevice(Filter(c.top_copies, &top_record), bottom);
  ASSERT_EQ(top->StackSize, 3);
  EXPECT_EQ(Send(top).Status, STATUS_SUCCESS);
  EXPECT_EQ(seen_location, c.bottom_location);
  EXPECT_EQ(trace_, c.trace);
}

// The walk climbs, so with two copies the middle routine runs before the top one. A skipping
// filter sets no routine and leaves no trace.
INSTANTIATE_TEST_SUITE_P(Table, PassDownTest,
                         ::testing::Values(PassCase{false, false, 3, {}}, PassCase{true, false, 2, {"top"}},
                                           PassCase{false, true, 2, {"middle"}},
                                           PassCase{true, true, 1, {"middle", "top"}}),
                         [](const auto& info) {
                           return std::string(info.param.top_copies ? "top" : "no_top") +
                                  (info.param.middle_copies ? "_middle" : "_no_middle");
                         });

struct InvokeCase {
  NTSTATUS status;
  bool on_success;
  bool on_error;
  bool on_cancel;
  bool invoked;
};

class InvokeTest : public IrpEngineTest, public ::testing::WithParamInterface<InvokeCase> {};

TEST_P(InvokeTest, RoutinesRunWhenTheirFlagsMatchTheStatus) {
  const InvokeCase& c = GetParam();
  PDEVICE_OBJECT bottom = CreateDevice([&](PDEVICE_OBJECT, PIRP irp) { return Complete(irp, c.status); });
  Record record{&trace_, "routine"};
  PDEVICE_OBJECT top = AttachDevice(
      [&](PDEVICE_OBJECT device, PIRP irp) {
        IoCopyCurrentIrpStackLocationToNext(irp);
        IoSetCompletionRoutine(irp, Recording, &record, c.on_success, c.on_error, c.on_cancel);
        return IoCallDriver(Lower(device), irp);
      },
      bottom);
  // The sender gets the same status either way; only the trace shows whether the routine ran.
  EXPECT_EQ(Send(top).Status, c.status);
  EXPECT_EQ(trace_.size(), c.invoked ? 1u : 0u);
}

// STATUS_CANCELLED is an error too, so the error flag alone is enough for it, while the success
// flag alone is not. STATUS_BUFFER_OVERFLOW is a warning, which NT_SUCCESS rejects, so it takes
// the error path.
INSTANTIATE_TEST_SUITE_P(Table, InvokeTest,
                         ::testing::Values(InvokeCase{STATUS_SUCCESS, true, false, false, true},
                                           InvokeCase{STATUS_SUCCESS, false, true, true, false},
                                           InvokeCase{STATUS_IO_DEVICE_ERROR, false, true, false, true},
                                           InvokeCase{STATUS_IO_DEVICE_ERROR, true, false, true, false},
                                           InvokeCase{STATUS_CANCELLED, false, false, true, true},
                                           InvokeCase{STATUS_CANCELLED, false, true, false, true},
                                           InvokeCase{STATUS_CANCELLED, true, false, false, false},
                                           InvokeCase{STATUS_BUFFER_OVERFLOW, false, true, false, true}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The bottom driver pends; another thread completes the IRP later at DISPATCH_LEVEL.
TEST_F(IrpEngineTest, EveryRoutineAboveAPendingDriverSeesPendingReturned) {
  std::atomic<PIRP> held{nullptr};
  KEVENT arrived;
  KeInitializeEvent(&arrived, NotificationEvent, FALSE);
  PDEVICE_OBJECT bottom = CreateDevice([&](PDEVICE_OBJECT, PIRP irp) {
    // Marked before the IRP is given away: once `arrived` is set the other thread may complete it,
    // even before this routine returns.
    IoMarkIrpPending(irp);
    held = irp;
    KeSetEvent(&arrived, IO_NO_INCREMENT, FALSE);
    return STATUS_PENDING;
  });
  Record middle_record{&trace_, "middle"};
  Record top_record{&trace_, "top"};
  AttachDevice(Filter(true, &middle_record), bottom);
  PDEVICE_OBJECT top = AttachDevice(Filter(true, &top_record), bottom);
  StartThread("completer", [&] {
    KeWaitForSingleObject(&arrived, Executive, KernelMode, FALSE, nullptr);
    const KIRQL old_irql = KeRaiseIrqlToDpcLevel();
    Complete(held.load(), STATUS_SUCCESS, 7);
    KeLowerIrql(old_irql);
  });
  const IO_STATUS_BLOCK status = Send(top);
  // Send can return as soon as the request's event is set, while the completer is still on its way
  // out. Joining it first keeps the locals it uses alive.
  JoinThreads();
  EXPECT_EQ(status.Status, STATUS_SUCCESS);
  EXPECT_EQ(status.Information, 7u);
  // The bottom marks location 1; the middle routine sees that and marks 2, which the top routine
  // then sees in turn.
  EXPECT_EQ(trace_, (std::vector<std::string>{"middle pending", "top pending"}));
}

struct Stop {
  int runs = 0;
  bool free_it = false;
};

// Ends the walk and takes the IRP from the engine. Unless `free_it` has it freed here, the test
// must complete, reuse or free it afterwards.
NTSTATUS StopHere(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  auto* stop = static_cast<Stop*>(context);
  ++stop->runs;
  if (stop->free_it) IoFreeIrp(irp);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// The sender's own IRP: its routine frees it and stops the walk; the sanitizer would see
// any later touch of the freed block.
TEST_F(IrpEngineTest, MoreProcessingRequiredStopsTheWalkAndTheRoutineMayFreeTheIrp) {
  PDEVICE_OBJECT bottom = CreateDevice([](PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS); });
  Record record{&trace_, "filter"};
  PDEVICE_OBJECT top = AttachDevice(Filter(true, &record), bottom);
  // Of the two locations, the sender's routine goes in 2, where the filter is entered, and the
  // filter's copy puts its own routine in 1.
  PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
  ASSERT_NE(irp, nullptr);
  IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
  Stop stop{0, true};
  IoSetCompletionRoutine(irp, StopHere, &stop, TRUE, TRUE, TRUE);
  // `irp` is freed by the time this returns and must not be touched; the status is the dispatch
  // routines' answer, not read from the IRP.
  EXPECT_EQ(IoCallDriver(top, irp), STATUS_SUCCESS);
  EXPECT_EQ(stop.runs, 1);
  EXPECT_EQ(trace_, std::vector<std::string>{"filter"});
}

// A filter that stops the walk in its routine and completes the IRP again from its
// dispatch: the sender's routine runs only then.
TEST_F(IrpEngineTest, AWalkStoppedByARoutineResumesWhenTheIrpIsCompletedAgain) {
  PDEVICE_OBJECT bottom = CreateDevice([](PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS, 3); });
  Stop filter_stop;
  PDEVICE_OBJECT top = AttachDevice(
      [&](PDEVICE_OBJECT device, PIRP irp) {
        IoCopyCurrentIrpStackLocationToNext(irp);
        IoSetCompletionRoutine(irp, StopHere, &filter_stop, TRUE, TRUE, TRUE);
        // The bottom driver completes inside this call and StopHere ends that walk, so on return
        // the IRP is back at the filter's location and in its hands.
        IoCallDriver(Lower(device), irp);
        trace_.push_back("filter resumes");
        // The walk resumes above StopHere, hence its single run. The bottom's 3 plus 1 makes the 4
        // the sender sees.
        return Complete(irp, STATUS_SUCCESS, irp->IoStatus.Information + 1);
      },
      bottom);
  const IO_STATUS_BLOCK status = Send(top);
  EXPECT_EQ(filter_stop.runs, 1);
  EXPECT_EQ(status.Information, 4u);
  EXPECT_EQ(trace_, std::vector<std::string>{"filter resumes"});
}

TEST_F(IrpEngineTest, AMasterCompletesAfterTheLastOfItsAssociatedIrps) {
  std::vector<PIRP> pieces;
  PDEVICE_OBJECT disk = CreateDevice([&](PDEVICE_OBJECT, PIRP irp) {
    IoMarkIrpPending(irp);
    pieces.push_back(irp);
    return STATUS_PENDING;
  });
  PDEVICE_OBJECT splitter = CreateDevice([&](PDEVICE_OBJECT, PIRP master) {
    IoMarkIrpPending(master);
    master->IoStatus.Status = STATUS_SUCCESS;
    // The full count is set before the first piece goes out: were it raised piece by piece, an
    // early completion could bring it to zero and complete the master too soon.
    master->AssociatedIrp.IrpCount = 3;
    for (int i = 0; i < 3; ++i) {
      // A piece needs no routine and no free here: its completion frees it and counts the master
      // down.
      PIRP piece = IoMakeAssociatedIrp(master, disk->StackSize);
      IoGetNextIrpStackLocation(piece)->MajorFunction = IRP_MJ_READ;
      IoCallDriver(disk, piece);
    }
    return STATUS_PENDING;
  });
  PIRP master = IoAllocateIrp(1, FALSE);
  Stop done;
  IoSetCompletionRoutine(master, StopHere, &done, TRUE, TRUE, TRUE);
  EXPECT_EQ(IoCallDriver(splitter, master), STATUS_PENDING);
  ASSERT_EQ(pieces.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(done.runs, 0) << "after " << i << " pieces";
    // The count falls from 3 to 0. The last of these calls completes the master from within, and
    // StopHere then leaves it for the test to free.
    Complete(pieces[i], STATUS_SUCCESS);
  }
  EXPECT_EQ(done.runs, 1);
  IoFreeIrp(master);
}

TEST_F(IrpEngineTest, ReuseResetsTheStatusAndTheLocations) {
  int calls = 0;
  PDEVICE_OBJECT device = CreateDevice([&](PDEVICE_OBJECT, PIRP irp) {
    ++calls;
    return Complete(irp, STATUS_IO_DEVICE_ERROR, 5);
  });
  PIRP irp = IoAllocateIrp(1, FALSE);
  Stop stop;
  for (int round = 0; round < 2; ++round) {
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_WRITE;
    IoSetCompletionRoutine(irp, StopHere, &stop, TRUE, TRUE, TRUE);
    EXPECT_EQ(IoCallDriver(device, irp), STATUS_IO_DEVICE_ERROR);
    // StopHere kept the IRP from reaching the top, where no at_top would answer it, so the test
    // still owns it and may reuse it.
    IoReuseIrp(irp, STATUS_SUCCESS);
    EXPECT_EQ(irp->IoStatus.Status, STATUS_SUCCESS);
    EXPECT_EQ(irp->IoStatus.Information, 0u);
    // With one location, a new IRP stands at 1 + 1.
    EXPECT_EQ(irp->CurrentLocation, 2);
    EXPECT_EQ(IoGetNextIrpStackLocation(irp)->CompletionRoutine, nullptr);
    // Completion clears the routine but not the major function, so this check shows that the reuse
    // zeroed the location.
    EXPECT_EQ(IoGetNextIrpStackLocation(irp)->MajorFunction, 0);
  }
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(stop.runs, 2);
  IoFreeIrp(irp);
}

struct MisuseCase {
  const char* name;
  Dispatch dispatch;
  std::string violation;  // a part of the one violation's text
};

class MisuseTest : public IrpEngineTest, public ::testing::WithParamInterface<MisuseCase> {};

TEST_P(MisuseTest, RecordsOneViolationAndTheSenderStillGetsItsAnswer) {
  PDEVICE_OBJECT device = CreateDevice(GetParam().dispatch);
  const IO_STATUS_BLOCK status = Send(device);
  EXPECT_EQ(status.Status, STATUS_SUCCESS);
  const std::vector<ksim::Violation> violations = TakeViolations();
  ASSERT_EQ(violations.size(), 1u) << ksim::testing::Reports(violations);
  EXPECT_EQ(violations[0].kind, ViolationKind::kIrp);
  EXPECT_NE(violations[0].text.find(GetParam().violation), std::string::npos) << violations[0].text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MisuseTest,
    ::testing::Values(
        MisuseCase{"PendingUnmarked",
                   [](PDEVICE_OBJECT, PIRP irp) {
                     // The completion passes the location unmarked before the answer is known, so
                     // the verifier judges it when the routine returns. Send then waits on an
                     // event that is already set.
                     ScriptedDriverTest::Complete(irp, STATUS_SUCCESS);
                     return STATUS_PENDING;
                   },
                   "STATUS_PENDING without marking"},
        MisuseCase{"MarkedButAnsweredAnother",
                   [](PDEVICE_OBJECT, PIRP irp) {
                     IoMarkIrpPending(irp);
                     return ScriptedDriverTest::Complete(irp, STATUS_SUCCESS);
                   },
                   "marked the IRP pending and answered 0x00000000"},
        MisuseCase{"CompletedTwice",
                   [](PDEVICE_OBJECT, PIRP irp) {
                     ScriptedDriverTest::Complete(irp, STATUS_SUCCESS);
                     // The first completion answered the sender and freed the built request, so
                     // this one finds no live entry and stops before reading the block.
                     IoCompleteRequest(irp, IO_NO_INCREMENT);
                     return STATUS_SUCCESS;
                   },
                   "not a live IRP"},
        MisuseCase{"CalledPastTheLastLocation",
                   [](PDEVICE_OBJECT device, PIRP irp) {
                     // The device's stack is one deep, so the IRP is already at location 1. The
                     // call is refused before any dispatch, which also keeps this routine from
                     // calling itself without end.
                     const NTSTATUS status = IoCallDriver(device, irp);
                     EXPECT_EQ(status, STATUS_INVALID_DEVICE_REQUEST);
                     return ScriptedDriverTest::Complete(irp, STATUS_SUCCESS);
                   },
                   "past the IRP's last stack location"}),
    [](const ::testing::TestParamInfo<MisuseCase>& info) { return std::string(info.param.name); });

TEST_F(IrpEngineTest, AnIrpWithoutASenderThatReachesTheTopIsRecorded) {
  PDEVICE_OBJECT device = CreateDevice([](PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS); });
  PIRP irp = IoAllocateIrp(1, FALSE);
  IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
  // No routine stops the walk and IoAllocateIrp sets no at_top, so the IRP reaches the top with no
  // one to answer it.
  IoCallDriver(device, irp);
  const std::vector<ksim::Violation> violations = TakeViolations();
  ASSERT_EQ(violations.size(), 1u) << ksim::testing::Reports(violations);
  EXPECT_NE(violations[0].text.find("without a sender"), std::string::npos);
  // The engine records an unanswered IRP but does not free it.
  IoFreeIrp(irp);
}

TEST_F(IrpEngineTest, AnEmptyIrpPoolAnswersNull) {
  // The same number the engine allocates IRPs with; the two must agree, or the plan would miss
  // them.
  machine().AddPoolFaultPlan(ksim::PoolFaultPlan::AllOfTag(0x20707249));
  EXPECT_EQ(IoAllocateIrp(2, FALSE), nullptr);
  machine().ClearPoolFaultPlans();
}

}  // namespace
