// A boot over a Services key and "PagingFiles" of any bytes: no crash, no read past a
// value, no image loaded from outside the (empty) system root, and nothing left behind.
//
// Input: u32 Start, u32 Type, u8 group length, the group's bytes, u8 image path length,
// its bytes; the rest is "PagingFiles" (REG_MULTI_SZ).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ksim/core/machine.h"
#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/fuzz_input.h"

namespace {

using ksim::testing::Check;
using ksim::testing::Take;

HANDLE CreateKey(const char16_t* path) {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, path);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  HANDLE key = nullptr;
  if (ZwCreateKey(&key, KEY_ALL_ACCESS, &attributes, 0, nullptr, 0, nullptr) != STATUS_SUCCESS) std::abort();
  return key;
}

void Set(HANDLE key, const char16_t* value, ULONG type, const std::vector<uint8_t>& bytes) {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, value);
  Check(ZwSetValueKey(key, &name, 0, type, bytes.empty() ? nullptr : const_cast<uint8_t*>(bytes.data()),
                      static_cast<ULONG>(bytes.size())) == STATUS_SUCCESS,
        "a value was refused");
}

std::vector<uint8_t> TakeBytes(const uint8_t*& data, size_t& size, size_t count) {
  if (count > size) count = size;
  std::vector<uint8_t> bytes(data, data + count);
  data += count;
  size -= count;
  return bytes;
}

struct Rig {
  Rig() {
    root = std::filesystem::temp_directory_path() / ("ksim-boot-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    service = CreateKey(u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\FuzzService");
    memory = CreateKey(u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Session Manager\\Memory Management");
  }
  ~Rig() {
    ZwClose(service);
    ZwClose(memory);
    std::filesystem::remove_all(root);
  }
  ksim::Machine machine;
  std::filesystem::path root;
  HANDLE service = nullptr;
  HANDLE memory = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  const auto start = Take<uint32_t>(data, size);
  const auto type = Take<uint32_t>(data, size);
  auto as_bytes = [](uint32_t value) {
    return std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&value), reinterpret_cast<uint8_t*>(&value) + 4);
  };
  Set(rig.service, u"Start", REG_DWORD, as_bytes(start));
  Set(rig.service, u"Type", REG_DWORD, as_bytes(type));
  Set(rig.service, u"Group", REG_SZ, TakeBytes(data, size, Take<uint8_t>(data, size)));
  Set(rig.service, u"ImagePath", REG_EXPAND_SZ, TakeBytes(data, size, Take<uint8_t>(data, size)));
  Set(rig.memory, u"PagingFiles", REG_MULTI_SZ, TakeBytes(data, size, size));
  ksim::BootPlan plan;
  plan.system_root = rig.root.string();
  for (const ksim::BootFailure& failure : rig.machine.Boot(plan)) {
    // Nothing can load or open: every step that ran failed without loading anything.
    Check(failure.what == u"FuzzService" ? failure.status == STATUS_OBJECT_NAME_NOT_FOUND
                                         : !NT_SUCCESS(failure.status),
          "a boot step answered an unexpected status");
  }
  rig.machine.ShutDown();
  Check(rig.machine.Violations().empty(), "the boot recorded a violation");
  Check(rig.machine.PoolLeakReport().empty(), "the boot left pool behind");
  return 0;
}
