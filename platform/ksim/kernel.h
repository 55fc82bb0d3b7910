// The kernel stand-in's driver interface: everything a driver built on ksim calls.
//
// libvqksim.so is one kernel per process (one ksim::Machine at a time); the host and
// every driver image share it. A host thread becomes a kernel thread at its first call
// that needs one. No C++ exception leaves a kernel call, except the statuses the
// kernel raises on purpose (ExRaiseStatus, MmProbeAndLockPages).
#pragma once

#include "platform/ksim/dispatcher.h"
#include "platform/ksim/error_log.h"
#include "platform/ksim/executive.h"
#include "platform/ksim/fast_io.h"
#include "platform/ksim/file_systems.h"
#include "platform/ksim/interlocked.h"
#include "platform/ksim/irp.h"
#include "platform/ksim/irql.h"
#include "platform/ksim/kernel_types.h"
#include "platform/ksim/mdl.h"
#include "platform/ksim/objects.h"
#include "platform/ksim/physical_memory.h"
#include "platform/ksim/pnp_power.h"
#include "platform/ksim/registry.h"
#include "platform/ksim/pool.h"
#include "platform/ksim/rtl.h"
#include "platform/ksim/security.h"
#include "platform/ksim/spin_lock.h"
#include "platform/ksim/status_values.h"
#include "platform/ksim/system_info.h"
#include "platform/ksim/system_threads.h"
