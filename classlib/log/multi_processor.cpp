#include "classlib/log/multi_processor.h"

#include "classlib/result_exception.h"
#include "classlib/sync/scoped_lock.h"

namespace vq::log {

VQ_BEGIN_INTERFACE_MAP(MultiProcessor)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

MultiProcessor::MultiProcessor() : m_processors(new collections::pcom::LinkedList()) {}

MultiProcessor::~MultiProcessor() = default;

Reference<MultiProcessor> MultiProcessor::create() { return Reference<MultiProcessor>(new MultiProcessor()); }

void MultiProcessor::add(ILogProcessor* processor) {
  if (!processor) throw ResultException(E_POINTER);
  // Stored as the processor's own IVQUnknown base, so process can cast it back.
  m_processors->add(static_cast<const IVQUnknown*>(processor));
}

void MultiProcessor::process(const ILogEntry* entry) {
  if (!entry) throw ResultException(E_POINTER);
  sync::ScopedLock hold(&m_lock);
  Reference<collections::pcom::ConstIterator> walk = m_processors->createConstIterator();
  while (walk->hasNext()) {
    // The element keeps a reference on the processor while it runs.
    collections::pcom::Element element = walk->next();
    static_cast<ILogProcessor*>(element.get())->process(entry);
  }
}

}  // namespace vq::log
