// Registry values of any type and bytes read back through ZwQueryValueKey with any
// buffer length, and through RtlQueryRegistryValues as multi-strings: no read past the
// value or the caller's buffer, lengths as stored.
//
// Input: u32 type, u16 buffer length, u8 flags (bit 0: store as REG_MULTI_SZ); the rest
// is the value's bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ksim/core/machine.h"
#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/fuzz_input.h"

namespace {

using ksim::testing::Check;
using ksim::testing::Take;

struct Rig {
  Rig() {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Fuzz");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    if (ZwCreateKey(&key, KEY_ALL_ACCESS, &attributes, 0, nullptr, 0, nullptr) != STATUS_SUCCESS) std::abort();
  }
  ~Rig() { ZwClose(key); }
  ksim::Machine machine;
  HANDLE key = nullptr;
};

size_t value_size;

NTSTATUS Piece(PWSTR, ULONG type, PVOID data, ULONG length, PVOID, PVOID) {
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    Check(length >= 2 && length % 2 == 0, "a string piece of odd length");
    Check(length <= value_size + 2, "a piece longer than the value");
    const auto* text = static_cast<const WCHAR*>(data);
    Check(text[length / 2 - 1] == 0, "an unterminated piece");
  }
  return STATUS_SUCCESS;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  const auto type = Take<uint32_t>(data, size);
  const auto length = Take<uint16_t>(data, size);
  const auto flags = Take<uint8_t>(data, size);
  const ULONG stored_type = (flags & 1) ? REG_MULTI_SZ : type;
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"Value");
  std::vector<uint8_t> value(data, data + size);
  value_size = value.size();
  Check(ZwSetValueKey(rig.key, &name, 0, stored_type, value.empty() ? nullptr : value.data(),
                      static_cast<ULONG>(value.size())) == STATUS_SUCCESS,
        "the value was refused");
  // A buffer of exactly `length` bytes, so the sanitizer sees a write past it.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[length ? length : 1]);
  ULONG needed = 0;
  const NTSTATUS status =
      ZwQueryValueKey(rig.key, &name, KeyValuePartialInformation, length ? buffer.get() : nullptr, length, &needed);
  constexpr size_t head = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
  Check(needed == head + value.size(), "the needed length is wrong");
  if (status == STATUS_SUCCESS) {
    auto* answer = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer.get());
    Check(answer->Type == stored_type && answer->DataLength == value.size(), "the head is wrong");
    Check(value.empty() || std::memcmp(answer->Data, value.data(), value.size()) == 0, "the bytes differ");
  } else {
    Check(status == (length < head ? STATUS_BUFFER_TOO_SMALL : STATUS_BUFFER_OVERFLOW), "a short buffer's status");
  }
  RTL_QUERY_REGISTRY_TABLE table[2] = {};
  table[0].QueryRoutine = Piece;
  table[0].Name = const_cast<PWSTR>(u"Value");
  table[0].Flags = (flags & 2) ? RTL_QUERY_REGISTRY_NOEXPAND : 0;
  RtlQueryRegistryValues(RTL_REGISTRY_CONTROL, u"Fuzz", table, nullptr, nullptr);
  return 0;
}
