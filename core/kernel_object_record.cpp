/*
 * Turns kernel handles into heap records whose addresses serve as core handles, and back again.
 * Creation hands the new record to the caller as a raw pointer; destruction takes it back into a
 * unique_ptr, closes the kernel handle and frees the record. Failures travel as exceptions, so
 * callers need a guard around these functions.
 */
#include "core/kernel_object_record.h"

#include <memory>

#include "core/core_error.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/text.h"

namespace vq::core {

KernelObjectRecord::KernelObjectRecord(HANDLE native, const char* name, uint32_t flags)
    : native_(native), name_(name ? name : ""), flags_(flags) {}

KernelObjectRecord::~KernelObjectRecord() {
  if (native_) CloseHandle(native_);
}

bool KernelObjectRecord::close() {
  HANDLE native = native_;
  // Cleared before the close, so the destructor does not try again after a refusal.
  native_ = nullptr;
  return CloseHandle(native) != FALSE;
}

void store_new_record(HANDLE native, const char* name, uint32_t flags, VQHANDLE* out) {
  if (!native) throw_last_error();
  std::unique_ptr<KernelObjectRecord> record;
  try {
    record = std::make_unique<KernelObjectRecord>(native, name, flags);
  } catch (...) {
    // A constructor that throws runs no destructor, so the handle is closed here.
    CloseHandle(native);
    throw;
  }
  *out = record.release();
}

KernelObjectRecord& record_of(VQHANDLE handle) {
  if (!handle || handle == VQ_NO_HANDLE) throw EVQCoreException(E_HANDLE);
  return *static_cast<KernelObjectRecord*>(handle);
}

VQRESULT destroy_record(VQHANDLE handle) {
  if (!handle) return 0;
  std::unique_ptr<KernelObjectRecord> record(&record_of(handle));
  if (!record->close()) throw_last_error();
  return 0;
}

std::u16string wide_from_ansi(const char* text) {
  if (!text || !*text) return {};
  int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (units <= 0) throw_last_error();
  std::u16string wide(static_cast<size_t>(units), u'\0');
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), units) != units) throw_last_error();
  wide.pop_back();  // the terminator the count included
  return wide;
}

}  // namespace vq::core
