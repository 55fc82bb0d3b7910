/*
 * Hands out a set's names one by one across a COM interface, with the iterator's work run inside
 * comBarrier.
 */
#include "classlib/log/field_iterator.h"

#include "classlib/com_barrier.h"
#include "classlib/result_exception.h"
#include "classlib/util/copy_char_buffer.h"

namespace vq::log {

namespace {

// Runs while m_names is initialised, before createConstIterator is called on it.
Reference<collections::Set<String>> checked(Reference<collections::Set<String>> names) {
  if (!names) throw ResultException(E_POINTER);
  return names;
}

}  // namespace

VQ_BEGIN_INTERFACE_MAP(FieldIterator)
  VQ_INTERFACE_ENTRY(pcom::IFieldIterator, pcom::IID_IFieldIterator)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

FieldIterator::FieldIterator(Reference<collections::Set<String>> names)
    : m_names(checked(std::move(names))), m_iterator(m_names->createConstIterator()) {}

FieldIterator::~FieldIterator() = default;

HRESULT FieldIterator::HasNext() {
  // S_FALSE is a success code too, so callers must compare with S_OK.
  return comBarrier([&]() -> HRESULT { return m_iterator.hasNext() ? S_OK : S_FALSE; });
}

HRESULT FieldIterator::Next(IVQCharBuffer* name) {
  if (!name) return E_POINTER;
  return comBarrier([&] {
    // Fetched before the copy, so a failure here leaves the caller's buffer untouched.
    Reference<String> next = m_iterator.next();
    VQCopyCharBuffer(name, next.get());
  });
}

}  // namespace vq::log
