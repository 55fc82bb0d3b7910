// TCollection, TCollectionItem and TOwnedCollection: a list of items of one class,
// each with its own published properties.
//
// A collection is made with its item class (`ItemClass<TMyItem>`); Add makes an item
// of it, which joins the collection in its Create and leaves it in its Destroy. Each
// item gets the next ID (0, 1, 2, ... never reused within the collection); Index is
// its place now and closes up as items go. Every change (an item added, removed,
// moved or changed, Clear, the outermost EndUpdate) calls the virtual Update, with
// the changed item or nil for the whole collection, unless an update is open.
// The collection owns its items. Not synchronised.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vcl/classes/persistent.h"

namespace vcl {

class TCollection;

class TCollectionItem : public TPersistent {
 public:
  using inherited = TPersistent;

  void Create(TCollection* collection);
  void Destroy() override;

  TCollection* Collection() const { return collection_; }
  void SetCollection(TCollection* collection);
  int32_t ID() const { return id_; }
  int32_t Index() const;
  virtual void SetIndex(int32_t index);
  TPersistent* GetOwner() override;

 protected:
  // Tells the collection of a change of this item, or of all when `all_items`.
  void Changed(bool all_items);

 private:
  friend class TCollection;

  TCollection* collection_ = nullptr;
  int32_t id_ = 0;
};

// The item class of a collection: makes one item inside it.
using TCollectionItemClass = TCollectionItem* (*)(TCollection* collection);

template <class T>
inline constexpr TCollectionItemClass ItemClass = [](TCollection* collection) -> TCollectionItem* {
  return New<T>(collection);
};

class TCollection : public TPersistent {
 public:
  using inherited = TPersistent;

  void Create(TCollectionItemClass item_class);
  void Destroy() override;
  void Assign(TPersistent* source) override;

  TCollectionItem* Add();
  TCollectionItem* Insert(int32_t index);
  void Delete(int32_t index);
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TCollectionItem* GetItem(int32_t index) const;
  // Assigns `value` to the item at `index`.
  void SetItem(int32_t index, TCollectionItem* value);
  TCollectionItem* Items(int32_t index) const { return GetItem(index); }
  TCollectionItem* FindItemID(int32_t id) const;

  virtual void BeginUpdate();
  virtual void EndUpdate();

 protected:
  virtual void Update(TCollectionItem* item);
  void Changed();

 private:
  friend class TCollectionItem;

  void InsertItem(TCollectionItem* item);
  void RemoveItem(TCollectionItem* item);
  void MoveItem(TCollectionItem* item, int32_t index);

  TCollectionItemClass item_class_ = nullptr;
  std::vector<TCollectionItem*> items_;
  int32_t next_id_ = 0;
  int32_t update_count_ = 0;
};

// A collection that answers its owner, for naming and streaming.
class TOwnedCollection : public TCollection {
 public:
  using inherited = TCollection;

  void Create(TPersistent* owner, TCollectionItemClass item_class);
  TPersistent* GetOwner() override { return owner_; }

 private:
  TPersistent* owner_ = nullptr;
};

}  // namespace vcl
