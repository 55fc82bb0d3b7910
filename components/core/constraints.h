// The parsed constraints and default expressions a dataset keeps (unit Vlparser):
// each item holds its text, its error message, the field it belongs to (-1: the
// record) and the parser of its text, which it owns. Not synchronised.
#pragma once

#include <cstdint>

#include "components/core/dacore_api.h"
#include "platform/vcl/classes/collection.h"

namespace vl {

class TExprParser;

class W64DACORE_API TConstraintItem : public vcl::TCollectionItem {
 public:
  using inherited = vcl::TCollectionItem;

  void Destroy() override;

  int32_t FieldNum = -1;
  vcl::String Expression;
  vcl::String ErrorMessage;
  // Owned: freed with the item.
  TExprParser* Parser = nullptr;
};

class W64DACORE_API TConstraintCollection : public vcl::TCollection {
 public:
  using inherited = vcl::TCollection;

  void Create() { inherited::Create(vcl::ItemClass<TConstraintItem>); }
  TConstraintItem* Add() { return static_cast<TConstraintItem*>(inherited::Add()); }
  TConstraintItem* Insert(int32_t index) { return static_cast<TConstraintItem*>(inherited::Insert(index)); }
  TConstraintItem* FindItemID(int32_t id) const { return static_cast<TConstraintItem*>(inherited::FindItemID(id)); }
  TConstraintItem* Items(int32_t index) const { return static_cast<TConstraintItem*>(GetItem(index)); }
};

}  // namespace vl
