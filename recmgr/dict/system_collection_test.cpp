// The collection base without an engine: the cursor walk, info and kind, find by name
// and id, snapshots kept and restored, release order, and random change sequences
// against a std::vector model.
#include "recmgr/dict/system_collection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "recmgr/dict/testing/counted_element.h"
#include "recmgr/status_codes.h"
#include "recmgr/testing/library_environment.h"

namespace {

// Registered during static initialisation, so that it is in place before main runs the tests;
// GoogleTest takes ownership and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new recmgr::testing::LibraryEnvironment);

using recmgr::testing::CountedElement;

// The collection gets the address of list_, so what add and remove do to the list directly is what
// it sees through its slot. There is no database and no file. Elements log their ids in deleted_
// as they are destroyed, which lets the tests check who deletes what and in which order.
class SystemCollectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list_ = RecmgrNewElementList(false);
    ASSERT_NE(list_, nullptr);
    collection_ = new CSystem(kRecmgrKindAttributes, nullptr, &list_, &file_);
  }
  void TearDown() override {
    // Release destroys the list and the collection itself, so no delete follows. collection_ is
    // null if SetUp failed or the test has already released it.
    if (collection_) collection_->Release();
  }
  CountedElement* add(int id) {
    auto* element = new CountedElement(id, &deleted_);
    EXPECT_EQ(RecmgrAddElement(list_, element), 0);
    return element;
  }
  // Takes the element out without deleting it: inside a change the snapshot may still need it,
  // otherwise the caller has to free it. Stops at the first match, as the later indexes have
  // shifted by then.
  void remove(int id) {
    for (int32_t i = 0; i < RecmgrArrayCount(list_); ++i) {
      CSystemInfo* element = nullptr;
      RecmgrArrayGetAt(list_, &element, i);
      if (element->tableId() == id) {
        RecmgrArrayRemoveAt(list_, i);
        return;
      }
    }
    ADD_FAILURE() << "no element " << id;
  }
  std::vector<int> ids() {
    std::vector<int> out;
    for (int32_t i = 0; i < RecmgrArrayCount(list_); ++i) {
      CSystemInfo* element = nullptr;
      RecmgrArrayGetAt(list_, &element, i);
      out.push_back(element->tableId());
    }
    return out;
  }

  RecmgrArray* list_ = nullptr;
  CTvrnFile* file_ = nullptr;
  CSystem* collection_ = nullptr;
  std::vector<int> deleted_;
};

TEST_F(SystemCollectionTest, AnEmptyCollectionHasNoRows) {
  EXPECT_EQ(collection_->Move(kRecmgrMoveRestart, 0, 0), kRecmgrNoFurtherEntry);
  EXPECT_EQ(collection_->Move(0, 0, 0), kRecmgrNoFurtherEntry);
  EXPECT_EQ(collection_->GetCount(), 0);
  // GetInfo writes only the four bytes at offset 4, the row count; the 36 before it and the -1
  // behind it must survive.
  int32_t record[3] = {36, -1, -1};
  EXPECT_EQ(collection_->GetInfo(record), 0);
  EXPECT_EQ(record[0], 36);
  EXPECT_EQ(record[1], 0);
  EXPECT_EQ(record[2], -1);
  EXPECT_EQ(collection_->GetKind(), kRecmgrKindAttributes);
}

TEST_F(SystemCollectionTest, MoveWalksEveryRowAndRestarts) {
  for (int id : {1, 2, 3}) add(id);
  std::vector<int32_t> answers;
  answers.push_back(collection_->Move(kRecmgrMoveRestart, 0, 0));
  // The restart answers for row 1 and two moves for rows 2 and 3; the last two show that the end
  // keeps answering the same.
  for (int i = 0; i < 4; ++i) answers.push_back(collection_->Move(0, 0, 0));
  EXPECT_EQ(answers, (std::vector<int32_t>{0, 0, 0, kRecmgrNoFurtherEntry, kRecmgrNoFurtherEntry}));
  EXPECT_EQ(collection_->Move(kRecmgrMoveRestart, 0, 0), 0);
  EXPECT_EQ(collection_->position(), 1);
  int32_t record[2] = {0, 0};
  collection_->GetInfo(record);
  EXPECT_EQ(record[1], 3);
}

TEST_F(SystemCollectionTest, AnUnknownColumnAnswersZeroAndWritesNothing) {
  add(1);
  ASSERT_EQ(collection_->Move(kRecmgrMoveRestart, 0, 0), 0);
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  int32_t length = -5;
  EXPECT_EQ(collection_->RetrieveColumn(9, buffer, sizeof buffer, &length, 0), 0);
  EXPECT_EQ(length, -5);
  for (char c : buffer) EXPECT_EQ(c, '#');
}

