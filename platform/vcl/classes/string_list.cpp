/*
 * Keeps each line and its object pointer together in one vector, so inserts, deletes and sorts
 * move them as a pair. Edits run their checks first, then Changing, then touch the vector, then
 * Changed, so a raise from a check or from Changing leaves the lines as they were. Adds to a
 * sorted list take their place from Find, which relies on the lines being in CompareStrings order;
 * SetSorted and SetCaseSensitive establish that order through Sort.
 */
#include "platform/vcl/classes/string_list.h"

#include <algorithm>

#include "platform/vcl/classes/classes_consts.h"
#include "platform/vcl/classes/list.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/text.h"

namespace vcl {
namespace {

[[noreturn]] void SortedListError() { throw EListError(SSortedListError); }

}  // namespace

// The handlers go first and the vector is emptied directly, not through Clear, so the teardown
// sends no notices.
void TStringList::Destroy() {
  OnChange = nullptr;
  OnChanging = nullptr;
  items_.clear();
  inherited::Destroy();
}

// `limit` is exclusive: Insert passes the count plus one, so an index equal to the count appends.
void TStringList::CheckIndex(int32_t index, int32_t limit) const {
  if (index < 0 || index >= limit) ListIndexError(index);
}

String TStringList::Get(int32_t index) const {
  CheckIndex(index, GetCount());
  return items_[index].text;
}

int32_t TStringList::GetCount() const { return static_cast<int32_t>(items_.size()); }

TObject* TStringList::GetObject(int32_t index) const {
  CheckIndex(index, GetCount());
  return items_[index].object;
}

void TStringList::Put(int32_t index, const String& text) {
  if (sorted_) SortedListError();
  CheckIndex(index, GetCount());
  Changing();
  items_[index].text = text;
  Changed();
}

void TStringList::PutObject(int32_t index, TObject* object) {
  CheckIndex(index, GetCount());
  Changing();
  items_[index].object = object;
  Changed();
}

void TStringList::Insert(int32_t index, const String& text) {
  if (sorted_) SortedListError();
  CheckIndex(index, GetCount() + 1);
  InsertItem(index, text, nullptr);
}

// Checks neither index nor order; Insert and AddObject must do so before the call.
void TStringList::InsertItem(int32_t index, const String& text, TObject* object) {
  Changing();
  items_.insert(items_.begin() + index, Item{text, object});
  Changed();
}

void TStringList::Delete(int32_t index) {
  CheckIndex(index, GetCount());
  Changing();
  items_.erase(items_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}

int32_t TStringList::Add(const String& text) { return AddObject(text, nullptr); }

// Unsorted, the index stays at the count and the line is appended. Sorted, Find overwrites it even
// when it answers false: adding "b" to "a", "c" gives 1. With dupIgnore the held line keeps its
// own object and `object` is not stored.
int32_t TStringList::AddObject(const String& text, TObject* object) {
  int32_t index = GetCount();
  if (sorted_ && Find(text, index)) {
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) throw EListError(SDuplicateString);
  }
  InsertItem(index, text, object);
  return index;
}

int32_t TStringList::IndexOf(std::u16string_view text) const {
  if (!sorted_) return inherited::IndexOf(text);
  int32_t index = -1;
  return Find(text, index) ? index : -1;
}

// The lower bound is the first line not less than `text`, so among equal lines the first is found.
// The end test must precede the comparison, as there is no line to read there.
bool TStringList::Find(std::u16string_view text, int32_t& index) const {
  auto it = std::lower_bound(items_.begin(), items_.end(), text,
                             [this](const Item& item, std::u16string_view t) { return CompareStrings(item.text, t) < 0; });
  index = static_cast<int32_t>(it - items_.begin());
  return it != items_.end() && CompareStrings(it->text, text) == 0;
}

void TStringList::Sort() {
  if (items_.size() < 2) return;
  Changing();
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const Item& a, const Item& b) { return CompareStrings(a.text, b.text) < 0; });
  Changed();
}

// The flag is set after Sort, so a raise leaves the list unsorted by its own account. Turning it
// off keeps the current order.
void TStringList::SetSorted(bool sorted) {
  if (sorted_ == sorted) return;
  if (sorted) Sort();
  sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool case_sensitive) {
  if (case_sensitive_ == case_sensitive) return;
  // Set before sorting because CompareStrings reads it.
  case_sensitive_ = case_sensitive;
  if (!sorted_) return;
  try {
    Sort();
  } catch (...) {
    case_sensitive_ = !case_sensitive;  // a vetoed sort keeps the order it had
    throw;
  }
}

// The base calls this while the update count is 0 at both ends, so the notices pass their own
// test.
void TStringList::SetUpdateState(bool updating) {
  if (updating) {
    Changing();
  } else {
    Changed();
  }
}

int TStringList::CompareStrings(std::u16string_view a, std::u16string_view b) const {
  return case_sensitive_ ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging.Assigned()) OnChanging(this);
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && OnChange.Assigned()) OnChange(this);
}

}  // namespace vcl
