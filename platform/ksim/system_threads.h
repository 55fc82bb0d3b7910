// System threads and the object calls their creators use.
//
// PsCreateSystemThread starts a thread of the System process at PASSIVE_LEVEL (above
// PASSIVE the call is recorded by the verifier). Its handle works with
// ObReferenceObjectByHandle (thread objects only) and ZwClose; the thread object is
// signalled when the thread ends, so KeWaitForSingleObject on it waits for the end.
// PsTerminateSystemThread unwinds to the thread's base, running the destructors of
// every frame. Priorities and names are not scheduled. An exception escaping the start
// routine is recorded by the verifier and ends only that thread.
#pragma once

#include "platform/ksim/kernel_types.h"

struct OBJECT_ATTRIBUTES;
using POBJECT_ATTRIBUTES = OBJECT_ATTRIBUTES*;
struct CLIENT_ID;
using PCLIENT_ID = CLIENT_ID*;
struct OBJECT_TYPE;
using POBJECT_TYPE = OBJECT_TYPE*;

using KSTART_ROUTINE = void(PVOID context);
using PKSTART_ROUTINE = KSTART_ROUTINE*;

constexpr ACCESS_MASK SYNCHRONIZE = 0x00100000;
constexpr ACCESS_MASK THREAD_ALL_ACCESS = 0x001FFFFF;

// The type ObReferenceObjectByHandle checks a thread handle against.
KSIM_API POBJECT_TYPE* PsThreadType;

// `object_attributes`, `process` and `client_id` must be null: the thread belongs to the
// System process.
KSIM_API NTSTATUS PsCreateSystemThread(PHANDLE thread_handle, ACCESS_MASK desired_access,
                                       POBJECT_ATTRIBUTES object_attributes, HANDLE process, PCLIENT_ID client_id,
                                       PKSTART_ROUTINE start_routine, PVOID start_context);
// Ends the calling system thread; answers STATUS_INVALID_PARAMETER (and returns) in any
// other thread.
KSIM_API NTSTATUS PsTerminateSystemThread(NTSTATUS exit_status);

// Takes a reference on the object behind `handle`: STATUS_INVALID_HANDLE for one that is
// not open, STATUS_OBJECT_TYPE_MISMATCH when `object_type` is given and differs.
KSIM_API NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK desired_access, POBJECT_TYPE object_type,
                                            KPROCESSOR_MODE access_mode, PVOID* object, PVOID handle_information);
KSIM_API void ObDereferenceObject(PVOID object);
KSIM_API NTSTATUS ZwClose(HANDLE handle);
