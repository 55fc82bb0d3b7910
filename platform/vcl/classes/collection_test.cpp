/*
 * Exercises collections through two small item classes, one that can copy its value and one that
 * can't, and a collection that logs its Update calls. The tests cover IDs against indexes, when
 * notices are sent, copying between collections, owners, and items that leave on their own. Scoped
 * holders free the collections, which free the items still in them.
 */
#include "platform/vcl/classes/collection.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/vcl/rtl/exceptions.h"

namespace vcl {
namespace {

class TFoo : public TCollectionItem {
 public:
  using inherited = TCollectionItem;
  int32_t Value() const { return value_; }
  void SetValue(int32_t value) {
    value_ = value;
    // Reports this one item, so a watching collection logs its ID instead of -1.
    Changed(false);
  }
  void Assign(TPersistent* source) override {
    if (auto* foo = dynamic_cast<TFoo*>(source)) {
      SetValue(foo->value_);
      return;
    }
    inherited::Assign(source);
  }

 private:
  int32_t value_ = 0;
};

// Has no Assign of its own, so assigning to it goes straight to the inherited one, which raises.
class TBar : public TCollectionItem {};

// Records what each Update was about: the item's ID, or -1 for the whole collection.
class TWatched : public TCollection {
 public:
  using inherited = TCollection;
  std::vector<int32_t> updates;

 protected:
  void Update(TCollectionItem* item) override { updates.push_back(item == nullptr ? -1 : item->ID()); }
};

int32_t ValueAt(TCollection& c, int32_t index) { return static_cast<TFoo*>(c.GetItem(index))->Value(); }

TEST(CollectionTest, IdsStayWithTheirItemsWhileIndexesCloseUp) {
  Scoped<TCollection> c(New<TCollection>(ItemClass<TFoo>));
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(c->Add()->ID(), i);
  c->Delete(0);
  EXPECT_EQ(c->Count(), 2);
  EXPECT_EQ(c->GetItem(0)->ID(), 1);
  EXPECT_EQ(c->GetItem(1)->Index(), 1);
  ASSERT_NE(c->FindItemID(2), nullptr);
  EXPECT_EQ(c->FindItemID(2)->Index(), 1);
  EXPECT_EQ(c->FindItemID(0), nullptr);
  EXPECT_EQ(c->Add()->ID(), 3);
  // Insert adds at the end, taking ID 4, and then moves the item to the front.
  EXPECT_EQ(c->Insert(0)->ID(), 4);
  EXPECT_EQ(c->GetItem(0)->ID(), 4);
  EXPECT_THROW(c->GetItem(5), EListError);
  EXPECT_EQ(c->GetItem(0)->Collection(), c.get());
  EXPECT_EQ(c->GetItem(0)->GetOwner(), c.get());
}

TEST(CollectionTest, UpdateRunsOnEachChangeButNotInsideAnUpdate) {
  Scoped<TWatched> c(New<TWatched>(ItemClass<TFoo>));
  auto* first = static_cast<TFoo*>(c->Add());
  c->Add();
  first->SetValue(7);
  first->SetIndex(1);
  // The first item was just moved to index 1, so this frees the second one and `first` stays
  // usable below.
  c->Delete(0);
  // In order: two Adds (-1, -1), SetValue on item 0 (0), the move (-1) and the Delete (-1).
  EXPECT_EQ(c->updates, (std::vector<int32_t>{-1, -1, 0, -1, -1}));
  c->updates.clear();
  c->BeginUpdate();
  c->Add();
  first->SetValue(8);
  c->EndUpdate();
  c->Clear();
  // The Add and the SetValue inside the update merge into one -1 at EndUpdate; Clear gives the
  // other, however many items it frees.
  EXPECT_EQ(c->updates, (std::vector<int32_t>{-1, -1}));
}

TEST(CollectionTest, AssignCopiesTheItemsAndRefusesUnrelatedClasses) {
  Scoped<TCollection> source(New<TCollection>(ItemClass<TFoo>));
  static_cast<TFoo*>(source->Add())->SetValue(1);
  static_cast<TFoo*>(source->Add())->SetValue(2);
  Scoped<TCollection> copy(New<TCollection>(ItemClass<TFoo>));
  // This item must be gone after Assign, so the count below is 2 and not 3.
  copy->Add();
  copy->Assign(source.get());
  ASSERT_EQ(copy->Count(), 2);
  EXPECT_EQ(ValueAt(*copy, 1), 2);
  static_cast<TFoo*>(source->GetItem(0))->SetValue(5);
  // Copies the value 5 into the item already at index 0; the source item stays in its own
  // collection.
  copy->SetItem(0, source->GetItem(0));
  EXPECT_EQ(ValueAt(*copy, 0), 5);

  Scoped<TCollection> bars(New<TCollection>(ItemClass<TBar>));
  TCollectionItem* bar = bars->Add();
  try {
    copy->GetItem(0)->Assign(bar);
    FAIL() << "no raise";
  } catch (const EConvertError& e) {
    // The message names the source's class first, then the target's.
    EXPECT_EQ(e.Message(), u"Cannot assign a TBar to a TFoo");
  }
  EXPECT_THROW(bar->Assign(copy->GetItem(0)), EConvertError);
}

TEST(CollectionTest, AnOwnedCollectionAnswersItsOwner) {
  Scoped<TPersistent> owner(New<TPersistent>());
  Scoped<TOwnedCollection> c(New<TOwnedCollection>(owner.get(), ItemClass<TFoo>));
  EXPECT_EQ(c->GetOwner(), owner.get());
  Scoped<TCollection> plain(New<TCollection>(ItemClass<TFoo>));
  EXPECT_EQ(plain->GetOwner(), nullptr);
}

TEST(CollectionTest, AnItemFreedByItsUserLeavesTheCollection) {
  Scoped<TCollection> c(New<TCollection>(ItemClass<TFoo>));
  c->Add();
  TCollectionItem* second = c->Add();
  // The item's Destroy takes it off the list, so the collection won't free it a second time.
  Free(second);
  EXPECT_EQ(c->Count(), 1);
  second = c->Add();
  Scoped<TCollection> other(New<TCollection>(ItemClass<TFoo>));
  second->SetCollection(other.get());
  EXPECT_EQ(c->Count(), 1);
  EXPECT_EQ(other->GetItem(0), second);
  // It had ID 2 in the first collection; the new one numbers it from its own counter, which starts
  // at 0.
  EXPECT_EQ(second->ID(), 0);
}

}  // namespace
}  // namespace vcl
