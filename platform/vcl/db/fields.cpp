/*
 * Keeps the ordered list of a dataset's fields and finds them by name, number or position. The
 * list also ends its fields: destroying or clearing it frees each one, and a field takes itself
 * out through Remove. Lookups scan from the front and ignore case in names; the ByName form raises
 * where FindField returns null.
 */
#include "platform/vcl/db/fields.h"

#include <algorithm>

#include "platform/vcl/classes/list.h"
#include "platform/vcl/db/data_set.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/rtl/text.h"

namespace vcl {

void TFields::Create(TDataSet* data_set) {
  inherited::Create();
  data_set_ = data_set;
}

void TFields::Destroy() {
  Clear();
  inherited::Destroy();
}

TField* TFields::Fields(int32_t index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return fields_[index];
}

int32_t TFields::IndexOf(const TField* field) const {
  auto it = std::find(fields_.begin(), fields_.end(), field);
  return it == fields_.end() ? -1 : static_cast<int32_t>(it - fields_.begin());
}

TField* TFields::FindField(std::u16string_view name) const {
  for (TField* field : fields_) {
    if (AnsiSameText(field->FieldName(), name)) return field;
  }
  return nullptr;
}

TField* TFields::FieldByName(std::u16string_view name) const {
  TField* field = FindField(name);
  if (field == nullptr) DatabaseErrorFmt(SFieldNotFound, {String(name)}, data_set_);
  return field;
}

TField* TFields::FieldByNumber(int32_t field_no) const {
  for (TField* field : fields_) {
    if (field->FieldNo() == field_no) return field;
  }
  return nullptr;
}

// Names must be unique, but fields with no name yet skip the check, so several may be listed at
// once.
void TFields::Add(TField* field) {
  if (!field->FieldName().empty()) {
    TField* other = FindField(field->FieldName());
    if (other != nullptr && other != field) DatabaseErrorFmt(SDuplicateFieldName, {field->FieldName()}, data_set_);
  }
  fields_.push_back(field);
}

void TFields::Remove(TField* field) { std::erase(fields_, field); }

void TFields::SetFieldIndex(TField* field, int32_t index) {
  const int32_t current = IndexOf(field);
  if (current < 0) return;
  // The index is the final position, counted after the field is taken out. In A, B, C, moving A to
  // 9 clamps to 2, leaves B, C and gives B, C, A.
  index = std::clamp(index, 0, Count() - 1);
  fields_.erase(fields_.begin() + current);
  fields_.insert(fields_.begin() + index, field);
}

void TFields::Clear() {
  while (!fields_.empty()) Free(fields_.back());  // each field leaves the list as it goes
}

}  // namespace vcl
