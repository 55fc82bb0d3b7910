/*
 * Translates the flags word into the arguments of CreateFileW and tells a newly created file from
 * one that was already there. A refused disposition returns before any file is touched. The
 * caller's handle is set only after the open and the optional seek have both succeeded.
 */
#include "backup/eventhook/open_file_with_flags.h"

#include "platform/win32/files.h"
#include "platform/win32/handle_table.h"

namespace {

constexpr uint32_t kRead = 0x80000000;
constexpr uint32_t kWrite = 0x40000000;
constexpr uint32_t kDispositionField = 0x700;
constexpr uint32_t kCreatesBit = 0x100;
constexpr uint32_t kWriteThrough = 0x1000;
constexpr uint32_t kAppend = 0x0008;
constexpr uint32_t kAnyWriteBit = 0222;

// 0 for the two refused values of the field.
DWORD dispositionOf(uint32_t flags) {
  switch (flags & kDispositionField) {
    case 0x000:
      return OPEN_EXISTING;
    case 0x100:
      return OPEN_ALWAYS;
    case 0x200:
      return TRUNCATE_EXISTING;
    case 0x300:
      return CREATE_ALWAYS;
    case 0x500:
    case 0x700:
      return CREATE_NEW;
    default:
      return 0;
  }
}

}  // namespace

VQRESULT openFileWithFlags(const char16_t* path, uint32_t flags, uint32_t permission, uint32_t shareMode,
                           VQHANDLE* handle) {
  *handle = VQ_NO_HANDLE;
  DWORD disposition = dispositionOf(flags);
  if (disposition == 0) return VQResultFromNative(ERROR_INVALID_PARAMETER);

  DWORD access = 0;
  if (flags & kRead) access |= GENERIC_READ;
  if (flags & kWrite) access |= GENERIC_WRITE;
  // With 0x100 and permission 0444, no bit of 0222 is set, so a new file is read-only; permission
  // 192 is octal 0300, which contains 0200, so it stays normal.
  DWORD attributes =
      (flags & kCreatesBit) && !(permission & kAnyWriteBit) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
  if (flags & kWriteThrough) attributes |= FILE_FLAG_WRITE_THROUGH;

  // For the two "always" dispositions a successful call sets the last error to
  // ERROR_ALREADY_EXISTS when the file existed, and to 0 when it was created.
  HANDLE file = CreateFileW(path, access, shareMode, nullptr, disposition, attributes, nullptr);
  if (file == INVALID_HANDLE_VALUE) return VQResultFromNative(GetLastError());
  // Read before the seek, which may change the last error.
  bool created = (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS) && GetLastError() == 0;
  LARGE_INTEGER start{};
  if ((flags & kAppend) && !SetFilePointerEx(file, start, nullptr, FILE_END)) {
    VQRESULT failure = VQResultFromNative(GetLastError());
    // The caller never sees this handle, so it must be closed here.
    CloseHandle(file);
    return failure;
  }
  *handle = file;
  return created ? kOpenCreatedFile : 0;
}
