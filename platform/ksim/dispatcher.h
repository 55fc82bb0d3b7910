// Dispatcher objects (events, kernel mutexes; thread objects come from
// system_threads.h), waits and delays.
//
// Timeouts are in units of 100 ns: a null pointer waits without limit, 0 polls, a
// negative value is relative to now. An absolute (positive) timeout is recorded by the
// verifier and taken as a poll. A wait answers STATUS_SUCCESS when the object was
// signalled (STATUS_ABANDONED for a kernel mutex whose owner ended holding it) or
// STATUS_TIMEOUT. A wait that can block is recorded by the verifier at DISPATCH_LEVEL.
// Time is the machine's clock: virtual in tests, where it jumps to the next deadline
// once every kernel thread waits.
//
// Every hand-off is a lock or an atomic release/acquire pair, so the sanitizers see
// what an event or a mutex orders.
#pragma once

#include "platform/ksim/kernel_types.h"

struct KsimWaitBlock;  // the kernel's own record of a waiting thread

// The head of every object a thread can wait on. Type 0 is never a valid object, so a
// zero-filled object that was never initialised is refused.
struct DISPATCHER_HEADER {
  UCHAR Type;
  UCHAR Reserved[3];
  LONG SignalState;
  KsimWaitBlock* WaitListHead;
};

enum EVENT_TYPE { NotificationEvent = 0, SynchronizationEvent = 1 };

// A notification event releases every waiter and stays set; a synchronization event
// releases one waiter, and that satisfied wait resets it.
struct KEVENT {
  DISPATCHER_HEADER Header;
};
using PKEVENT = KEVENT*;
static_assert(sizeof(KEVENT) == 16);

// Owned by one thread at a time and recursive: each satisfied wait by the owner counts
// one more acquisition, each KeReleaseMutex one less. A thread that ends holding one is
// recorded by the verifier, and the next waiter receives it abandoned.
struct KMUTEX {
  DISPATCHER_HEADER Header;  // SignalState: 1 when free, 1 - depth when owned
  PVOID OwnerThread;
  ULONG Level;
};
using PKMUTEX = KMUTEX*;

enum KWAIT_REASON { Executive = 0 };

KSIM_API void KeInitializeEvent(PKEVENT event, EVENT_TYPE type, BOOLEAN state);
// Both answer the state before the call.
KSIM_API LONG KeSetEvent(PKEVENT event, KPRIORITY increment, BOOLEAN wait);
KSIM_API LONG KeResetEvent(PKEVENT event);
KSIM_API void KeClearEvent(PKEVENT event);
KSIM_API LONG KeReadStateEvent(PKEVENT event);

KSIM_API void KeInitializeMutex(PKMUTEX mutex, ULONG level);
// Answers the signal state before the release. A release by a thread that does not own
// the mutex is recorded by the verifier and changes nothing.
KSIM_API LONG KeReleaseMutex(PKMUTEX mutex, BOOLEAN wait);

// Waits on an event, a kernel mutex or a thread object. `alertable` is not supported
// and taken as FALSE.
KSIM_API NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode, BOOLEAN alertable,
                                        PLARGE_INTEGER timeout);
// Sleeps for the relative `interval` (0 yields) and answers STATUS_SUCCESS.
KSIM_API NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE mode, BOOLEAN alertable, PLARGE_INTEGER interval);
