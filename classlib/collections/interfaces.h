// The component-style collection interfaces: Collection, List, Set, Map, MapEntry, the
// four iterator interfaces and IVQComparator. Pure virtual classes without virtual
// destructors; the slot order is the declaration order and is a binary contract.
//
// Ownership: every element, iterator or view handed out is a counted reference the
// caller owns. A container holds one reference per stored element (null allowed).
// Moving between a container object and these interfaces is a language-level cast;
// QueryInterface never answers them. Nothing here locks or blocks; a container shared
// between threads is guarded by its user.
#pragma once

#include <cstdint>

#include "classlib/com_object.h"
#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/unknown.h"
#include "classlib/vqcl_api.h"

// Decides equality (Compare gives 0) and hashing of a container's elements.
struct VQCL_API IVQComparator : IVQUnknown {
  virtual HRESULT Compare(const IVQUnknown* a, const IVQUnknown* b, int32_t* result) = 0;
  virtual HRESULT Hash(const IVQUnknown* a, uint32_t* result) = 0;

 protected:
  ~IVQComparator() = default;
};

inline constexpr IID IID_IVQComparator = {
    0x176573E2, 0xC217, 0x4F04, {0xAD, 0x8E, 0xE6, 0x77, 0xCA, 0x68, 0x32, 0x45}};

namespace vq::collections::pcom {

using Element = Reference<IVQUnknown>;

// An object seen as an element: a vq::Object has two IVQUnknown bases, and the
// containers always use the one of its vq::ComObject.
inline const IVQUnknown* asElement(const ComObject* object) { return object; }

struct VQCL_API ConstIterator : IVQUnknown {
  virtual bool hasNext() = 0;
  virtual Element next() = 0;

 protected:
  ~ConstIterator() = default;
};

struct VQCL_API Iterator : virtual ConstIterator {
  virtual void remove() = 0;

 protected:
  ~Iterator() = default;
};

struct VQCL_API ConstListIterator : virtual ConstIterator {
  virtual bool hasPrevious() = 0;
  virtual Element previous() = 0;
  virtual int32_t nextIndex() = 0;
  virtual int32_t previousIndex() = 0;

 protected:
  ~ConstListIterator() = default;
};

struct VQCL_API ListIterator : virtual ConstListIterator, virtual Iterator {
  virtual bool add(const IVQUnknown* element) = 0;
  virtual void set(const IVQUnknown* element) = 0;

 protected:
  ~ListIterator() = default;
};

struct VQCL_API Collection : IVQUnknown {
  virtual bool add(const IVQUnknown* element) = 0;
  virtual bool addAll(const Collection& c) = 0;
  virtual void clear() = 0;
  virtual int32_t compareTo(const Object* other) const = 0;
  virtual bool contains(const IVQUnknown* element) const = 0;
  virtual bool containsAll(const Collection& c) const = 0;
  virtual Reference<Iterator> createIterator() = 0;
  virtual Reference<ConstIterator> createConstIterator() const = 0;
  virtual bool equals(const Object* other) const = 0;
  virtual int32_t getSize() const = 0;
  virtual uint32_t hashCode() const = 0;
  virtual bool remove(const IVQUnknown* element) = 0;
  virtual bool removeAll(const Collection& c) = 0;
  virtual bool retainAll(const Collection& c) = 0;

  bool isEmpty() const { return getSize() == 0; }

 protected:
  ~Collection() = default;
};

struct VQCL_API List : virtual Collection {
  using Collection::add;
  using Collection::addAll;
  using Collection::remove;
  virtual bool add(int32_t index, const IVQUnknown* element) = 0;
  virtual bool addAll(int32_t index, const Collection& c) = 0;
  virtual Element remove(int32_t index) = 0;
  virtual Reference<ListIterator> createListIterator(int32_t index) = 0;
  virtual Reference<ConstListIterator> createConstListIterator(int32_t index) const = 0;
  virtual Reference<List> createSubList(int32_t from, int32_t to) = 0;
  virtual Reference<List> createSubList(int32_t from, int32_t to) const = 0;
  virtual Element get(int32_t index) const = 0;
  virtual int32_t indexOf(const IVQUnknown* element) const = 0;
  virtual int32_t lastIndexOf(const IVQUnknown* element) const = 0;
  virtual Element set(int32_t index, const IVQUnknown* element) = 0;

 protected:
  ~List() = default;
};

struct VQCL_API Set : virtual Collection {
 protected:
  ~Set() = default;
};

struct VQCL_API MapEntry : IVQUnknown {
  virtual int32_t compareTo(const Object* other) const = 0;
  virtual bool equals(const Object* other) const = 0;
  virtual Element getKey() const = 0;
  virtual Element getValue() const = 0;
  virtual uint32_t hashCode() const = 0;
  virtual Element setValue(const IVQUnknown* value) = 0;

 protected:
  ~MapEntry() = default;
};

struct VQCL_API Map : IVQUnknown {
  virtual void clear() = 0;
  virtual int32_t compareTo(const Object* other) const = 0;
  virtual bool containsKey(const IVQUnknown* key) const = 0;
  virtual bool containsValue(const IVQUnknown* value) const = 0;
  virtual Reference<Set> createEntrySet() const = 0;
  virtual Reference<Set> createEntrySet() = 0;
  virtual Reference<Set> createKeySet() const = 0;
  virtual Reference<Set> createKeySet() = 0;
  virtual Reference<Collection> createValueCollection() const = 0;
  virtual Reference<Collection> createValueCollection() = 0;
  virtual bool equals(const Object* other) const = 0;
  virtual Element get(const IVQUnknown* key) const = 0;
  virtual int32_t getSize() const = 0;
  virtual uint32_t hashCode() const = 0;
  virtual Element put(const IVQUnknown* key, const IVQUnknown* value) = 0;
  virtual void putAll(const Map& m) = 0;
  virtual Element remove(const IVQUnknown* key) = 0;

  bool isEmpty() const { return getSize() == 0; }

 protected:
  ~Map() = default;
};

// A counted reference to an element given as a const pointer: containers own their
// elements by counted reference, and counting does not change the element.
inline Element hold(const IVQUnknown* element) { return Element(const_cast<IVQUnknown*>(element)); }

}  // namespace vq::collections::pcom
