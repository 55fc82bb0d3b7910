// A log processor for tests: keeps every entry it is given (with a reference), and
// throws vq::Exception instead when told to. Guarded by the caller (a
// vq::log::MultiProcessor serialises its processors).
#pragma once

#include <vector>

#include "classlib/exception.h"
#include "classlib/log/ilog_entry.h"
#include "classlib/log/ilog_processor.h"
#include "classlib/object.h"
#include "classlib/reference.h"

namespace vq::log::testing {

class RecordingProcessor : public Object, public ILogProcessor {
 public:
  HRESULT QueryInterface(const IID& iid, void** out) override { return Object::QueryInterface(iid, out); }
  uint32_t AddRef() override { return InternalAddRef(); }
  uint32_t Release() override { return InternalRelease(); }

  void process(const ILogEntry* entry) override {
    if (fail) throw Exception(String(u"processor failed"));
    entries.emplace_back(const_cast<ILogEntry*>(entry));
  }

  bool fail = false;
  std::vector<Reference<ILogEntry>> entries;
};

}  // namespace vq::log::testing
