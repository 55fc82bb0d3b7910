/*
 * Keeps alias items by name and owns them. Clear and Destroy both empty the list through Delete,
 * which frees each item, and the parameter look-ups rest on IndexOfAlias, a linear scan in list
 * order.
 */
#include "components/core/alias_list.h"

#include "platform/vcl/rtl/exceptions.h"

namespace vl {

void TAliasItem::Create() { Params = vcl::New<vcl::TStringList>(); }

void TAliasItem::Destroy() {
  vcl::FreeAndNil(Params);
  inherited::Destroy();
}

void TAliasList::Destroy() {
  Clear();
  inherited::Destroy();
}

void TAliasList::Clear() {
  while (GetCount() > 0) Delete(0);
}

TAliasItem* TAliasList::GetObject(int32_t index) const {
  vcl::TObject* object = inherited::GetObject(index);
  if (object == nullptr) return nullptr;
  // An empty slot has already answered nil; only an object of another class raises.
  auto* item = dynamic_cast<TAliasItem*>(object);
  if (item == nullptr) throw vcl::EInvalidCast(vcl::String(u"Invalid class typecast"));
  return item;
}

void TAliasList::Delete(int32_t index) {
  if (index >= 0 && index < GetCount()) {
    // Fetched before the removal, since the slot is gone afterwards, and through the base, so no
    // typecast can raise here.
    vcl::TObject* item = inherited::GetObject(index);
    inherited::Delete(index);
    vcl::Free(item);
    return;
  }
  inherited::Delete(index);
}

int32_t TAliasList::IndexOfAlias(const vcl::AnsiString& alias_name) const {
  for (int32_t i = 0; i < GetCount(); ++i) {
    if (GetObject(i)->Name == alias_name) return i;
  }
  return -1;
}

vcl::TStringList* TAliasList::GetParams(const vcl::AnsiString& alias_name) const {
  const int32_t index = IndexOfAlias(alias_name);
  return index < 0 ? nullptr : GetObject(index)->Params;
}

void TAliasList::SetParams(const vcl::AnsiString& alias_name, vcl::TStrings* params) {
  // The lines go into the item's own list; the caller's `params` is not adopted.
  vcl::TStringList* held = GetParams(alias_name);
  if (held != nullptr) held->Assign(params);
}

}  // namespace vl
