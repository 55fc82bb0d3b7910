// Test helper: an outer object for aggregation tests, on the caller's stack. It counts
// the references taken on it (starting at 1, its owner's) and the queries that reach
// it, and answers only IVQUnknown, with itself. It never deletes itself.
#pragma once

#include <atomic>
#include <cstdint>

#include "classlib/pcom/interface_data.h"
#include "classlib/unknown.h"

namespace vq::pcom::testing {

class CountingOuter final : public IVQUnknown {
 public:
  HRESULT QueryInterface(const IID& iid, void** object) override {
    ++queries;
    *object = nullptr;
    if (!sameIID(iid, IID_IVQUnknown)) return E_NOINTERFACE;
    *object = static_cast<IVQUnknown*>(this);
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++count; }
  uint32_t Release() override { return --count; }

  std::atomic<uint32_t> count{1};
  int queries = 0;
};

}  // namespace vq::pcom::testing
