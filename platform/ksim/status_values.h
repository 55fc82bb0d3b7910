// NTSTATUS values of the kernel stand-in.
//
// Values the drivers quote are the Windows values; the others are ours (no test
// asserts them). A status is a success when its top bit is clear.
#pragma once

#include "platform/ksim/kernel_types.h"

// Turns the unsigned code into the signed status with the same bits: 0xC0000001 becomes a negative
// number, 0x00000103 stays 259. NT_SUCCESS depends on this sign.
constexpr NTSTATUS NtStatus(uint32_t value) { return static_cast<NTSTATUS>(value); }

constexpr NTSTATUS STATUS_SUCCESS = 0;
// A completion routine's answer that lets the completion go on upward.
constexpr NTSTATUS STATUS_CONTINUE_COMPLETION = STATUS_SUCCESS;
constexpr NTSTATUS STATUS_ABANDONED = NtStatus(0x00000080);
// The top bit is clear, so a wait that timed out still passes NT_SUCCESS; callers have to compare
// with this value itself.
constexpr NTSTATUS STATUS_TIMEOUT = NtStatus(0x00000102);
// Also passes NT_SUCCESS although the request is not finished. A caller must check for it before
// it relies on the result.
constexpr NTSTATUS STATUS_PENDING = NtStatus(0x00000103);
// Counts as a success by its top bit, so a mount answered this way has to be recognised by its
// value.
constexpr NTSTATUS STATUS_FS_DRIVER_REQUIRED = NtStatus(0x0000019C);
// A warning: the top two bits are 10, so both NT_SUCCESS and NT_ERROR are false. A test of only
// one of them puts it with the errors or with the successes.
constexpr NTSTATUS STATUS_BUFFER_OVERFLOW = NtStatus(0x80000005);
constexpr NTSTATUS STATUS_NO_MORE_ENTRIES = NtStatus(0x8000001A);
constexpr NTSTATUS STATUS_UNSUCCESSFUL = NtStatus(0xC0000001);
constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = NtStatus(0xC0000002);
constexpr NTSTATUS STATUS_INVALID_INFO_CLASS = NtStatus(0xC0000003);
constexpr NTSTATUS STATUS_INFO_LENGTH_MISMATCH = NtStatus(0xC0000004);
constexpr NTSTATUS STATUS_ACCESS_VIOLATION = NtStatus(0xC0000005);
constexpr NTSTATUS STATUS_INVALID_HANDLE = NtStatus(0xC0000008);
constexpr NTSTATUS STATUS_INVALID_PARAMETER = NtStatus(0xC000000D);
constexpr NTSTATUS STATUS_NO_SUCH_DEVICE = NtStatus(0xC000000E);
constexpr NTSTATUS STATUS_NO_SUCH_FILE = NtStatus(0xC000000F);
constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = NtStatus(0xC0000010);
constexpr NTSTATUS STATUS_END_OF_FILE = NtStatus(0xC0000011);
constexpr NTSTATUS STATUS_NO_MEMORY = NtStatus(0xC0000017);
constexpr NTSTATUS STATUS_ACCESS_DENIED = NtStatus(0xC0000022);
constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = NtStatus(0xC0000023);
constexpr NTSTATUS STATUS_OBJECT_TYPE_MISMATCH = NtStatus(0xC0000024);
constexpr NTSTATUS STATUS_OBJECT_NAME_INVALID = NtStatus(0xC0000033);
constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = NtStatus(0xC0000034);
constexpr NTSTATUS STATUS_OBJECT_NAME_COLLISION = NtStatus(0xC0000035);
constexpr NTSTATUS STATUS_DISK_FULL = NtStatus(0xC000007F);
constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = NtStatus(0xC000009A);
constexpr NTSTATUS STATUS_DEVICE_NOT_READY = NtStatus(0xC00000A3);
constexpr NTSTATUS STATUS_NOT_SUPPORTED = NtStatus(0xC00000BB);
constexpr NTSTATUS STATUS_INVALID_ADDRESS = NtStatus(0xC0000141);
constexpr NTSTATUS STATUS_UNRECOGNIZED_VOLUME = NtStatus(0xC000014F);
constexpr NTSTATUS STATUS_INVALID_DEVICE_STATE = NtStatus(0xC0000184);
constexpr NTSTATUS STATUS_IO_DEVICE_ERROR = NtStatus(0xC0000185);
constexpr NTSTATUS STATUS_INVALID_BUFFER_SIZE = NtStatus(0xC0000206);
// The answer of a completion routine that stops the completion there, so that the routine's driver
// owns the request again and must complete or free it later.
constexpr NTSTATUS STATUS_MORE_PROCESSING_REQUIRED = NtStatus(0xC0000016);
constexpr NTSTATUS STATUS_CANCELLED = NtStatus(0xC0000120);
constexpr NTSTATUS STATUS_INVALID_IMAGE_FORMAT = NtStatus(0xC000007B);
constexpr NTSTATUS STATUS_OBJECT_PATH_NOT_FOUND = NtStatus(0xC000003A);

// The sign is the top bit, so the test needs no mask. It is false for warnings as well as for
// errors.
constexpr bool NT_SUCCESS(NTSTATUS status) { return status >= 0; }
// An error, not a warning: the top two bits are set.
constexpr bool NT_ERROR(NTSTATUS status) { return (static_cast<uint32_t>(status) >> 30) == 3; }
