// vq::log::MultiProcessor: a log processor that hands each entry to a list of
// processors in the order they were added.
//
// Holds one reference to each processor. process is serialised by a private mutex
// (held while the processors run, so it blocks while another thread processes); add
// takes no lock: add every processor before entries flow. An exception from a
// processor passes out after the mutex is released; the processors after it are
// skipped. A null processor or entry throws vq::ResultException E_POINTER.
#pragma once

#include "classlib/collections/linked_list.h"
#include "classlib/log/ilog_processor.h"
#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/sync/mutex.h"
#include "classlib/vqcl_api.h"

namespace vq::log {

class VQCL_API MultiProcessor : public Object, public ILogProcessor {
 public:
  MultiProcessor();
  ~MultiProcessor() override;

  // A new, empty one.
  static Reference<MultiProcessor> create();

  VQ_DECLARE_INTERFACE_MAP()

  // Appends `processor` to the list.
  void add(ILogProcessor* processor);
  void process(const ILogEntry* entry) override;

 private:
  // Each element an ILogProcessor. Held by reference: its iterators hold one too.
  Reference<collections::pcom::LinkedList> m_processors;
  sync::Mutex m_lock;
};

}  // namespace vq::log
