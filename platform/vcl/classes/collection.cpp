/*
 * Keeps items and their collection linked from both sides. Joining and leaving both pass through
 * the item's SetCollection, which calls InsertItem or RemoveItem, so list, back pointer and ID
 * change together. Freeing an item makes its Destroy take it off the list, and the loops that free
 * the last item rely on this to end. Structural changes finish in Changed, which stays silent
 * while update_count_ is above zero.
 */
#include "platform/vcl/classes/collection.h"

#include <algorithm>
#include <iterator>

#include "platform/vcl/classes/list.h"

namespace vcl {

void TCollectionItem::Create(TCollection* collection) {
  inherited::Create();
  SetCollection(collection);
}

void TCollectionItem::Destroy() {
  SetCollection(nullptr);
  inherited::Destroy();
}

void TCollectionItem::SetCollection(TCollection* collection) {
  if (collection_ == collection) return;
  // The old collection lets go first: RemoveItem nulls collection_, which InsertItem then sets to
  // the new one along with a fresh ID.
  if (collection_ != nullptr) collection_->RemoveItem(this);
  if (collection != nullptr) collection->InsertItem(this);
}

int32_t TCollectionItem::Index() const {
  // An item outside a collection has index -1; otherwise this is a linear search.
  if (collection_ == nullptr) return -1;
  const auto& items = collection_->items_;
  return static_cast<int32_t>(std::find(items.begin(), items.end(), this) - items.begin());
}

void TCollectionItem::SetIndex(int32_t index) {
  if (collection_ != nullptr && index != Index()) collection_->MoveItem(this, index);
}

TPersistent* TCollectionItem::GetOwner() { return collection_; }

void TCollectionItem::Changed(bool all_items) {
  if (collection_ != nullptr && collection_->update_count_ == 0) collection_->Update(all_items ? nullptr : this);
}

void TCollection::Create(TCollectionItemClass item_class) {
  inherited::Create();
  item_class_ = item_class;
}

void TCollection::Destroy() {
  // Each item freed below still runs RemoveItem and Changed; the nonzero count keeps Update from
  // being called.
  update_count_ = 1;  // no notices while going
  while (!items_.empty()) Free(items_.back());
  inherited::Destroy();
}

void TCollection::Assign(TPersistent* source) {
  auto* collection = dynamic_cast<TCollection*>(source);
  if (collection == nullptr) {
    inherited::Assign(source);
    return;
  }
  // Clear would empty the source as well if both were the same collection.
  if (collection == this) return;
  BeginUpdate();
  try {
    Clear();
    for (TCollectionItem* item : collection->items_) Add()->Assign(item);
  } catch (...) {
    // The count has to come back down on a throw too, or later changes would stay silent.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TCollectionItem* TCollection::Add() { return item_class_(this); }

TCollectionItem* TCollection::Insert(int32_t index) {
  // Count() itself is allowed and means append: Add has made the list one longer by the time
  // SetIndex checks the range.
  if (index < 0 || index > Count()) ListIndexError(index);
  TCollectionItem* item = Add();
  item->SetIndex(index);
  return item;
}

void TCollection::Delete(int32_t index) { Free(GetItem(index)); }

void TCollection::Clear() {
  if (items_.empty()) return;
  BeginUpdate();
  while (!items_.empty()) Free(items_.back());
  EndUpdate();
}

TCollectionItem* TCollection::GetItem(int32_t index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return items_[index];
}

void TCollection::SetItem(int32_t index, TCollectionItem* value) { GetItem(index)->Assign(value); }

TCollectionItem* TCollection::FindItemID(int32_t id) const {
  auto it = std::find_if(items_.begin(), items_.end(), [id](const TCollectionItem* item) { return item->id_ == id; });
  return it == items_.end() ? nullptr : *it;
}

void TCollection::BeginUpdate() { ++update_count_; }

void TCollection::EndUpdate() {
  // An EndUpdate without a BeginUpdate is ignored, so the count can't go negative.
  if (update_count_ == 0) return;
  if (--update_count_ == 0) Changed();
}

void TCollection::Update(TCollectionItem*) {}

void TCollection::Changed() {
  if (update_count_ == 0) Update(nullptr);
}

void TCollection::InsertItem(TCollectionItem* item) {
  items_.push_back(item);
  item->collection_ = this;
  item->id_ = next_id_++;
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
  // From the back: Clear frees the last item first, so a long list goes in linear time.
  const auto it = std::find(items_.rbegin(), items_.rend(), item);
  // A reverse iterator's base() is one place past its element, so next(it).base() points at the
  // item itself.
  if (it != items_.rend()) items_.erase(std::next(it).base());
  item->collection_ = nullptr;
  Changed();
}

void TCollection::MoveItem(TCollectionItem* item, int32_t index) {
  if (index < 0 || index >= Count()) ListIndexError(index);
  std::erase(items_, item);
  // The index is the final place, counted after the item is taken out: moving A to 2 in A, B, C
  // leaves B, C, then gives B, C, A.
  items_.insert(items_.begin() + index, item);
  Changed();
}

void TOwnedCollection::Create(TPersistent* owner, TCollectionItemClass item_class) {
  owner_ = owner;
  inherited::Create(item_class);
}

}  // namespace vcl
