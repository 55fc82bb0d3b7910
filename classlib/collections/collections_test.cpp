// Edge cases of the collections: bulk operations, null elements, fail-fast iterators,
// sub-lists, hash growth, string-keyed maps and their cursors, bad input.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "classlib/class_registry.h"
#include "classlib/collections/array_list.h"
#include "classlib/collections/comparator.h"
#include "classlib/collections/hash_map.h"
#include "classlib/collections/hash_set.h"
#include "classlib/collections/linked_list.h"
#include "classlib/collections/str1_hash_map.h"
#include "classlib/collections/str1_hash_map_lc.h"
#include "classlib/str1_copy.h"
#include "classlib/collections/string_hash_map.h"
#include "classlib/collections/testing/boxed_integers.h"
#include "classlib/collections/typed_collections.h"
#include "classlib/exceptions.h"
#include "classlib/integer32.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "classlib/testing/library_environment.h"

namespace {

using namespace vq;
using namespace vq::collections::pcom;

// Runs lists, hash maps, sets, comparators and typed wrappers through their edge cases, often as
// tables of named cases checked in a loop. makeList and valuesOf turn plain integers into boxed
// elements and back, so expected contents can be written as integer vectors. The BothLists suite
// takes a bool and repeats each body for both list classes, while the other tests build their own
// containers. The environment is registered during static initialisation; gtest owns it, sets it
// up before the first test and tears it down after the last.
[[maybe_unused]] auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using vq::collections::testing::box;
using vq::collections::testing::unbox;
// Gives a borrowed element pointer: the Reference passed in has to stay alive until the container
// has taken its own reference.
const IVQUnknown* el(const Reference<Integer32>& r) { return asElement(r.get()); }

// -1 in `values` stands for a null element.
Reference<AbstractList> makeList(bool linked, const std::vector<int32_t>& values) {
  // The cast gives both branches of the conditional a common type, since LinkedList* and
  // ArrayList* do not convert to each other.
  Reference<AbstractList> list(linked ? static_cast<AbstractList*>(new LinkedList()) : new ArrayList());
  // The temporary box dies at the end of this statement, so the tests rely on add() keeping its
  // own reference to the element.
  for (int32_t v : values) list->add(v < 0 ? nullptr : el(box(v)));
  return list;
}

// Reads the elements in iteration order. A null element comes back as -1, the same marker makeList
// accepts, so null positions can be compared too.
std::vector<int32_t> valuesOf(const Collection& c) {
  std::vector<int32_t> out;
  for (auto it = c.createConstIterator(); it->hasNext();) out.push_back(unbox(it->next()));
  return out;
}

// The parameter goes to makeList: true picks LinkedList, false picks ArrayList.
class BothLists : public ::testing::TestWithParam<bool> {};

}  // namespace