TEST_F(SystemCollectionTest, FindsByNameWithoutRegardToCaseAndById) {
  CountedElement* one = add(1);
  CountedElement* two = add(22);
  EXPECT_EQ(collection_->FindByName("element22"), two);
  EXPECT_EQ(collection_->FindByName("ELEMENT1"), one);
  // Element2 is only the beginning of Element22, so a find that compared prefixes would fail here.
  EXPECT_EQ(collection_->FindByName("Element2"), nullptr);
  EXPECT_EQ(collection_->FindById(22), two);
  EXPECT_EQ(collection_->FindById(3), nullptr);
  EXPECT_EQ(RecmgrFindByName(nullptr, "x"), nullptr);
}

TEST_F(SystemCollectionTest, AFailedChangeRestoresExactlyTheEarlierList) {
  for (int id : {1, 2, 3}) add(id);
  ASSERT_EQ(collection_->BeginChange(), 0);
  add(4);
  add(5);
  remove(2);
  EXPECT_EQ(collection_->EndChange(-1), -1);
  EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3}));
  // Sorted because the order in which a restored list drops the added elements is not part of what
  // is tested.
  std::sort(deleted_.begin(), deleted_.end());
  EXPECT_EQ(deleted_, (std::vector<int>{4, 5})) << "the added elements go, the removed one is back";
}

TEST_F(SystemCollectionTest, ASuccessfulChangeKeepsTheNewListAndDeletesOnlyTheRemoved) {
  for (int id : {1, 2, 3}) add(id);
  ASSERT_EQ(collection_->BeginChange(), 0);
  add(4);
  add(5);
  remove(2);
  EXPECT_EQ(collection_->EndChange(0), 0);
  EXPECT_EQ(ids(), (std::vector<int>{1, 3, 4, 5}));
  EXPECT_EQ(deleted_, (std::vector<int>{2}));
}

TEST_F(SystemCollectionTest, ReleaseDeletesLastFirstAndEmptiesTheSlot) {
  for (int id : {1, 2, 3}) add(id);
  collection_->Release();
  // Release has destroyed the object, and TearDown would otherwise release it a second time.
  collection_ = nullptr;
  EXPECT_EQ(deleted_, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(list_, nullptr);
}

TEST_F(SystemCollectionTest, ReleasingTheElementsKeepsTheList) {
  for (int id : {1, 2}) add(id);
  collection_->ReleaseElements();
  EXPECT_EQ(deleted_, (std::vector<int>{2, 1}));
  ASSERT_NE(list_, nullptr);
  EXPECT_EQ(collection_->GetCount(), 0);
}

// Draws 0 and 1 add, 2 removes, 3 begins a change, 4 keeps it and 5 restores; a draw that does not
// fit the current state does nothing. Ids are never reused, so an id is also its index in
// `elements`, with slot 0 unused. The fixed seed repeats the same sequence on each run.
TEST_F(SystemCollectionTest, RandomChangesFollowAVectorModel) {
  std::mt19937 random(36);
  std::vector<int> model, saved;
  std::vector<CSystemInfo*> elements(1, nullptr);  // by id
  bool inChange = false;
  for (int step = 0; step < 4000; ++step) {
    const int what = int(random() % 6);
    if (what <= 1) {
      elements.push_back(add(int(elements.size())));
      model.push_back(int(elements.size()) - 1);
    } else if (what == 2 && !model.empty()) {
      const size_t at = random() % model.size();
      const int id = model[at];
      remove(id);
      model.erase(model.begin() + long(at));
      // The collection deletes what a change removed from the earlier list; what left
      // the list otherwise is the remover's.
      if (!inChange || std::find(saved.begin(), saved.end(), id) == saved.end()) delete elements[size_t(id)];
    } else if (what == 3 && !inChange) {
      ASSERT_EQ(collection_->BeginChange(), 0);
      saved = model;
      inChange = true;
    } else if (what >= 4 && inChange) {
      const bool keep = what == 4;
      collection_->EndChange(keep ? 0 : -1);
      if (!keep) model = saved;
      inChange = false;
    }
    ASSERT_EQ(ids(), model) << "step " << step;
  }
  // A change may still be open after the last step; it is ended so that TearDown releases a
  // collection without a snapshot.
  if (inChange) collection_->EndChange(0);
}

}  // namespace
