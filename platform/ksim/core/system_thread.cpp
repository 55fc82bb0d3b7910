/*
 * Creates and ends system threads, and turns handles into object references and back. A new thread
 * is reached through a handle in the kernel's table; ObReferenceObjectByHandle takes a reference
 * that outlives ZwClose, and ObDereferenceObject gives it back. Ending a thread is a C++ throw
 * that unwinds to its base.
 */
#include <string>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/system_threads.h"

// The kind is compared with an object header's kind, which is how a caller's expected type is
// checked.
struct OBJECT_TYPE {
  ksim::ObjectKind kind;
};

namespace {
OBJECT_TYPE thread_type{ksim::ObjectKind::kThread};
POBJECT_TYPE thread_type_pointer = &thread_type;

// Records without refusing: both callers ignore the answer and carry on with their work above
// PASSIVE_LEVEL.
bool AbovePassive(ksim::KernelContext& kernel, const char* call) {
  if (ksim::CurrentThread()->irql == PASSIVE_LEVEL || !kernel.verifier.checks()) return false;
  kernel.verifier.Record(ksim::ViolationKind::kIrql, std::string(call) + " above PASSIVE_LEVEL");
  return true;
}
}  // namespace

POBJECT_TYPE* PsThreadType = &thread_type_pointer;

NTSTATUS PsCreateSystemThread(PHANDLE thread_handle, ACCESS_MASK, POBJECT_ATTRIBUTES object_attributes,
                              HANDLE process, PCLIENT_ID client_id, PKSTART_ROUTINE start_routine,
                              PVOID start_context) {
  ksim::KernelContext& kernel = ksim::Kernel();
  AbovePassive(kernel, "PsCreateSystemThread");
  // Checked before anything is created, so a refusal leaves nothing to undo. The thread runs in
  // the system process, hence no other process is accepted.
  if (!thread_handle || !start_routine || object_attributes || process || client_id) return STATUS_INVALID_PARAMETER;
  try {
    ksim::KsimThread* thread = kernel.threads.Create("system", &kernel.system_process, true);
    // The thread's pool, and its place in its driver's unload checks, are its creator's.
    thread->creator = ksim::CurrentThread()->pool_owner;
    thread->pool_owner = thread->creator;
    const HANDLE handle = kernel.handles.Insert(ksim::HeaderOf(thread->object()));
    try {
      kernel.threads.StartSystemThread(thread, [start_routine, start_context] { start_routine(start_context); });
    } catch (...) {
      // The handle is already in the table, so a failed start has to close it or the entry would
      // stay open. The rethrow then becomes STATUS_INSUFFICIENT_RESOURCES below, and the caller's
      // handle is never written.
      kernel.handles.Close(kernel.verifier, handle);
      throw;
    }
    *thread_handle = handle;
    return STATUS_SUCCESS;
  } catch (...) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
}

NTSTATUS PsTerminateSystemThread(NTSTATUS exit_status) {
  if (!ksim::CurrentThread()->system) return STATUS_INVALID_PARAMETER;
  throw ksim::ThreadTermination{exit_status};
}

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK, POBJECT_TYPE object_type, KPROCESSOR_MODE,
                                   PVOID* object, PVOID) {
  ksim::KernelContext& kernel = ksim::Kernel();
  if (!object) return STATUS_INVALID_PARAMETER;
  ksim::ObjectHeader* header = kernel.handles.Reference(handle);
  if (!header) return STATUS_INVALID_HANDLE;
  if (object_type && object_type->kind != header->kind) {
    // Reference has already counted this use, so a mismatch must give it back; `*object` stays
    // unwritten. A null object_type accepts an object of any kind.
    ksim::DereferenceObject(kernel.verifier, header);
    return STATUS_OBJECT_TYPE_MISMATCH;
  }
  *object = ksim::BodyOf(header);
  return STATUS_SUCCESS;
}

void ObDereferenceObject(PVOID object) {
  ksim::KernelContext& kernel = ksim::Kernel();
  if (!object) {
    kernel.verifier.Record(ksim::ViolationKind::kObject, "ObDereferenceObject of a null object");
    return;
  }
  ksim::DereferenceObject(kernel.verifier, ksim::HeaderOf(object));
}

NTSTATUS ZwClose(HANDLE handle) {
  ksim::KernelContext& kernel = ksim::Kernel();
  AbovePassive(kernel, "ZwClose");
  return kernel.handles.Close(kernel.verifier, handle) ? STATUS_SUCCESS : STATUS_INVALID_HANDLE;
}
