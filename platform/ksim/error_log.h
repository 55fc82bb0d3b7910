// The event log: error log entries drivers write, and the message tables they render
// through.
//
// IoAllocateErrorLogEntry answers a zeroed packet of at most 240 bytes (null beyond,
// and when a test injects a failure); the packet's head is ours and 40 bytes, so the
// strings a driver appends at StringOffset 40 follow it. IoWriteErrorLogEntry files the
// packet in the machine's log (the last 10,000 entries) and frees it. An entry renders
// through its driver's message table (exported by the image as KsimMessageTable): %1
// is the driver's name, %2 onwards the packet's strings.
#pragma once

#include "platform/ksim/kernel_types.h"

struct KSIM_MESSAGE {
  ULONG Id;
  PCWSTR Text;  // UTF-16, lines ending in CR LF
};

struct KsimMessageTable {
  ULONG Count;
  const KSIM_MESSAGE* Messages;
};

struct IO_ERROR_LOG_PACKET {
  UCHAR MajorFunctionCode;
  UCHAR RetryCount;
  USHORT DumpDataSize;
  USHORT NumberOfStrings;
  USHORT StringOffset;
  USHORT EventCategory;
  USHORT Reserved;
  NTSTATUS ErrorCode;
  ULONG UniqueErrorValue;
  NTSTATUS FinalStatus;
  ULONG SequenceNumber;
  ULONG IoControlCode;
  LARGE_INTEGER DeviceOffset;
};
using PIO_ERROR_LOG_PACKET = IO_ERROR_LOG_PACKET*;
static_assert(sizeof(IO_ERROR_LOG_PACKET) == 40);

constexpr ULONG ERROR_LOG_MAXIMUM_SIZE = 240;

// `io_object`: the driver object or one of its devices (the entry's source).
KSIM_API PVOID IoAllocateErrorLogEntry(PVOID io_object, UCHAR entry_size);
KSIM_API void IoWriteErrorLogEntry(PVOID entry);
