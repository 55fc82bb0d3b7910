// TAliasItem and TAliasList: the session's aliases (name=value parameter lines under a
// name) and its configuration aliases waiting for the driver to write them.
//
// A TAliasList is a string list whose objects are TAliasItems that it owns; the lines
// themselves stay empty and the item's Name is the key. Names compare exactly (the
// 8-bit bytes, letter case counting): the session's IsAlias is the look-up that
// ignores case. Not synchronised.
#pragma once

#include <cstdint>

#include "components/core/dacore_api.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/rtl/types.h"

namespace vl {

class W64DACORE_API TAliasItem : public vcl::TObject {
 public:
  using inherited = vcl::TObject;

  void Create();
  void Destroy() override;

  vcl::AnsiString Name;
  vcl::TStringList* Params = nullptr;  // owned
  bool IsAdd = false;                  // a new alias rather than a change of one
};

class W64DACORE_API TAliasList : public vcl::TStringList {
 public:
  using inherited = vcl::TStringList;

  void Destroy() override;

  // The string list's operations, typed to the items.
  int32_t AddObject(const vcl::String& text, TAliasItem* item) { return inherited::AddObject(text, item); }
  void InsertObject(int32_t index, const vcl::String& text, TAliasItem* item) {
    inherited::InsertObject(index, text, item);
  }
  void PutObject(int32_t index, TAliasItem* item) { inherited::PutObject(index, item); }
  int32_t IndexOfObject(const TAliasItem* item) const { return inherited::IndexOfObject(item); }
  // Raises EInvalidCast when the object at `index` is not an alias item.
  TAliasItem* GetObject(int32_t index) const override;
  // Frees the item at `index`; an index outside the list raises EListError.
  void Delete(int32_t index) override;
  // Frees every item.
  void Clear() override;

  // The first item named exactly `alias_name`; -1 or nil when none.
  int32_t IndexOfAlias(const vcl::AnsiString& alias_name) const;
  vcl::TStringList* GetParams(const vcl::AnsiString& alias_name) const;
  // Nothing when no item has the name.
  void SetParams(const vcl::AnsiString& alias_name, vcl::TStrings* params);
};

}  // namespace vl
