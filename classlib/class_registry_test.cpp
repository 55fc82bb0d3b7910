// The class registry and the class table that start-up registers.
#include "classlib/class_registry.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <typeindex>

#include "classlib/class_table.h"
#include "classlib/exceptions.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/testing/library_environment.h"

namespace {

// GoogleTest takes ownership of the environment and runs its SetUp before the first test. The
// constant exists so that its initialiser adds the environment during static initialisation, ahead
// of RUN_ALL_TESTS.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// Built from pointer and length, so a character after an embedded null still counts in the
// comparison and a mismatch is not hidden.
std::u16string text(const vq::String& s) { return std::u16string(s.getData(), s.getLength()); }

class FirstType : public vq::Object {};
class SecondType : public vq::Object {};
// Stays out of both maps: the one registration that mentions it has a null name. The failing type
// lookups depend on that.
class NeverRegistered : public vq::Object {};
// Exists to show that a base class's entry does not accept an object of a derived type.
class Derived : public FirstType {};

vq::Object* makeFirst() { return new FirstType; }
vq::Object* makeSecond() { return new SecondType; }

// The registry is shared by the tests of this program, so names used here carry a Test:: prefix to
// keep clear of the library's rows. The type lookups equal cls only while no earlier registration
// has claimed FirstType under another name.
TEST(ClassRegistryTest, FirstRegistrationOfANameWinsInBothMaps) {
  vq::ClassRegistry::registerClass(u"Test::Duplicate", typeid(FirstType), &makeFirst);
  vq::ClassRegistry::registerClass(u"Test::Duplicate", typeid(SecondType), &makeSecond);
  vq::Class* cls = vq::ClassRegistry::forName(u"Test::Duplicate");
  EXPECT_EQ(cls->getType(), typeid(FirstType));
  // Together with the type check this shows that the first row was kept whole, not merged with the
  // creator of the second.
  EXPECT_EQ(cls->getCreator(), &makeFirst);
  EXPECT_EQ(vq::ClassRegistry::forType(typeid(FirstType)), cls);
  // The ignored row reached neither map.
  EXPECT_THROW(vq::ClassRegistry::forType(typeid(SecondType)), vq::ClassNotFoundException);
  // A second name for a registered type: found by name, the type keeps its first class.
  vq::ClassRegistry::registerClass(u"Test::Alias", typeid(FirstType), nullptr);
  EXPECT_EQ(vq::ClassRegistry::forName(u"Test::Alias")->getType(), typeid(FirstType));
  EXPECT_EQ(vq::ClassRegistry::forType(typeid(FirstType)), cls);
}

TEST(ClassRegistryTest, NamesAreCaseSensitive) {
  // Relies on start-up having registered the library's table, where this exact spelling is a row.
  EXPECT_NO_THROW(vq::ClassRegistry::forName(u"CVQObject"));
  EXPECT_THROW(vq::ClassRegistry::forName(u"cvqobject"), vq::ClassNotFoundException);
}

TEST(ClassRegistryTest, LookupFailuresNameWhatWasAsked) {
  try {
    vq::ClassRegistry::forName(u"CVQNoSuchClass");
    FAIL();
  } catch (const vq::ClassNotFoundException& e) {
    EXPECT_EQ(text(e.getDescription()), u"CVQNoSuchClass");
  }
  try {
    vq::ClassRegistry::forType(typeid(NeverRegistered));
    FAIL();
  } catch (const vq::ClassNotFoundException& e) {
    // The expected text is the Itanium C++ ABI demangler's spelling of an unnamed namespace;
    // another ABI words it differently.
    EXPECT_EQ(text(e.getDescription()), u"(anonymous namespace)::NeverRegistered");
  }
  try {
    // A null name is reported like an unknown one, with an empty description, instead of being
    // dereferenced.
    vq::ClassRegistry::forName(nullptr);
    FAIL();
  } catch (const vq::ClassNotFoundException& e) {
    EXPECT_EQ(text(e.getDescription()), u"");
  }
  vq::ClassRegistry::registerClass(nullptr, typeid(NeverRegistered), nullptr);  // ignored
  EXPECT_THROW(vq::ClassRegistry::forType(typeid(NeverRegistered)), vq::ClassNotFoundException);
  vq::ClassRegistry::registerClasses(nullptr);  // nothing to do
}

TEST(ClassRegistryTest, IsInstanceIsExactType) {
  vq::ClassRegistry::registerClass(u"Test::FirstType", typeid(FirstType), &makeFirst);
  // May be the class registered as Test::Duplicate if that test ran earlier in the process. The
  // checks hold either way, since both names stand for FirstType.
  vq::Class* cls = vq::ClassRegistry::forType(typeid(FirstType));
  FirstType first;
  Derived derived;
  EXPECT_TRUE(cls->isInstance(&first));
  EXPECT_FALSE(cls->isInstance(&derived));
  EXPECT_FALSE(cls->isInstance(nullptr));
}

TEST(ClassRegistryTest, NewInstanceWithoutCreatorIsIllegalAccess) {
  // Both names have table rows with a null creator, so the lookup succeeds and the exception comes
  // from newInstance.
  EXPECT_THROW(vq::ClassRegistry::forName(u"CVQComObject")->newInstance(), vq::IllegalAccessException);
  EXPECT_THROW(vq::ClassRegistry::forName(u"vq::MathErrorException")->newInstance(), vq::IllegalAccessException);
}

TEST(ClassRegistryTest, StringByNameIsEmptyWithCountZero) {
  vq::Object* made = vq::ClassRegistry::forName(u"CVQString")->newInstance();
  ASSERT_NE(made, nullptr);
  auto* string = dynamic_cast<vq::String*>(made);
  ASSERT_NE(string, nullptr);
  EXPECT_EQ(string->getLength(), 0);
  // No Reference has held the object yet, which is why a plain delete may end its life here.
  EXPECT_EQ(string->getRefCount(), 0);
  delete made;  // never referenced
}

TEST(ClassRegistryTest, IntegerErrorsComeFromTheirFirstRows) {
  // These names stand twice in the table, with a creator in the first row and null in the second.
  // A non-null creator therefore shows that the later row did not overwrite the earlier one.
  for (const char16_t* name : {u"vq::IntDivByZeroException", u"vq::IntErrorException", u"vq::IntOverflowException"}) {
    vq::Class* cls = vq::ClassRegistry::forName(name);
    ASSERT_NE(cls->getCreator(), nullptr);
    vq::Reference<vq::Object> made(cls->newInstance());
    EXPECT_TRUE(cls->isInstance(made.get()));
    EXPECT_EQ(vq::ClassRegistry::forType(cls->getType()), cls);
  }
}

// Every row of the table: found by name with its type; a creator makes exactly that
// type, registered under that name; no two names share a type.
TEST(ClassTableTest, EveryRowIsRegisteredAndCreatable) {
  std::map<std::u16string, const vq::ClassTableEntry*> first;
  // Keyed by std::type_index because std::type_info can be neither copied nor used directly as a
  // map key.
  std::map<std::type_index, std::u16string> typeOwner;
  size_t rows = 0;
  size_t creators = 0;
  // rows advances in the loop header, so rows skipped by continue are still counted; the closing
  // null row is not.
  for (const vq::ClassTableEntry* row = vq::detail::classTable(); row->type; ++row, ++rows) {
    std::u16string name(row->name);
    if (row->creator) ++creators;
    if (first.count(name)) {
      EXPECT_EQ(*first[name]->type, *row->type) << rows;
      EXPECT_EQ(row->creator, nullptr) << "a repeated name carries no creator";
      // Goes no further because the registry holds the creator of the first row, and comparing it
      // with this row's null would fail.
      continue;
    }
    first[name] = row;
    auto [it, fresh] = typeOwner.try_emplace(std::type_index(*row->type), name);
    EXPECT_TRUE(fresh) << "two names share a type: " << rows;
    vq::Class* cls = vq::ClassRegistry::forName(row->name);
    EXPECT_EQ(cls->getType(), *row->type);
    EXPECT_EQ(cls->getCreator(), row->creator);
    EXPECT_EQ(vq::ClassRegistry::forType(*row->type), cls);
    // Without a creator newInstance throws, so such a row is checked by lookup alone.
    if (!row->creator) continue;
    vq::Reference<vq::Object> made(cls->newInstance());
    ASSERT_TRUE(made);
    // Applied to a polymorphic object, typeid gives the dynamic type, so a creator that made a
    // subclass would fail here.
    EXPECT_EQ(typeid(*made), *row->type);
    EXPECT_EQ(std::u16string(made->getClass()->getName()), name);
    if (auto* exception = dynamic_cast<vq::Exception*>(made.get())) {
      EXPECT_EQ(exception->getDescription().getLength(), 0);
    }
  }
  // These totals are pinned: adding or removing a row, or giving one a creator, means changing
  // them too.
  EXPECT_EQ(rows, 148u);
  EXPECT_EQ(creators, 66u);
  // 148 rows less 145 distinct names leaves 3.
  EXPECT_EQ(rows - first.size(), 3u);  // the three integer errors stand twice
}

}  // namespace