// Each case checks both the returned flag, which for the modifying operations tells whether the
// list changed, and the contents afterwards. removeAll takes out one occurrence per argument
// element: {1, 2, 1, 3} without {1} leaves {2, 1, 3}, and it takes {1, 1} to remove both.
// retainAll works by membership instead, so a single 1 in the argument keeps every 1 in the list.
TEST_P(BothLists, BulkOperationTable) {
  struct Case {
    const char* name;
    std::vector<int32_t> list, argument;
    std::function<bool(Collection&, const Collection&)> op;
    bool result;
    std::vector<int32_t> after;
  };
  auto removeAll = [](Collection& c, const Collection& a) { return c.removeAll(a); };
  auto retainAll = [](Collection& c, const Collection& a) { return c.retainAll(a); };
  auto addAll = [](Collection& c, const Collection& a) { return c.addAll(a); };
  // containsAll changes nothing, yet its cases state the expected contents as well, which proves
  // the query leaves the list alone.
  auto containsAll = [](Collection& c, const Collection& a) { return c.containsAll(a); };
  const Case cases[] = {
      {"removeAll one of two duplicates", {1, 2, 1, 3}, {1}, removeAll, true, {2, 1, 3}},
      {"removeAll both duplicates", {1, 2, 1, 3}, {1, 1}, removeAll, true, {2, 3}},
      {"removeAll empty", {1, 2}, {}, removeAll, false, {1, 2}},
      {"retainAll empty argument", {1, 2, 3}, {}, retainAll, true, {}},
      {"retainAll of empty list", {}, {}, retainAll, false, {}},
      {"retainAll keeps duplicates", {1, 2, 1}, {1}, retainAll, true, {1, 1}},
      {"addAll empty", {1}, {}, addAll, false, {1}},
      {"addAll appends in order", {1}, {2, 3}, addAll, true, {1, 2, 3}},
      {"containsAll empty", {}, {}, containsAll, true, {}},
      {"containsAll missing", {1, 2}, {2, 4}, containsAll, false, {1, 2}},
      {"null elements removed", {-1, 5, -1}, {-1}, removeAll, true, {5, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = makeList(GetParam(), c.list);
    // The argument is an ArrayList in both runs, so the linked run also covers operations across
    // two list classes.
    auto argument = makeList(false, c.argument);
    EXPECT_EQ(c.op(*list, *argument), c.result);
    EXPECT_EQ(valuesOf(*list), c.after);
  }
}

// Insert positions run from 0 to size, because inserting at size appends, while get, set and
// remove accept 0 to size - 1. With three elements, add(4) and get(3) are therefore the first
// indexes out of range.
TEST_P(BothLists, IndexRangeTable) {
  auto list = makeList(GetParam(), {1, 2, 3});
  auto x = box(9);
  // The lambdas capture list and x by reference and run later in the loop, so both must outlive
  // the table.
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"add -1", [&] { list->add(-1, el(x)); }},
      {"add size+1", [&] { list->add(4, el(x)); }},
      {"get size", [&] { list->get(3); }},
      {"get -1", [&] { list->get(-1); }},
      {"set size", [&] { list->set(3, el(x)); }},
      {"remove size", [&] { list->remove(3); }},
      {"listIterator size+1", [&] { list->createListIterator(4); }},
      {"addAll at -1", [&] { list->addAll(-1, *makeList(false, {1})); }},
      {"subList from > to", [&] { list->createSubList(2, 1); }},
      {"subList from < 0", [&] { list->createSubList(-1, 1); }},
      {"subList to > size", [&] { list->createSubList(0, 4); }},
      {"view get outside", [&] { list->createSubList(1, 2)->get(1); }},
  };
  for (const auto& [name, call] : cases) {
    SCOPED_TRACE(name);
    EXPECT_THROW(call(), RangeErrorException);
    // A rejected call must leave the list untouched. The cases also depend on this, since they
    // share one list.
    EXPECT_EQ(valuesOf(*list), (std::vector<int32_t>{1, 2, 3}));
  }
  // Equal bounds are legal and give an empty view; it is from > to that throws.
  EXPECT_EQ(list->createSubList(1, 1)->getSize(), 0);
  list->add(3, el(x));  // at size: appends
  EXPECT_EQ(valuesOf(*list), (std::vector<int32_t>{1, 2, 3, 9}));
}

