// vq::log::FieldIterator: walks a set of log-entry field names for another module
// (vq::log::pcom::IFieldIterator, the interface it answers to QueryInterface besides
// those of vq::Object).
//
// Holds a reference to the set and an iterator over it. One thread at a time;
// nothing blocks. Next after the last name answers the iterator's failure (E_FAIL);
// a null buffer answers E_POINTER.
#pragma once

#include "classlib/collections/typed_collections.h"
#include "classlib/log/pcom/ifield_iterator.h"
#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/vqcl_api.h"

namespace vq::log {

class VQCL_API FieldIterator : public Object, public pcom::IFieldIterator {
 public:
  // vq::ResultException E_POINTER for a null set.
  explicit FieldIterator(Reference<collections::Set<String>> names);
  ~FieldIterator() override;

  VQ_DECLARE_INTERFACE_MAP()

  HRESULT HasNext() override;
  HRESULT Next(IVQCharBuffer* name) override;

 private:
  Reference<collections::Set<String>> m_names;
  collections::ConstIterator<String> m_iterator;
};

}  // namespace vq::log
