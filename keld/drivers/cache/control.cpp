/*
 * Answers the device-control requests sent to the cache's control device. KcHandleControl wraps
 * the IRP's system buffer and its two lengths in a Request, checks the caller's privilege for the
 * codes NeedsRights names, and lets Handle pick one handler by code. The two list handlers have
 * their answer written straight into the buffer. The handlers for connects, status, statistics and
 * settings set source and bytes instead, and CopyOut then fills the buffer. Input and output are
 * the same memory, so a handler must finish reading its input before an answer is written.
 */
#include "keld/drivers/cache/control.h"

#include <atomic>
#include <cstring>

#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/event_log.h"
#include "keld/drivers/cache/filter_connection.h"
#include "keld/drivers/cache/flush_purge.h"
#include "keld/drivers/cache/page_cache.h"
#include "keld/drivers/cache/settings.h"
#include "keld/drivers/cache/tracked_database.h"
#include "platform/ksim/security.h"

namespace {

constexpr ULONG kNameOffset = 6;
// The 6-byte header plus one two-byte character.
constexpr ULONG kRequestMinimum = 8;

struct Request {
  PUCHAR buffer;
  ULONG input;
  ULONG output;
  NTSTATUS status = STATUS_SUCCESS;
  ULONG_PTR bytes = 0;
  // Stays null when a handler has no data or has filled the buffer itself; CopyOut is then skipped
  // and bytes alone tells the length.
  const void* source = nullptr;
  // Kept inside the request because source still points here when CopyOut runs, after Status has
  // returned.
  KeldCacheStatus status_answer{};
};

// The privilege is looked up for the current thread, so this must run in the requester's context.
// A KernelMode requester passes without a token check.
bool Privileged(PIRP irp) {
  return SeSinglePrivilegeCheck(RtlConvertLongToLuid(SE_MANAGE_VOLUME_PRIVILEGE), irp->RequestorMode) != FALSE;
}

// The connect codes are absent because Handle limits them by request type instead. The default is
// open, so a new code that changes or lists something needs a case here.
bool NeedsRights(ULONG code) {
  switch (code) {
    case IOCTL_KELD_FLUSH:
    case IOCTL_KELD_ADD_FILE_DEFAULT:
    case IOCTL_KELD_REMOVE_FILE:
    case IOCTL_KELD_LIST_TRACKED_FILES:
    case IOCTL_KELD_LIST_CACHED_FILES:
    case IOCTL_KELD_ADD_FILE:
    case IOCTL_KELD_CLEAR_TRACKED_FILES:
      return true;
    default:
      return false;
  }
}

// Copied rather than dereferenced, so nothing is assumed about the alignment of the bytes.
ULONG Word(const UCHAR* at) {
  ULONG word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

USHORT Half(const UCHAR* at) {
  USHORT half;
  std::memcpy(&half, at, sizeof half);
  return half;
}

// The characters from `offset` before the first NUL character within the input; false
// when the input holds none.
bool TextBeforeNul(const Request& request, ULONG offset, UNICODE_STRING* text) {
  // Steps by whole characters from offset, so a zero pair that straddles two characters does not
  // count, and an odd last byte is never read as half of one.
  for (ULONG at = offset; at + 2 <= request.input; at += 2) {
    if (Half(request.buffer + at) != 0) continue;
    const ULONG bytes = at - offset;
    // Length is a USHORT, and 0xFFFE is its largest even value; a longer text would be truncated
    // by the cast below.
    if (bytes > 0xFFFE) return false;
    // The string borrows the request's buffer and leaves the NUL out of its length. A NUL right at
    // offset gives an empty string and still returns true.
    text->Buffer = reinterpret_cast<PWSTR>(request.buffer + offset);
    text->Length = text->MaximumLength = static_cast<USHORT>(bytes);
    return true;
  }
  return false;
}

// Leaves bytes at 0, so the sender gets the status and no data.
void Fail(Request& request, const char* text) {
  KcLogEventText(KELD_EVENT_SYSTEM_ERROR, 0, text);
  request.status = STATUS_INVALID_PARAMETER;
}

// The input names a tracked file: u32, u16 name bytes, the name at offset 6.
bool NameFits(const Request& request) {
  // Reads bytes 4 and 5, so callers check kRequestMinimum first.
  const ULONG name_bytes = Half(request.buffer + 4);
  // Allows at most two bytes after the name: 18 name bytes accept an input of 24 to 26 bytes and
  // refuse 28.
  return name_bytes != 0 && kNameOffset + name_bytes <= request.input && request.input <= name_bytes + kRequestMinimum;
}

void Connect(Request& request, bool disk) {
  const ULONG table = disk ? sizeof KcDiskFilterTable : sizeof KcFsFilterTable;
  // The output first: a refused connect stores nothing.
  if (request.output < table) {
    request.status = STATUS_BUFFER_TOO_SMALL;
    return;
  }
  // Another input length stores no entry and keeps STATUS_SUCCESS; the sender sees the missing
  // connection in the byte count of 0.
  if (request.input != sizeof(KeldFilterEntry)) return;
  KeldFilterEntry entry;
  std::memcpy(&entry, request.buffer, sizeof entry);
  if (disk) {
    KcDriver.DiskFilterEntry = entry;
    KcDriver.DiskFilterConnected = TRUE;
    request.source = &KcDiskFilterTable;
  } else {
    KcDriver.FsFilterEntry = entry;
    KcDriver.FsFilterConnected = TRUE;
    request.source = &KcFsFilterTable;
  }
  request.bytes = table;
}

void AddFileDefault(Request& request) {
  UNICODE_STRING name;
  if (!TextBeforeNul(request, 0, &name)) {
    request.status = STATUS_INVALID_PARAMETER;
    return;
  }
  // The policy comes from the settings, as this input is a bare path without a header. Refusals
  // here log no event, unlike those of AddFile.
  request.status = KcAddTrackedName(&name, KcSettings.PolicyTvrn) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

void AddFile(Request& request) {
  if (request.input < kRequestMinimum) return Fail(request, "Cannot Add File: User buffer too small");
  const ULONG policy = Word(request.buffer);
  if (!KeldIsValidPolicy(static_cast<LONG>(policy))) return Fail(request, "Cannot Add File: Invalid caching policy");
  UNICODE_STRING name;
  // The declared byte count is only checked against the input size; the name itself ends at its
  // first NUL.
  if (!NameFits(request) || !TextBeforeNul(request, kNameOffset, &name)) {
    return Fail(request, "Cannot Add File: Inconsistent user buffer");
  }
  request.status = KcAddTrackedName(&name, policy) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

void RemoveFile(Request& request) {
  if (request.input < kRequestMinimum) return Fail(request, "Cannot remove file: User buffer too small");
  // A length below 2 would leave no room for the NUL the count includes.
  if (!NameFits(request) || Half(request.buffer + 4) < 2) {
    return Fail(request, "Cannot remove file: Inconsistent user buffer");
  }
  UNICODE_STRING name;
  name.Buffer = reinterpret_cast<PWSTR>(request.buffer + kNameOffset);
  // The count includes the NUL, so 18 name bytes give a Length of 16.
  name.Length = name.MaximumLength = static_cast<USHORT>(Half(request.buffer + 4) - 2);
  request.status = KcRemoveTrackedName(&name);
}

void ListTracked(Request& request) {
  ULONG length = request.output;
  request.status = KcListTrackedNames(request.buffer, &length);
  // Set on failure too: with STATUS_BUFFER_TOO_SMALL the count tells the sender how much room the
  // list needs.
  request.bytes = length;
}

void ListCached(Request& request) {
  if (request.input < 4 || request.output == 0) {
    request.status = STATUS_INVALID_PARAMETER;
    return;
  }
  // Input and output share the buffer: the flag is read before the list zeroes it.
  const BOOLEAN only_cached = Word(request.buffer) != 0 ? TRUE : FALSE;
  ULONG length = request.output;
  request.status = KcListOpenFiles(only_cached, request.buffer, &length);
  request.bytes = NT_SUCCESS(request.status) ? length : 0;
}

void Status(Request& request) {
  if (request.output < sizeof(KeldCacheStatus)) {
    request.status = STATUS_BUFFER_TOO_SMALL;
    return;
  }
  KeldCacheStatus& answer = request.status_answer;
  answer.Version = KELD_STATUS_VERSION;
  // Exchanging 0 for 0 never changes the value; it is used as an atomic read.
  answer.State = static_cast<ULONG>(InterlockedCompareExchange(&KcDriver.State, 0, 0));
  answer.FsFilterConnected = KcDriver.FsFilterConnected;
  answer.DiskFilterConnected = KcDriver.DiskFilterConnected;
  request.source = &answer;
  request.bytes = sizeof answer;
}

void Statistics(Request& request) {
  // These two counters live in the cache and are copied into the shared block at each query.
  // Without a cache the block keeps its last values.
  if (KeldPageCache* cache = KcDriver.Cache) {
    std::atomic_ref<ULONG>(KcStatistics.OutstandingRequests)
        .store(static_cast<ULONG>(InterlockedCompareExchange(&cache->OutstandingRequests, 0, 0)),
               std::memory_order_relaxed);
    std::atomic_ref<ULONG>(KcStatistics.InFlightCacheWrites)
        .store(static_cast<ULONG>(InterlockedCompareExchange(&cache->InFlightCacheWrites, 0, 0)),
               std::memory_order_relaxed);
  }
  request.source = &KcStatistics;
  request.bytes = request.output < sizeof KcStatistics ? request.output : sizeof KcStatistics;
}

void Settings(Request& request) {
  request.source = &KcSettings;
  request.bytes = request.output < sizeof KcSettings ? request.output : sizeof KcSettings;
}

// The blocks change under the copy: each word is read whole, never torn.
void CopyOut(Request& request) {
  const auto* words = static_cast<const ULONG*>(request.source);
  for (ULONG_PTR at = 0; at < request.bytes; at += sizeof(ULONG)) {
    // Only single words are consistent; two words of one answer may come from different moments.
    // The const_cast serves atomic_ref, and nothing is written through it.
    const ULONG word = std::atomic_ref<ULONG>(const_cast<ULONG&>(words[at / 4])).load(std::memory_order_relaxed);
    const ULONG_PTR left = request.bytes - at;
    // The last piece may be partial: for 10 bytes the third round copies 2.
    std::memcpy(request.buffer + at, &word, left < sizeof word ? left : sizeof word);
  }
}

void Handle(ULONG code, bool internal, Request& request) {
  switch (code) {
    case IOCTL_KELD_CONNECT_DISK_FILTER:
    case IOCTL_KELD_CONNECT_FS_FILTER:
      if (!internal) {
        request.status = STATUS_INVALID_DEVICE_REQUEST;
        return;
      }
      return Connect(request, code == IOCTL_KELD_CONNECT_DISK_FILTER);
    case IOCTL_KELD_FLUSH:
      // Without a cache there is nothing to flush, and the request still succeeds.
      if (KcDriver.Cache) KcFlushCache(KcDriver.Cache);
      return;
    case IOCTL_KELD_ADD_FILE_DEFAULT:
      return AddFileDefault(request);
    case IOCTL_KELD_REMOVE_FILE:
      return RemoveFile(request);
    case IOCTL_KELD_LIST_TRACKED_FILES:
      return ListTracked(request);
    case IOCTL_KELD_LIST_CACHED_FILES:
      return ListCached(request);
    case IOCTL_KELD_GET_STATUS:
      return Status(request);
    case IOCTL_KELD_GET_STATISTICS:
      return Statistics(request);
    case IOCTL_KELD_GET_SETTINGS:
      return Settings(request);
    case IOCTL_KELD_ADD_FILE:
      return AddFile(request);
    case IOCTL_KELD_CLEAR_TRACKED_FILES:
      request.status = KcClearTrackedNames();
      return;
    default:
      // Also reached by IOCTL_KELD_GET_PAGING_FILES, which has a name but no case here.
      request.status = STATUS_INVALID_DEVICE_REQUEST;
  }
}

}  // namespace

NTSTATUS KcHandleControl(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  const ULONG code = location->Parameters.DeviceIoControl.IoControlCode;
  Request request{static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer),
                  location->Parameters.DeviceIoControl.InputBufferLength,
                  location->Parameters.DeviceIoControl.OutputBufferLength};
  try {
    if (NeedsRights(code) && !Privileged(irp)) {
      request.status = STATUS_ACCESS_DENIED;
    } else {
      Handle(code, location->MajorFunction == IRP_MJ_INTERNAL_DEVICE_CONTROL, request);
      if (request.bytes > 0 && request.source) CopyOut(request);
    }
  } catch (...) {
    // A raised status ends the request with what was reached so far.
  }
  irp->IoStatus.Information = request.bytes;
  return request.status;
}