// Appending at the end leaves an open iterator usable, but the other changes in the table make its
// next step throw. That includes set(), although it does not alter the size, and a change made
// through a view.
TEST_P(BothLists, FailFastIteratorTable) {
  struct Case {
    const char* name;
    std::function<void(AbstractList&)> change;
    bool stale;
  };
  auto x = box(7);
  const Case cases[] = {
      {"append", [&](AbstractList& l) { l.add(el(x)); }, false},
      {"positional add", [&](AbstractList& l) { l.add(0, el(x)); }, true},
      {"remove", [&](AbstractList& l) { l.remove(0); }, true},
      {"set", [&](AbstractList& l) { l.set(0, el(x)); }, true},
      {"clear", [&](AbstractList& l) { l.clear(); }, true},
      {"change through a view", [&](AbstractList& l) { l.createSubList(0, 1)->set(0, el(x)); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = makeList(GetParam(), {1, 2});
    // The iterator has to exist before the change, since it is the older state it holds that
    // next() must find outdated.
    auto it = list->createIterator();
    c.change(*list);
    if (c.stale) {
      // The fixture list starts with two elements, so after most of these changes there would
      // still be something to return; the exception reports the stale iterator.
      EXPECT_THROW(it->next(), Exception);
    } else {
      EXPECT_EQ(unbox(it->next()), 1);
      EXPECT_EQ(unbox(it->next()), 2);
      EXPECT_EQ(unbox(it->next()), 7);  // sees the longer list
    }
  }
  // clear() of an empty list still invalidates.
  auto empty = makeList(GetParam(), {});
  auto it = empty->createIterator();
  empty->clear();
  // Appending alone does not invalidate an iterator, as the table shows. With an element now
  // present, the throw below can be put down to clear() and not to an empty list.
  empty->add(el(x));
  EXPECT_THROW(it->next(), Exception);
}

// remove() and set() act on the element last returned by next(), so they fail before the first
// next() and remove() fails again straight after a removal.
TEST_P(BothLists, IteratorStateErrors) {
  auto list = makeList(GetParam(), {1, 2, 3});
  auto it = list->createListIterator(0);
  EXPECT_THROW(it->remove(), IllegalStateException);
  // Null is a legal element, so it is the missing current element that is rejected here, not the
  // argument.
  EXPECT_THROW(it->set(nullptr), IllegalStateException);
  it->next();
  it->remove();
  EXPECT_THROW(it->remove(), IllegalStateException);
  // The 1 is gone, so this returns 2. Both set() calls then replace that element, first with 10
  // and then with 11, leaving {11, 3}.
  it->next();
  auto a = box(10), b = box(11);
  it->set(el(a));
  it->set(el(b));  // the same position twice
  EXPECT_EQ(valuesOf(*list), (std::vector<int32_t>{11, 3}));
  auto end = list->createIterator();
  end->next();
  end->next();
  // Running off the end raises a range error, unlike remove() without a current element, which is
  // a state error.
  EXPECT_THROW(end->next(), RangeErrorException);
}

TEST_P(BothLists, SubListOfThreeClearsAndStaysValid) {
  auto list = makeList(GetParam(), {0, 1, 2, 3, 4});
  // The end bound is exclusive: 1 to 4 covers the elements 1, 2 and 3.
  auto view = list->createSubList(1, 4);
  view->clear();  // three removals through the view's own iterator
  EXPECT_EQ(view->getSize(), 0);
  EXPECT_EQ(valuesOf(*list), (std::vector<int32_t>{0, 4}));
  auto y = box(8);
  // The emptied view still sits at index 1 of the list, so its append lands between 0 and 4 and
  // not at the end of the list.
  view->add(el(y));
  EXPECT_EQ(valuesOf(*list), (std::vector<int32_t>{0, 8, 4}));

  // retainAll through a view removes several elements; a nested view sees the outer
  // view's changes.
  auto list2 = makeList(GetParam(), {0, 1, 2, 1, 3, 9});
  auto outer = list2->createSubList(1, 5);
  // The outer view is {1, 2, 1, 3} and the inner one its first two elements, {1, 2}. retainAll
  // drops the 2 and the 3, and the 0 and 9 outside the view stay.
  auto inner = outer->createSubList(0, 2);
  EXPECT_TRUE(outer->retainAll(*makeList(false, {1})));
  EXPECT_EQ(valuesOf(*list2), (std::vector<int32_t>{0, 1, 1, 9}));
  // The change went through the outer view and not through this one, so the inner view is out of
  // date and throws instead of returning an element that may have shifted.
  EXPECT_THROW(inner->get(0), Exception);

  // A view's SubListIterator set keeps the view valid.
  auto list3 = makeList(GetParam(), {1, 2, 3});
  auto v3 = list3->createSubList(1, 3);
  auto li = v3->createListIterator(0);
  li->next();
  // Replaces the 2 at view index 0 with 8. previous() then steps back over that same position and
  // returns the new value, so the list iterator stays usable after its own set().
  li->set(el(y));
  EXPECT_EQ(unbox(v3->get(0)), 8);
  EXPECT_EQ(unbox(li->previous()), 8);
}

TEST_P(BothLists, ViewStaleAfterDirectChange) {
  auto list = makeList(GetParam(), {1, 2, 3, 4});
  auto view = list->createSubList(1, 3);
  // This removal bypasses the view, whose bounds and modification state are now out of date.
  list->remove(0);
  EXPECT_THROW(view->get(0), Exception);
  // Index 5 is outside the view and the view is stale as well; the range error shows which check
  // comes first.
  EXPECT_THROW(view->get(5), RangeErrorException);  // range first
}

// Equality, order and hash go by the elements, not by the list class, so an array list and a
// linked list with the same contents are equal.
TEST_P(BothLists, HashEqualsCompare) {
  auto empty = makeList(GetParam(), {});
  EXPECT_EQ(empty->hashCode(), 1u);
  auto one = makeList(GetParam(), {5});
  // The hash starts at 1 for an empty list, and a single element adds its own hash to 38.
  EXPECT_EQ(one->hashCode(), 38u + box(5)->hashCode());
  auto ab = makeList(GetParam(), {1, 2}), other = makeList(!GetParam(), {1, 2});
  EXPECT_TRUE(ab->equals(other.get()));
  EXPECT_EQ(ab->compareTo(other.get()), 0);
  auto abc = makeList(false, {1, 2, 3});
  // When one list is a prefix of the other, the shorter one sorts first.
  EXPECT_EQ(ab->compareTo(abc.get()), -1);
  EXPECT_EQ(abc->compareTo(ab.get()), 1);
  Reference<Object> plain(new Object());
  EXPECT_FALSE(ab->equals(plain.get()));
  // equals() answers false for an object that is not a list, but compareTo() has no order to give
  // and throws.
  EXPECT_THROW(ab->compareTo(plain.get()), CastFailedException);
  auto dup = makeList(GetParam(), {4, 7, 4});
  // A separate box with the same value, so the searches must match by value and not by pointer.
  auto four = box(4);
  EXPECT_EQ(dup->indexOf(el(four)), 0);
  EXPECT_EQ(dup->lastIndexOf(el(four)), 2);
  auto withNull = makeList(GetParam(), {3, -1});
  EXPECT_EQ(withNull->indexOf(nullptr), 1);
  EXPECT_TRUE(withNull->contains(nullptr));
  // nullptr selects the overload that removes by element, not the one that takes an index; the
  // result tells whether a match was found.
  EXPECT_TRUE(withNull->remove(nullptr));
  EXPECT_EQ(valuesOf(*withNull), std::vector<int32_t>{3});
}

// Runs every BothLists test twice, once for each list class.
INSTANTIATE_TEST_SUITE_P(Lists, BothLists, ::testing::Bool());

TEST(LinkedListTest, FromCollectionKeepsOrder) {
  auto source = makeList(false, {3, 1, 2});
  Reference<LinkedList> copy(new LinkedList(*source));
  EXPECT_EQ(valuesOf(*copy), (std::vector<int32_t>{3, 1, 2}));
  EXPECT_TRUE(copy->equals(source.get()));
}

TEST(ComparatorTest, DefaultComparator) {
  auto comparator = CVQCollections::getDefaultComparator();
  // Repeated calls hand out the same shared object, so callers may compare it by pointer, as the
  // HashMap test for null comparators does.
  EXPECT_EQ(comparator.get(), CVQCollections::getDefaultComparator().get());
  Reference<Object> a(new Object()), b(new Object());
  int32_t r = 0;
  // Compare and Hash return a status code and write the answer through the last argument, so the
  // status must be checked before r or h is read.
  ASSERT_EQ(comparator->Compare(asElement(a.get()), asElement(b.get()), &r), S_OK);
  EXPECT_NE(r, 0);
  Reference<String> s1(new String(u"x")), s2(new String(u"x"));
  ASSERT_EQ(comparator->Compare(asElement(s1.get()), asElement(s2.get()), &r), S_OK);
  EXPECT_EQ(r, 0);
  ASSERT_EQ(comparator->Compare(nullptr, asElement(a.get()), &r), S_OK);
  // Null sorts before any object used here and hashes to 0.
  EXPECT_EQ(r, -1);
  // Starts at 1 so that the 0 expected below proves Hash wrote its output.
  uint32_t h = 1;
  ASSERT_EQ(comparator->Hash(nullptr, &h), S_OK);
  EXPECT_EQ(h, 0u);

  struct Derived : util::Comparator {};
  Reference<util::Comparator> plain1(new util::Comparator()), plain2(new util::Comparator());
  Reference<Derived> derived(new Derived());
  EXPECT_EQ(plain1->compareTo(plain2.get()), 0);
  // Two plain comparators count as equal, but a subclass is a different type and cannot be ordered
  // against them. clone() likewise refuses a subclass that does not supply its own.
  EXPECT_THROW(plain1->compareTo(derived.get()), CastFailedException);
  EXPECT_THROW(derived->clone(), CloneNotSupportedException);
  Reference<Object> copy(plain1->clone());
  EXPECT_TRUE(copy->equals(plain1.get()));
}

TEST(ComparatorTest, MixedElementTypesRaiseResultException) {
  // A String compared with a number fails inside the barrier: the container raises
  // vq::ResultException (E_FAIL).
  Reference<ArrayList> list(new ArrayList());
  Reference<String> s(new String(u"a"));
  // The list needs an element, since contains() on an empty one would have nothing to compare and
  // would not fail.
  list->add(asElement(s.get()));
  auto n = box(1);
  EXPECT_THROW(list->contains(el(n)), ResultException);
}

// The limit is capacity times load factor: 101 * 0.75 = 75.75, so 75 entries fit and the 76th
// triggers growth to 203, which is 2 * 101 + 1.
TEST(HashMapTest, GrowthAndCapacity) {
  Reference<HashMap> map(new HashMap(101, 0.75f));
  std::vector<Reference<Integer32>> keys;
  for (int i = 0; i < 75; ++i) {
    keys.push_back(box(i));
    map->put(el(keys.back()), el(keys.back()));
  }
  EXPECT_EQ(map->getCapacity(), 101);
  keys.push_back(box(75));
  map->put(el(keys.back()), nullptr);
  EXPECT_EQ(map->getCapacity(), 203);
  // Growth moves entries to new buckets, so every key is looked up again, including the last one,
  // whose value is null.
  for (auto& k : keys) EXPECT_TRUE(map->containsKey(el(k)));
  map->clear();
  EXPECT_EQ(map->getSize(), 0);
  // clear() drops the entries but keeps the enlarged table.
  EXPECT_EQ(map->getCapacity(), 203);
}

TEST(HashMapTest, BadInput) {
  EXPECT_THROW(HashMap(0, 0.75f), RangeErrorException);
  EXPECT_THROW(HashMap(-5, 0.75f), RangeErrorException);
  EXPECT_THROW(HashMap(10, 0.0f), RangeErrorException);
  EXPECT_THROW(collections::StringHashMap(0, 0.75f), RangeErrorException);
  EXPECT_THROW((Str1HashMap<void*>(0, 0.75f)), RangeErrorException);
  // Null comparators are not an error: the map falls back to the shared default for both keys and
  // values.
  Reference<HashMap> map(new HashMap(nullptr, nullptr, 7, 0.75f));
  EXPECT_EQ(map->getKeyComparator(), CVQCollections::getDefaultComparator().get());
  EXPECT_EQ(map->getValueComparator(), CVQCollections::getDefaultComparator().get());
}

TEST(HashMapTest, IteratorsAndEntries) {
  // With 11 buckets, 18 % 11 = 7, so keys 7 and 18 collide while 3 sits alone. Buckets are walked
  // from high to low. Three entries stay under the growth limit, so the order holds.
  Reference<HashMap> map(new HashMap(11, 0.75f));
  auto k3 = box(3), k7 = box(7), k18 = box(18), v = box(100);
  map->put(el(k3), el(v));
  map->put(el(k7), el(v));
  // Integer32 hashes to its value: bucket 7 comes first, then 3.
  std::vector<int32_t> order;
  for (auto it = map->createKeySet()->createConstIterator(); it->hasNext();) order.push_back(unbox(it->next()));
  EXPECT_EQ(order, (std::vector<int32_t>{7, 3}));
  map->put(el(k18), el(v));  // bucket 7 too: newest first
  order.clear();
  for (auto it = map->createKeySet()->createConstIterator(); it->hasNext();) order.push_back(unbox(it->next()));
  EXPECT_EQ(order, (std::vector<int32_t>{18, 7, 3}));

  auto it = map->createEntrySet()->createIterator();
  auto w = box(200);
  EXPECT_EQ(unbox(map->put(el(k3), el(w))), 100);  // replacing keeps iterators valid
  // These two steps return 18 and then 7, the contents of bucket 7.
  it->next();
  it->next();
  EXPECT_TRUE(it->hasNext());  // moved on to bucket 3
  it->remove();                // still removes the entry last returned (7)
  EXPECT_FALSE(map->containsKey(el(k7)));
  it->next();
  EXPECT_FALSE(it->hasNext());
  // Only key 3 was left, so the walk is over. The failed next() must not disturb the iterator,
  // which still reports no further element.
  EXPECT_THROW(it->next(), Exception);
  EXPECT_FALSE(it->hasNext());

  auto before = map->createKeySet()->createIterator();
  map->clear();
  EXPECT_THROW(before->next(), Exception);
}

TEST(HashMapTest, KeysValuesAndViews) {
  Reference<HashMap> map(new HashMap(101, 0.75f));
  auto one = box(1), v = box(5);
  map->put(nullptr, el(v));  // a null key hashes to 0 and matches only null
  EXPECT_EQ(unbox(map->get(nullptr)), 5);
  EXPECT_FALSE(map->containsKey(el(one)));
  int32_t mod = map->getModCount();
  // Removing an absent key must not count as a modification, so the counter stays as it was.
  EXPECT_FALSE(map->remove(el(one)));
  EXPECT_EQ(map->getModCount(), mod);
  EXPECT_TRUE(map->containsValue(el(box(5))));
  // An entry set holds key and value pairs, so asking it about a bare key is a type error and not
  // simply false.
  EXPECT_THROW(map->createEntrySet()->contains(el(one)), CastFailedException);
  EXPECT_THROW(map->createKeySet()->add(el(one)), UnsupportedOperationException);
  EXPECT_EQ(map->hashCode(), 0u);  // every entry hashes to 0

  auto list = makeList(false, {1});
  // Comparing a map with a list gives false, whereas HashSet::equals throws for the same kind of
  // mismatch.
  EXPECT_FALSE(map->equals(list.get()));
  // Equality depends on the entries alone: 7 buckets against 101, and separate but equal value
  // boxes, still compare equal.
  Reference<HashMap> same(new HashMap(7, 0.75f));
  same->put(nullptr, el(box(5)));
  EXPECT_TRUE(map->equals(same.get()));
  EXPECT_EQ(map->compareTo(same.get()), 0);

  // Removing through the key set removes from the map.
  auto keys = map->createKeySet();
  auto it = keys->createIterator();
  it->next();
  it->remove();
  EXPECT_EQ(map->getSize(), 0);
}

TEST(HashSetTest, AddRemoveAndCompare) {
  Reference<HashSet> set(new HashSet());
  auto a = box(1);
  EXPECT_TRUE(set->add(el(a)));
  // A new box with the same value is a duplicate, so add() returns false and the set stays as it
  // is.
  EXPECT_FALSE(set->add(el(box(1))));
  EXPECT_TRUE(set->remove(el(a)));
  EXPECT_FALSE(set->remove(el(a)));
  auto list = makeList(false, {});
  EXPECT_THROW(set->equals(list.get()), CastFailedException);
  Reference<HashSet> other(new HashSet());
  EXPECT_TRUE(set->equals(other.get()));
  EXPECT_EQ(set->hashCode(), 0u);
  // Implements just the three methods needed to make the class concrete. add() then comes from
  // AbstractSet, which refuses it.
  struct PlainSet : AbstractSet {
    int32_t getSize() const override { return 0; }
    Reference<Iterator> createIterator() override { return nullptr; }
    Reference<ConstIterator> createConstIterator() const override { return nullptr; }
  };
  Reference<PlainSet> plain(new PlainSet());
  EXPECT_THROW(plain->add(el(a)), UnsupportedOperationException);
}

TEST(StringHashMapTest, EdgeCases) {
  Reference<collections::StringHashMap> map(new collections::StringHashMap(101, 0.75f));
  auto v1 = box(1), v2 = box(2);
  // put() returns the value it replaced, so an empty reference means the key had none before.
  EXPECT_FALSE(map->put(String(u"Key"), v1.get()));
  EXPECT_FALSE(map->put(String(u"key"), v2.get()));  // case matters
  EXPECT_EQ(map->getSize(), 2);
  EXPECT_EQ(map->put(String(u"Key"), v2.get()).get(), v1.get());
  EXPECT_EQ(map->getSize(), 2);
  // A length of -1 means the text ends at its null terminator; an explicit length of 3 finds the
  // same key.
  EXPECT_EQ(map->get(u"Key", -1).get(), map->get(u"Key", 3).get());

  map->put(String(u"null"), nullptr);  // counted, removable, but not "contained"
  EXPECT_FALSE(map->containsKey(u"null", -1));
  EXPECT_EQ(map->getSize(), 3);
  map->remove(String(u"null"));
  EXPECT_EQ(map->getSize(), 2);

  // Long keys differing only at a position the sampled hash skips.
  std::u16string a(64, u'x'), b(64, u'x');
  b[1] = u'y';
  // Equal hashes put both keys in one bucket, so the lookups below succeed only if the map
  // compares the full text.
  EXPECT_EQ(collections::StringHashMap::hashOf(a.data(), 64), collections::StringHashMap::hashOf(b.data(), 64));
  map->put(String(a.c_str()), v1.get());
  map->put(String(b.c_str()), v2.get());
  EXPECT_EQ(map->get(a.c_str(), -1).get(), v1.get());
  EXPECT_EQ(map->get(b.c_str(), -1).get(), v2.get());

  auto keys = map->createKeySet();
  // Key, key and the two long strings remain; the null-valued entry was removed above.
  EXPECT_EQ(keys->getSize(), 4);
  Reference<String> probe(new String(u"key"));  // counted: containers take references
  EXPECT_TRUE(keys->contains(probe.get()));
  map->clear();
  EXPECT_TRUE(map->isEmpty());
  EXPECT_EQ(keys->getSize(), 4);  // a copy
  map->put(String(u"again"), v1.get());
  EXPECT_EQ(map->getSize(), 1);

  Reference<collections::StringHashMap> grow(new collections::StringHashMap(101, 0.75f));
  for (int i = 0; i < 76; ++i) grow->put(String::valueOf(static_cast<int32_t>(i)), v1.get());
  EXPECT_EQ(grow->getCapacity(), 203);
  for (int i = 0; i < 76; ++i) EXPECT_TRUE(grow->containsKey(String::valueOf(static_cast<int32_t>(i))));
}

// Keys are folded to lower case on the way in and on lookup, so different spellings reach one
// entry and a cursor reports the folded form.
TEST(Str1HashMapLCTest, KeysMatchWhateverTheirCaseAndAreStoredLowerCase) {
  Str1HashMapLC<Str1> map(31, 0.75f);
  auto text = [](const char16_t* t) { return Str1Copy(t); };
  Str1 value = text(u"T1");
  // The value is passed by pointer, and the last argument receives the replaced value, or is null
  // when the caller does not want it.
  map.put(text(u"TaBle"), &value, nullptr);
  EXPECT_TRUE(map.containsKey(text(u"table")));
  EXPECT_TRUE(map.containsKey(text(u"TABLE")));
  Str1 got;
  ASSERT_TRUE(map.get(text(u"TABLE"), &got));
  EXPECT_TRUE(got.equals(u"T1"));
  Str1 second = text(u"T2"), previous;
  map.put(text(u"table"), &second, &previous);
  EXPECT_TRUE(previous.equals(u"T1"));
  EXPECT_EQ(map.getSize(), 1);
  Str1HashMapLC<Str1>::Cursor cursor;
  map.begin(&cursor);
  const Str1* key = nullptr;
  // The cursor hands out a pointer to the key held in the map, so it must be read before the entry
  // is removed below.
  map.next(&cursor, &key, nullptr);
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(key->equals(u"table"));
  map.remove(text(u"TABLE"), nullptr);
  EXPECT_TRUE(map.isEmpty());
}

// A cursor stays valid as long as the set of keys does. Adding or removing a key ends it, while
// replacing a value, looking one up or removing an absent key does not.
TEST(Str1HashMapTest, CursorValidityTable) {
  struct Case {
    const char* name;
    std::function<void(Str1HashMap<Reference<ComObject>>&)> change;
    bool valid;
  };
  auto key = [](const char16_t* t) {
    Str1 s;
    s.copy(t);
    return s;
  };
  Reference<ComObject> value(new Object());
  const Case cases[] = {
      {"put of a new key", [&](auto& m) { m.put(key(u"new"), &value, nullptr); }, false},
      {"replacement", [&](auto& m) { m.put(key(u"a"), &value, nullptr); }, true},
      {"remove of a present key", [&](auto& m) { m.remove(key(u"a"), nullptr); }, false},
      {"remove of an absent key", [&](auto& m) { m.remove(key(u"zz"), nullptr); }, true},
      {"clear", [&](auto& m) { m.clear(); }, false},
      {"get", [&](auto& m) {
         Reference<ComObject> out;
         m.get(key(u"a"), &out);
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Str1HashMap<Reference<ComObject>> map(101, 0.75f);
    map.put(key(u"a"), &value, nullptr);
    map.put(key(u"b"), &value, nullptr);
    Str1HashMap<Reference<ComObject>>::Cursor cursor;
    map.begin(&cursor);
    ASSERT_TRUE(map.isValid(&cursor));
    c.change(map);
    EXPECT_EQ(map.isValid(&cursor), c.valid);
  }
  // Owning values: the map holds one reference per entry, released as entries go.
  int32_t before = value->getRefCount();
  {
    Str1HashMap<Reference<ComObject>> map(1, 0.75f);
    map.put(key(u"x"), &value, nullptr);
    map.put(key(u"y"), &value, nullptr);
    EXPECT_EQ(value->getRefCount(), before + 2);
    Reference<ComObject> old;
    // The replaced value moves out to the caller. Old and new are the same object here, which must
    // not upset the reference count.
    map.put(key(u"x"), &value, &old);
    EXPECT_EQ(old.get(), value.get());
  }
  // The map and the old reference have both gone out of scope, so every reference they took must
  // have been given back.
  EXPECT_EQ(value->getRefCount(), before);
  Str1HashMap<void*> empty(3, 0.75f);
  Str1HashMap<void*>::Cursor cursor;
  empty.begin(&cursor);
  // A cursor on an empty map has no entry to stand on, so it is invalid from the start.
  EXPECT_FALSE(empty.isValid(&cursor));
}

TEST(TypedCollectionsTest, ObjectMapForwardsAndReplacesEqualKeys) {
  CVQObjectMap<String, Integer32> map(Reference<Map>(new HashMap(nullptr, nullptr, 101, 0.75f)));
  Reference<String> key(new String(u"port"));
  Reference<Integer32> first(new Integer32(1)), second(new Integer32(2));
  EXPECT_TRUE(map.isEmpty());
  EXPECT_EQ(map.put(key.get(), first.get()).get(), nullptr);
  // A second String object with the same text must hit the existing entry, which shows that the
  // wrapper keeps the default comparator's matching by content.
  Reference<String> equalKey(new String(u"port"));
  EXPECT_EQ(map.put(equalKey.get(), second.get()).get(), first.get());
  EXPECT_EQ(map.getSize(), 1);
  EXPECT_TRUE(map.containsKey(key.get()));
  EXPECT_EQ(map.get(key.get())->intValue(), 2);
  // The key set wrapper is a temporary that ends with this statement, so the iterator must work
  // without it.
  auto keys = map.createKeySet().createIterator();
  ASSERT_TRUE(keys.hasNext());
  EXPECT_TRUE(keys.next()->equals(u"port"));
  EXPECT_EQ(map.remove(key.get()).get(), second.get());
  EXPECT_TRUE(map.isEmpty());
  // A missing key gives an empty reference, not an exception.
  EXPECT_EQ(map.get(key.get()).get(), nullptr);
}

TEST(TypedCollectionsTest, WrappersForward) {
  CVQObjectList<String> list(new ArrayList());
  EXPECT_TRUE(list.isEmpty());
  Reference<String> s(new String(u"s"));
  list.add(s.get());
  EXPECT_FALSE(list.isEmpty());
  EXPECT_EQ(list.get(0).get(), s.get());
  auto sub = list.createSubList(0, 1);
  Reference<String> t(new String(u"t"));
  // The typed sub-list is a view as well: adding to it makes the parent list grow to two.
  sub.add(t.get());
  EXPECT_EQ(list.getSize(), 2);
  EXPECT_THROW(list.remove(5), RangeErrorException);
  vq::collections::Set<String> set(new HashSet());
  // A typed list can be passed straight to a typed set; its two strings differ, so both are kept.
  set.addAll(list);
  EXPECT_EQ(set.getSize(), 2);
  // Checked at compile time: both names must denote one type, so code using either can exchange
  // lists without conversion.
  static_assert(std::is_same_v<CVQObjectList<String>, vq::collections::List<String>>);
  int n = 0;
  for (auto it = list.createIterator(); it.hasNext(); ++n) EXPECT_TRUE(it.next());
  EXPECT_EQ(n, 2);
}

