// AbstractCollection and AbstractSet: the generic bases that implement Collection on
// top of a derived class's iterators and size. The container owns its comparator (one
// counted reference) and its elements. Not thread-safe: the user guards a shared
// container. Nothing blocks.
//
// Equality is the comparator's: with the default comparator a container that mixes
// element kinds (say vq::String and numbers) raises vq::ResultException (E_FAIL) from
// contains, remove and the like, because a String compared with a non-string fails.
#pragma once

#include <cstdint>

#include "classlib/collections/interfaces.h"
#include "classlib/collections/unknown_forward.h"
#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/vqcl_api.h"

namespace vq::collections::pcom {

class VQCL_API AbstractCollection : public Object, public virtual Collection {
 public:
  // The default comparator, or the one given (null: the default).
  AbstractCollection();
  explicit AbstractCollection(const IVQComparator* comparator);
  ~AbstractCollection() override;

  VQ_COLLECTION_UNKNOWN(Object)

  bool add(const IVQUnknown* element) override;  // vq::UnsupportedOperationException
  bool addAll(const Collection& c) override;
  void clear() override;
  bool contains(const IVQUnknown* element) const override;
  bool containsAll(const Collection& c) const override;
  bool remove(const IVQUnknown* element) override;
  bool removeAll(const Collection& c) override;
  bool retainAll(const Collection& c) override;

  // Those of vq::Object: address order, identity, address hash.
  int32_t compareTo(const Object* other) const override;
  bool equals(const Object* other) const override;
  uint32_t hashCode() const override;

  IVQComparator* getComparator() const { return m_comparator.get(); }

 protected:
  // The comparator's answers; a failure code throws vq::ResultException.
  int32_t compareElements(const IVQUnknown* a, const IVQUnknown* b) const;
  uint32_t hashElement(const IVQUnknown* a) const;

  Reference<IVQComparator> m_comparator;
};

class VQCL_API AbstractSet : public AbstractCollection, public virtual Set {
 public:
  AbstractSet() = default;
  explicit AbstractSet(const IVQComparator* comparator) : AbstractCollection(comparator) {}
  ~AbstractSet() override;
};

}  // namespace vq::collections::pcom
