// TCheckConstraint and TCheckConstraints: the record-level check constraints of a
// dataset, each an expression text with the message to show when it fails, either
// set by the program (CustomConstraint) or read from the database (ImportedConstraint,
// FromDictionary). The collection belongs to its dataset. Not synchronised.
#pragma once

#include "platform/vcl/classes/collection.h"

namespace vcl {

class TCheckConstraint : public TCollectionItem {
 public:
  using inherited = TCollectionItem;

  void Assign(TPersistent* source) override;
  void DescribePublished(PropertyTable& table) override;

  const String& CustomConstraint() const { return custom_constraint_; }
  void SetCustomConstraint(const String& text) { custom_constraint_ = text; }
  const String& ErrorMessage() const { return error_message_; }
  void SetErrorMessage(const String& text) { error_message_ = text; }
  bool FromDictionary() const { return from_dictionary_; }
  void SetFromDictionary(bool value) { from_dictionary_ = value; }
  const String& ImportedConstraint() const { return imported_constraint_; }
  void SetImportedConstraint(const String& text) { imported_constraint_ = text; }

 private:
  String custom_constraint_;
  String error_message_;
  bool from_dictionary_ = false;
  String imported_constraint_;
};

class TCheckConstraints : public TOwnedCollection {
 public:
  using inherited = TOwnedCollection;

  void Create(TPersistent* owner);

  TCheckConstraint* Add() { return static_cast<TCheckConstraint*>(inherited::Add()); }
  TCheckConstraint* Items(int32_t index) const { return static_cast<TCheckConstraint*>(GetItem(index)); }
};

}  // namespace vcl
