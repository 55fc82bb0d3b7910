// ksim::KernelRegistry: the Zw* registry calls over the machine's RegistryBackend.
//
// A key handle names a key object (the backend's key), closed by ZwClose. Only
// "\Registry\Machine" is there; other roots are not found. Thread-safe.
#pragma once

#include <atomic>
#include <memory>
#include <string_view>

#include "platform/ksim/registry.h"
#include "platform/ksim/system/registry_backend.h"

namespace ksim {

class KernelRegistry {
 public:
  explicit KernelRegistry(std::shared_ptr<vqwin::RegistryStore> store) : backend(std::move(store)) {}

  RegistryBackend backend;

  // The next `count` registry calls fail with STATUS_INSUFFICIENT_RESOURCES.
  void FailCalls(int count) { failures_.store(count, std::memory_order_relaxed); }
  // Whether this call is one of them (and counts it).
  bool InjectedFailure();

  // The key `attributes` names (relative to its root key, or a "\Registry\Machine" name).
  NTSTATUS Resolve(POBJECT_ATTRIBUTES attributes, bool create, RegistryKey& key, bool* created);
  // The key an open handle names.
  NTSTATUS KeyOfHandle(HANDLE handle, RegistryKey& key);
  NTSTATUS Insert(const RegistryKey& key, PHANDLE handle);

  static NTSTATUS StatusOf(uint32_t error);

 private:
  std::atomic<int> failures_{0};
};

}  // namespace ksim
