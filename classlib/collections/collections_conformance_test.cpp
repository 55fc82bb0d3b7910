// Drives every list against std::vector and every map and set against std::map /
// std::unordered_map with the same random operation sequences, checking agreement
// after every step.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "classlib/collections/array_list.h"
#include "classlib/collections/hash_map.h"
#include "classlib/collections/hash_set.h"
#include "classlib/collections/linked_list.h"
#include "classlib/collections/str1_hash_map.h"
#include "classlib/collections/testing/boxed_integers.h"
#include "classlib/collections/string_hash_map.h"
#include "classlib/integer32.h"
#include "classlib/string.h"
#include "classlib/testing/library_environment.h"

namespace {

using namespace vq;
using namespace vq::collections::pcom;

// Registered during static initialisation, so the environment is in place before the tests run.
// GoogleTest takes ownership of the object, and the pointer itself is not read again.
[[maybe_unused]] auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using vq::collections::testing::box;
using vq::collections::testing::unbox;

// The model of a list: values, -1 standing for a null element.
void expectSame(List& list, const std::vector<int32_t>& model) {
  // A failed ASSERT returns from this helper only, so callers have to look at HasFatalFailure. The
  // last check catches an iterator that stops before the end.
  ASSERT_EQ(list.getSize(), static_cast<int32_t>(model.size()));
  size_t i = 0;
  for (auto it = list.createConstIterator(); it->hasNext(); ++i) ASSERT_EQ(unbox(it->next()), model[i]);
  ASSERT_EQ(i, model.size());
}

// One random step on `list` and the same on `model`.
void randomListStep(std::mt19937& rng, List& list, std::vector<int32_t>& model) {
  const int32_t size = static_cast<int32_t>(model.size());
  // Gives 0 to n - 1. n must be above zero, which is why the steps below test size > 0 or pass
  // size + 1.
  auto any = [&](int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
  const int32_t value = any(20);
  // A draw of 0 stands for a null element, kept as -1 in the model, and 1 to 19 are boxed. So few
  // values make duplicates common, which the searches need. boxed has to live through the step
  // because element only borrows its pointer.
  Reference<Integer32> boxed = value == 0 ? Reference<Integer32>() : box(value);
  const IVQUnknown* element = boxed ? asElement(boxed.get()) : nullptr;
  const int32_t modelValue = value == 0 ? -1 : value;
  // Keep the list short enough that every step can be checked in full.
  int32_t op = any(9);
  // Above 120 elements both kinds of add become a positional remove: with 121 elements, op 0 runs
  // as op 2.
  if (size > 120 && (op == 0 || op == 1)) op = 2;
  switch (op) {
    case 0:
      list.add(element);
      model.push_back(modelValue);
      break;
    case 1: {
      int32_t index = any(size + 1);
      list.add(index, element);
      model.insert(model.begin() + index, modelValue);
      break;
    }
    case 2:
      if (size > 0) {
        int32_t index = any(size);
        ASSERT_EQ(unbox(list.remove(index)), model[index]);
        model.erase(model.begin() + index);
      }
      break;
    case 3:
      if (size > 0) {
        int32_t index = any(size);
        ASSERT_EQ(unbox(list.get(index)), model[index]);
      }
      break;
    case 4:
      if (size > 0) {
        int32_t index = any(size);
        ASSERT_EQ(unbox(list.set(index, element)), model[index]);
        model[index] = modelValue;
      }
      break;
    case 5: {
      // Removal by value takes the first match only, so the model erases just the one that find
      // returns.
      auto found = std::find(model.begin(), model.end(), modelValue);
      bool removed = list.remove(element);
      ASSERT_EQ(removed, found != model.end());
      if (found != model.end()) model.erase(found);
      break;
    }
    case 6: {
      auto first = std::find(model.begin(), model.end(), modelValue);
      ASSERT_EQ(list.indexOf(element), first == model.end() ? -1 : static_cast<int32_t>(first - model.begin()));
      auto last = std::find(model.rbegin(), model.rend(), modelValue);
      // Turns a reverse position into a forward index: with 5 elements and the last match at index
      // 3, rend - last is 4, and 4 - 1 = 3.
      ASSERT_EQ(list.lastIndexOf(element), last == model.rend() ? -1 : static_cast<int32_t>(model.rend() - last - 1));
      ASSERT_EQ(list.contains(element), first != model.end());
      break;
    }
    case 7: {
      // Edits through a sub-list view (and now and then a view of that view).
      int32_t from = any(size + 1), to = from + any(size - from + 1);
      auto view = list.createSubList(from, to);
      std::vector<int32_t> viewModel(model.begin() + from, model.begin() + to);
      if (!viewModel.empty()) {
        ASSERT_EQ(unbox(view->remove(0)), viewModel[0]);
        viewModel.erase(viewModel.begin());
      }
      view->add(view->getSize(), element);
      viewModel.push_back(modelValue);
      // Index 0 exists even when the view started out empty, because the add just above gave it an
      // element.
      view->set(0, element);
      viewModel[0] = modelValue;
      if (any(2) == 0) {
        // An edit of the inner view has to pass through the outer view to the list. The outer view
        // is used again afterwards, so it must have followed the change in size.
        auto inner = view->createSubList(0, view->getSize());
        inner->add(0, element);
        viewModel.insert(viewModel.begin(), modelValue);
      }
      if (any(3) == 0) {
        view->clear();
        viewModel.clear();
      }
      expectSame(*view, viewModel);
      // The model has not been touched so far, so the original from and to still mark the old
      // range. It is cut out whole and replaced by what the view should now hold.
      model.erase(model.begin() + from, model.begin() + to);
      model.insert(model.begin() + from, viewModel.begin(), viewModel.end());
      break;
    }
    case 8: {
      // A list iterator walk that removes every element equal to the value and
      // doubles the others' neighbours by inserting after them now and then.
      auto it = list.createListIterator(0);
      std::vector<int32_t> next;
      while (it->hasNext()) {
        int32_t v = unbox(it->next());
        if (v == modelValue) {
          it->remove();
        } else {
          next.push_back(v);
          if (any(4) == 0 && next.size() < 64) {
            // An element added by the iterator goes before the one next() would return, so the
            // walk does not meet it. With list 5, 7 and value 5, the 5 is removed, 7 is kept, and
            // an add after it leaves 7, 5. The bound of 64 keeps these inserts from growing the
            // list without limit.
            it->add(element);
            next.push_back(modelValue);
          }
        }
      }
      model = next;
      break;
    }
  }
}

}  // namespace

// The parameter picks the list under test: 0 an ArrayList, 1 a LinkedList, 2 and 3 a sub-list view
// of each.
class ListConformance : public ::testing::TestWithParam<int> {};

TEST_P(ListConformance, AgreesWithVectorAtEveryStep) {
  // The seed depends only on the parameter, so a failure reported at some step happens again at
  // that step.
  std::mt19937 rng(1234u + static_cast<unsigned>(GetParam()));
  Reference<AbstractList> owner;
  Reference<List> list;
  switch (GetParam()) {
    case 0: owner = new ArrayList(); list = owner.get(); break;
    case 1: owner = new LinkedList(); list = owner.get(); break;
    default: {
      // A view in the middle of a list of 3 fixed elements on each side.
      owner = GetParam() == 2 ? static_cast<AbstractList*>(new ArrayList()) : new LinkedList();
      for (int i = 0; i < 6; ++i) owner->add(asElement(box(100 + i).get()));
      // The view starts empty between the third and fourth element. It is made after the appends,
      // and from here on the parent is edited only through it, since a change behind its back can
      // make a view fail fast.
      list = owner->createSubList(3, 3);
      break;
    }
  }
  std::vector<int32_t> model;
  for (int step = 0; step < 2000; ++step) {
    randomListStep(rng, *list, model);
    // A fatal failure inside the helper ends the helper, not this test. Stopping here keeps a
    // half-finished step from being compared with its model.
    if (::testing::Test::HasFatalFailure()) FAIL() << "step " << step;
    expectSame(*list, model);
    if (::testing::Test::HasFatalFailure()) FAIL() << "step " << step;
  }
  if (GetParam() >= 2) {
    // The view's edits show in the parent, between the fixed elements.
    std::vector<int32_t> whole = {100, 101, 102};
    whole.insert(whole.end(), model.begin(), model.end());
    whole.insert(whole.end(), {103, 104, 105});
    expectSame(*owner, whole);
  }
}

// Indexed by the parameter, so the names must keep the order of the switch in the test, and a new
// parameter value needs a name here.
std::string listName(const ::testing::TestParamInfo<int>& info) {
  static const char* const kNames[] = {"ArrayList", "LinkedList", "ArraySubList", "LinkedSubList"};
  return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Lists, ListConformance, ::testing::Values(0, 1, 2, 3), listName);

TEST(MapConformance, HashMapAgreesWithStdMap) {
  std::mt19937 rng(99);
  Reference<HashMap> map(new HashMap(3, 0.75f));
  std::map<int32_t, int32_t> model;
  for (int step = 0; step < 20000; ++step) {
    int32_t key = static_cast<int32_t>(rng() % 500), value = static_cast<int32_t>(rng() % 1000);
    auto k = box(key);
    switch (rng() % 5) {
      // Two of the five draws put and one removes, so the map tends to fill while hits and misses
      // both stay frequent.
      case 0:
      case 1: {
        auto old = map->put(asElement(k.get()), asElement(box(value).get()));
        auto found = model.find(key);
        // An absent key is expected as -1, which no stored value can be, as they run from 0 to
        // 999.
        ASSERT_EQ(unbox(old), found == model.end() ? -1 : found->second);
        model[key] = value;
        break;
      }
      case 2: {
        auto old = map->remove(asElement(k.get()));
        auto found = model.find(key);
        ASSERT_EQ(unbox(old), found == model.end() ? -1 : found->second);
        model.erase(key);
        break;
      }
      case 3: {
        auto found = model.find(key);
        ASSERT_EQ(unbox(map->get(asElement(k.get()))), found == model.end() ? -1 : found->second);
        ASSERT_EQ(map->containsKey(asElement(k.get())), found != model.end());
        break;
      }
      case 4:
        // A clear comes about once in 5 * 200 = 1000 steps, some 20 times in the run, which leaves
        // the map time to fill up in between.
        if (rng() % 200 == 0) {
          map->clear();
          model.clear();
        }
        break;
    }
    ASSERT_EQ(map->getSize(), static_cast<int32_t>(model.size()));
    if (step % 500 == 0) {
      std::map<int32_t, int32_t> seen;
      for (auto it = map->createEntrySet()->createConstIterator(); it->hasNext();) {
        Element e = it->next();
        auto* entry = dynamic_cast<MapEntry*>(e.get());
        // emplace reports false for a key already seen, so an entry handed out twice fails here,
        // while a lost entry shows in the comparison after the walk.
        ASSERT_TRUE(seen.emplace(unbox(entry->getKey()), unbox(entry->getValue())).second);
      }
      ASSERT_EQ(seen, model);
    }
  }
}

TEST(MapConformance, HashSetAgreesWithStdSet) {
  std::mt19937 rng(7);
  Reference<HashSet> set(new HashSet());
  std::set<int32_t> model;
  for (int step = 0; step < 20000; ++step) {
    int32_t key = static_cast<int32_t>(rng() % 400);
    auto k = box(key);
    switch (rng() % 3) {
      // add and remove report whether the set changed, which matches the flag from insert and an
      // erase count of 1.
      case 0: ASSERT_EQ(set->add(asElement(k.get())), model.insert(key).second); break;
      case 1: ASSERT_EQ(set->remove(asElement(k.get())), model.erase(key) == 1); break;
      case 2: ASSERT_EQ(set->contains(asElement(k.get())), model.count(key) == 1); break;
    }
    ASSERT_EQ(set->getSize(), static_cast<int32_t>(model.size()));
    if (step % 1000 == 0) {
      std::set<int32_t> seen;
      for (auto it = set->createConstIterator(); it->hasNext();) seen.insert(unbox(it->next()));
      ASSERT_EQ(seen, model);
    }
  }
}

TEST(MapConformance, StringMapsAgreeWithUnorderedMap) {
  std::mt19937 rng(5);
  Reference<collections::StringHashMap> map(new collections::StringHashMap(1, 0.75f));
  Str1HashMap<void*> light(1, 0.75f);
  std::unordered_map<std::u16string, int32_t> model;
  for (int step = 0; step < 20000; ++step) {
    // Keys of 0 to 99 units, so that long keys are sampled by the hash.
    std::u16string key(rng() % 100, u'a');
    // With three letters, lengths 0 to 3 allow only 1 + 3 + 9 + 27 = 40 keys, so short keys keep
    // coming back and give hits, while long ones hardly ever repeat.
    for (auto& c : key) c = static_cast<char16_t>(u'a' + rng() % 3);
    String skey(key.c_str(), static_cast<int32_t>(key.size()));
    Str1 lkey;
    lkey.copy(key.c_str(), static_cast<int32_t>(key.size()));
    // Starts at 1 because the light map stores the number as a pointer, where 0 would be null and
    // look like no previous value.
    int32_t value = static_cast<int32_t>(rng() % 1000) + 1;
    // Looked up before either map changes, so it describes the state both must report as old. The
    // model is updated last in each case, since an insert may rehash and invalidate this iterator.
    auto found = model.find(key);
    switch (rng() % 3) {
      case 0: {
        ASSERT_EQ(unbox(map->put(skey, box(value).get())), found == model.end() ? -1 : found->second);
        void* vp = reinterpret_cast<void*>(static_cast<intptr_t>(value));
        // Set to null beforehand, so that a put which replaces nothing is read as 0.
        void* previous = nullptr;
        light.put(lkey, &vp, &previous);
        ASSERT_EQ(reinterpret_cast<intptr_t>(previous), found == model.end() ? 0 : found->second);
        model[key] = value;
        break;
      }
      case 1: {
        ASSERT_EQ(unbox(map->remove(skey)), found == model.end() ? -1 : found->second);
        void* removed = nullptr;
        light.remove(lkey, &removed);
        ASSERT_EQ(reinterpret_cast<intptr_t>(removed), found == model.end() ? 0 : found->second);
        model.erase(key);
        break;
      }
      case 2: {
        ASSERT_EQ(unbox(map->get(key.c_str(), static_cast<int32_t>(key.size()))),
                  found == model.end() ? -1 : found->second);
        void* got = nullptr;
        ASSERT_EQ(light.get(lkey, &got), found != model.end());
        break;
      }
    }
    ASSERT_EQ(map->getSize(), static_cast<int32_t>(model.size()));
    ASSERT_EQ(light.getSize(), static_cast<int32_t>(model.size()));
  }
  // Every entry once through the cursor.
  std::unordered_map<std::u16string, int32_t> seen;
  Str1HashMap<void*>::Cursor cursor;
  // next hands out the entry and moves the cursor on, so the loop has no step of its own.
  for (light.begin(&cursor); light.isValid(&cursor);) {
    const Str1* key = nullptr;
    void** value = nullptr;
    light.next(&cursor, &key, &value);
    // The key is copied into a string of its own, and the value goes back from pointer to number,
    // undoing the cast made for put.
    seen[std::u16string(key->getData(), static_cast<size_t>(key->getLength()))] =
        static_cast<int32_t>(reinterpret_cast<intptr_t>(*value));
  }
  EXPECT_EQ(seen, model);
}
