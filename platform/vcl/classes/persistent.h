// TPersistent: an object that can be assigned from another and that publishes
// properties for streaming.
//
// `Assign(source)` asks the source to assign itself (`AssignTo`); a class that knows
// how to copy a source overrides Assign and calls `inherited::Assign` for the rest.
// When neither side knows the other, EConvertError "Cannot assign a TFoo to a TBar"
// (a nil source is "nil").
//
// `DescribePublished` enters the published properties into a property table,
// `inherited` first, so the table lists them in declaration order from the root
// class down; `DefineProperties` adds the properties that are streamed by code of
// their own (binary data). `GetOwner` answers the object that owns this one for
// naming and streaming, nil by default. Not synchronised.
#pragma once

#include "platform/vcl/classes/object.h"

namespace vcl {

class PropertyTable;
class TFiler;

class TPersistent : public TObject {
 public:
  using inherited = TObject;

  virtual void Assign(TPersistent* source);
  virtual TPersistent* GetOwner();
  virtual void DescribePublished(PropertyTable& table);
  virtual void DefineProperties(TFiler& filer);

 protected:
  virtual void AssignTo(TPersistent* dest);
  [[noreturn]] void AssignError(TPersistent* source);
};

}  // namespace vcl
