// vq::pcom::Module: a component module as the objects it made see it.
//
// Here only its lock count: the number of its objects alive with at least one
// reference, plus server locks and client references to its class factories. The
// count is changed only by atomic increment and decrement, so any thread may call
// AddRef and Release; neither blocks. The rest of the module (class table,
// factories, registration) is declared where component modules are built.
#pragma once

#include <atomic>
#include <cstdint>

#include "classlib/vqcl_api.h"

namespace vq::pcom {

class VQCL_API Module {
 public:
  Module() = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Non-virtual on purpose: objects of any module reach the count the same way.
  int32_t AddRef() { return m_lockCount.fetch_add(1, std::memory_order_relaxed) + 1; }
  int32_t Release() { return m_lockCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  int32_t getLockCount() const { return m_lockCount.load(std::memory_order_acquire); }

 protected:
  std::atomic<int32_t> m_lockCount{0};
};

}  // namespace vq::pcom
